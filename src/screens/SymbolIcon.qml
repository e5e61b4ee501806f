import QtQuick
import Inkvale

// A symbol drawn from the icon font by its phone symbol name.
Text {
    id: icon
    property string symbol
    property real size: 22
    text: Symbols.glyph(symbol)
    font.family: Symbols.fontFamily
    font.pixelSize: size
    color: Theme.primaryText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true

    // The inner part of a symbol drawn as an outline with an icon inside.
    Text {
        objectName: "symbolInner"
        readonly property string glyph: Symbols.innerGlyph(icon.symbol)
        visible: glyph.length > 0
        anchors.centerIn: parent
        // The speech bubble's opening sits above its tail.
        anchors.verticalCenterOffset: icon.symbol === "quote.bubble" ? -icon.size * 0.06 : 0
        text: glyph
        font.family: Symbols.fontFamily
        font.pixelSize: icon.size * Symbols.innerScale(icon.symbol)
        color: icon.color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }
}
