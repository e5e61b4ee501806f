import QtQuick
import Inkvale

// What a tab shows until its screen exists.
Item {
    id: view
    property string title
    property string symbol
    Column {
        anchors.centerIn: parent
        spacing: 12
        width: Math.min(parent.width - 48, 320)
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: view.symbol
            size: 44
            color: Theme.accentText
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.title
            color: Theme.primaryText
            font.pixelSize: 22
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "coming soon"
            color: Theme.secondaryText
            font.pixelSize: 15
        }
    }
}
