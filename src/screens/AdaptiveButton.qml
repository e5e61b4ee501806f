import QtQuick
import QtQuick.Controls.Basic as Basic
import Inkvale

// A plain button on a translucent capsule with a faint outline.
Basic.Button {
    id: button
    property string symbol
    flat: true
    padding: 10
    horizontalPadding: 16
    font.pixelSize: 15
    font.weight: Font.DemiBold
    contentItem: Row {
        spacing: 6
        SymbolIcon {
            visible: button.symbol.length > 0
            symbol: button.symbol
            size: 18
            color: Theme.accentText
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: button.text
            font: button.font
            color: Theme.primaryText
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    background: Rectangle {
        radius: height / 2
        color: button.down ? Qt.darker(Theme.material, 1.15) : Theme.material
        border.color: Theme.controlBorder
        border.width: 1
    }
}
