import QtQuick
import Inkvale

// The header's menu: one row per entry the page's record offers; an empty box without any.
Rectangle {
    id: menu
    property var entries: []
    signal chosen(string action)

    width: 240
    height: list.implicitHeight + 12
    radius: 12
    color: Theme.backgroundColor
    border.color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
    border.width: 1

    Column {
        id: list
        x: 6; y: 6
        width: parent.width - 12
        Repeater {
            model: menu.entries
            delegate: Rectangle {
                id: row
                required property var modelData
                objectName: "menuEntry-" + modelData.action
                property string title: modelData.title
                width: list.width
                height: 40
                radius: 8
                color: hover.containsMouse ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent"
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 10
                    spacing: 10
                    SymbolIcon { symbol: row.modelData.symbol; size: 18; color: Theme.purple }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.title
                        font.pixelSize: 15
                        color: Theme.primaryText
                    }
                }
                MouseArea {
                    id: hover
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: menu.chosen(row.modelData.action)
                }
            }
        }
    }
}
