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
}
