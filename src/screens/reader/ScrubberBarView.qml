import QtQuick
import Inkvale

// The strip of page thumbnails under the page; a tap jumps to that page. A thumbnail covered because its
// page is not read yet is uncovered by the first tap, which does not jump: the reader sees it first.
ListView {
    id: strip
    // The strip's entries: a list model with the roles page, thumbUrl, accentHex and hidden.
    property var items: null
    property int currentPage: 1
    signal selectPage(int page)
    signal revealPage(int page)

    height: 66
    orientation: ListView.Horizontal
    spacing: 8
    leftMargin: 12
    rightMargin: 12
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: items
    highlightFollowsCurrentItem: false

    function rowOf(page) {
        if (!items)
            return -1
        if (items.rowOfPage)
            return items.rowOfPage(page)
        for (let i = 0; i < items.count; ++i)
            if (items.get(i).page === page)
                return i
        return -1
    }
    function centreOnCurrent(animated) {
        const index = strip.rowOf(currentPage)
        if (index < 0)
            return
        if (!animated) {
            // A scroll still running towards where the old strip had the page must not undo this.
            scroll.stop()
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
    // After the delegates for the new rows exist; goes with the strip if it goes first.
    onCountChanged: recentre.restart()
    Timer { id: recentre; interval: 0; onTriggered: strip.centreOnCurrent(false) }

    // A mouse wheel turns vertically; the strip runs sideways.
    WheelHandler {
        objectName: "stripWheel"
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: event => {
            const delta = event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y
            const limit = Math.max(-strip.leftMargin, strip.contentWidth - strip.width + strip.rightMargin)
            strip.contentX = Math.max(-strip.leftMargin, Math.min(limit, strip.contentX - delta))
            event.accepted = true
        }
    }

    delegate: Item {
        id: entry
        required property int page
        required property string thumbUrl
        required property string accentHex
        required property bool hidden
        readonly property bool isCurrent: page === strip.currentPage
        objectName: "scrubber-" + page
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
                        id: thumbnail
                        anchors.fill: parent
                        url: entry.thumbUrl
                        fallbackText: String(entry.page)
                    }
                    SpoilerVeil {
                        objectName: "spoilerVeil"
                        anchors.fill: parent
                        source: thumbnail
                        active: entry.hidden
                        eyeSize: 14
                    }
                }
                Rectangle {
                    objectName: "accentBorder"
                    anchors.fill: parent
                    radius: 6
                    color: "transparent"
                    border.width: entry.isCurrent ? 0 : 1.5
                    border.color: entry.accentHex ? Theme.hex(entry.accentHex) : "transparent"
                }
                // Two bands, so the mark shows on a purple page as well as a pale one.
                Rectangle {
                    objectName: "currentBorder"
                    anchors.fill: parent
                    radius: 6
                    visible: entry.isCurrent
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.currentPageRing
                    Rectangle {
                        anchors.fill: parent
                        anchors.margins: 2
                        radius: 4
                        color: "transparent"
                        border.width: 1.5
                        border.color: Theme.currentPageRingInner
                    }
                }
            }
            Text {
                objectName: "pageNumber"
                anchors.horizontalCenter: parent.horizontalCenter
                text: String(entry.page)
                font.pixelSize: 9
                font.bold: entry.isCurrent
                color: entry.isCurrent ? Theme.purpleText : Theme.secondaryText
            }
        }
        Accessible.role: Accessible.Button
        Accessible.name: entry.hidden ? "Page " + entry.page + ", not read yet, show" : "Page " + entry.page
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: entry.hidden ? strip.revealPage(entry.page) : strip.selectPage(entry.page)
        }
    }
}
