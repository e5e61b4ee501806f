import QtQuick
import QtQuick.Controls.Basic as Basic
import Inkvale

// A settings button: a symbol (or a spinner while busy) and a label, in its tint on a faint wash of
// it. Tab reaches it; Return, Enter and Space press it; the keyboard's place shows as an outline.
Basic.Button {
    id: button
    property string symbol
    property color tint: Theme.purple
    property color textColor: Theme.readable(tint)
    // The wash behind it; 0 leaves the bare text, as the destructive rows have it.
    property real washOpacity: 0.15
    property bool busy: false
    property real textSize: 15
    property int alignment: Qt.AlignHCenter

    flat: true
    hoverEnabled: true
    padding: washOpacity > 0 ? 10 : 4
    horizontalPadding: washOpacity > 0 ? 14 : 0
    font.pixelSize: textSize
    font.weight: Font.Medium
    Accessible.name: text
    opacity: enabled ? 1 : 0.5

    Keys.onReturnPressed: event => { if (button.enabled) button.clicked(); event.accepted = true }
    Keys.onEnterPressed: event => { if (button.enabled) button.clicked(); event.accepted = true }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            spacing: 6
            x: button.alignment === Qt.AlignLeft ? 0 : Math.round((parent.width - width) / 2)
            anchors.verticalCenter: parent.verticalCenter
            Basic.BusyIndicator {
                objectName: "spinner"
                visible: button.busy
                running: button.busy
                width: 18
                height: 18
                anchors.verticalCenter: parent.verticalCenter
            }
            SymbolIcon {
                visible: !button.busy && button.symbol.length > 0
                symbol: button.symbol
                size: button.textSize + 2
                color: button.textColor
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: button.text
                font: button.font
                color: button.textColor
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Rectangle {
        implicitHeight: button.washOpacity > 0 ? 40 : 24
        radius: 10
        color: Qt.rgba(button.tint.r, button.tint.g, button.tint.b,
                       button.washOpacity * (button.down ? 1.6 : button.hovered ? 1.3 : 1))
        border.color: button.visualFocus ? Theme.focusRing : "transparent"
        border.width: button.visualFocus ? 2 : 0
    }
}
