import QtQuick
import Inkvale

// Presents one sheet over the reader: a dimmed backdrop, the sheet rising from the bottom on a phone
// and centred on a wide window. A tap on the backdrop or a downward swipe on its bar dismisses it.
Item {
    id: layer
    property Component sheet: null
    readonly property bool open: sheet !== null
    readonly property Item sheetItem: loader.item
    signal dismissed()

    visible: open
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.35)
        MouseArea { anchors.fill: parent; onClicked: layer.dismissed() }
    }
    Item {
        id: panel
        readonly property bool wide: layer.width > 700
        width: wide ? Math.min(620, layer.width - 64) : layer.width
        height: wide ? layer.height - 64 : layer.height * 0.92
        x: (layer.width - width) / 2
        y: (wide ? 32 : layer.height - height) + dragOffset
        property real dragOffset: 0
        Behavior on dragOffset { enabled: !swipe.pressed; NumberAnimation { duration: 150 } }
        MouseArea { anchors.fill: parent } // keeps taps inside the sheet from reaching the backdrop
        Loader {
            id: loader
            anchors.fill: parent
            sourceComponent: layer.sheet
        }
        Connections {
            target: loader.item
            ignoreUnknownSignals: true
            function onDismiss() { layer.dismissed() }
        }
        // A downward swipe on the bar carries the sheet away.
        MouseArea {
            id: swipe
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.rightMargin: 90
            anchors.leftMargin: 90
            height: 44
            property real startY
            onPressed: mouse => startY = mouse.y
            onPositionChanged: mouse => panel.dragOffset = Math.max(0, panel.dragOffset + mouse.y - startY)
            onReleased: {
                if (panel.dragOffset > 100)
                    layer.dismissed()
                panel.dragOffset = 0
            }
        }
    }
}
