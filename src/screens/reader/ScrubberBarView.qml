import QtQuick
import Inkvale

// The strip of page thumbnails under the page; a tap jumps to that page.
ListView {
    id: strip
    property var items: []
    property int currentPage: 1
    signal selectPage(int page)

    height: 66
    orientation: ListView.Horizontal
    spacing: 8
    leftMargin: 12
    rightMargin: 12
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: items
    highlightFollowsCurrentItem: false

    function centreOnCurrent(animated) {
        const index = items.findIndex(item => item.page === currentPage)
        if (index < 0)
            return
        if (!animated) {
            positionViewAtIndex(index, ListView.Center)
            return
        }
        const from = contentX
        positionViewAtIndex(index, ListView.Center)
        const to = contentX
        contentX = from
        scroll.to = to
        scroll.restart()
    }
    NumberAnimation { id: scroll; target: strip; property: "contentX"; duration: 250; easing.type: Easing.InOutQuad }
    Component.onCompleted: centreOnCurrent(false)
    onCurrentPageChanged: centreOnCurrent(true)
    onItemsChanged: Qt.callLater(() => strip.centreOnCurrent(false))

    delegate: Item {
        id: entry
        required property var modelData
        readonly property bool isCurrent: modelData.page === strip.currentPage
        objectName: "scrubber-" + modelData.page
        width: 38
        height: strip.height
        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Item {
                width: 38
                height: 52
                Rectangle {
                    id: mask
                    anchors.fill: parent
                    radius: 6
                    clip: true
                    color: "transparent"
                    RemoteThumbnailImage {
                        anchors.fill: parent
                        url: entry.modelData.thumbUrl
                        fallbackText: String(entry.modelData.page)
                    }
                }
                Rectangle {
                    objectName: "accentBorder"
                    anchors.fill: parent
                    radius: 6
                    color: "transparent"
                    border.width: entry.isCurrent ? 0 : 1.5
                    border.color: entry.modelData.accentHex ? Theme.hex(entry.modelData.accentHex) : "transparent"
                }
                Rectangle {
                    objectName: "currentBorder"
                    anchors.fill: parent
                    radius: 6
                    visible: entry.isCurrent
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.purple
                }
            }
            Text {
                objectName: "pageNumber"
                anchors.horizontalCenter: parent.horizontalCenter
                text: String(entry.modelData.page)
                font.pixelSize: 9
                font.bold: entry.isCurrent
                color: entry.isCurrent ? Theme.purple : Theme.secondaryText
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: strip.selectPage(entry.modelData.page)
        }
    }
}
