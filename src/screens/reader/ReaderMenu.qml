import QtQuick
import Inkvale

// The header's menu: one row per entry the page's record offers; an empty box without any.
Rectangle {
    id: menu
    // The entries: a list model with the roles sheet, title and symbol.
    property var entries: null
    signal chosen(int sheet)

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
                required property int sheet
                required property string title
                required property string symbol
                readonly property var names: ["", "transcript", "commentary", "comments", "teaser", "chapters"]
                objectName: "menuEntry-" + names[sheet]
                width: list.width
                height: 40
                radius: 8
                color: hover.containsMouse ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent"
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 10
                    spacing: 10
                    SymbolIcon { symbol: row.symbol; size: 18; color: Theme.purpleText }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.title
                        font.pixelSize: 15
                        color: Theme.primaryText
                    }
                }
                MouseArea {
                    id: hover
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: menu.chosen(row.sheet)
                }
            }
        }
    }
}
