import QtQuick
import Inkvale

// What a sheet shows when its list is empty: a large symbol above a message.
Item {
    id: empty
    property string symbol
    property string message
    width: parent ? parent.width : 0
    height: Math.max(200, inner.implicitHeight + 32)
    Column {
        id: inner
        anchors.centerIn: parent
        spacing: 10
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: empty.symbol
            size: 40
            color: Theme.secondaryText
        }
        Text {
            objectName: "emptyMessage"
            anchors.horizontalCenter: parent.horizontalCenter
            text: empty.message
            font.pixelSize: 15
            color: Theme.secondaryText
        }
    }
}
