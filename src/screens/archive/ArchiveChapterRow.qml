pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Inkvale

// One chapter of the archive: its icon, title line with the download control and the progress badge,
// summary, how much is offline when only part of it is (with a button that fetches the rest) and footer. Dragged sideways, or scrolled sideways with two fingers on a touchpad, it shows an
// action: to the right the download one, to the left marking it read or unread; a swipe past half the row
// does it at once, a shorter one leaves the action showing to be clicked.
// A chapter past the furthest page read is covered while spoiler-safe mode is on: its icon veiled, its
// title and summary "Not read yet". A click on the icon, the title or the summary uncovers it; the rest
// of the row opens, downloads and swipes as ever.
Item {
    id: row
    required property int index
    required property string chapterId
    required property string displayLabel
    required property string summary
    required property url iconUrl
    required property bool completed
    required property int badgeKind
    required property string badgeText
    required property string postedText
    required property string readingTimeText
    required property int downloadState
    required property int downloadPercent
    // Empty unless some but not all of the chapter's pages are on disk.
    required property string offlineText
    required property string fetchMissingText
    required property bool hidden

    property color tertiaryText: Theme.secondaryText
    property bool isCurrent: false
    property string downloadActionText: "Download"
    readonly property alias swipeOffset: content.x

    signal open()
    signal mark(bool asRead)
    signal downloadAction()
    signal download()
    signal cancelDownload()
    signal deleteDownloadRequested(Item anchor)
    signal contextMenuRequested(real x, real y)
    signal reveal()

    // The rest of a partly offline chapter, fetched through the list the row belongs to.
    function fetchMissing() {
        const list = row.ListView.view ? row.ListView.view.model : null
        if (list && list.fetchMissing)
            list.fetchMissing(row.chapterId)
    }

    readonly property real actionWidth: 104
    implicitHeight: Math.max(54, details.implicitHeight) + 2 * 12
    height: implicitHeight
    objectName: "archiveRow-" + chapterId
    Accessible.role: Accessible.ListItem
    Accessible.name: displayLabel + ", " + badgeText + (offlineText.length > 0 ? ", " + offlineText : "")
    Accessible.description: hidden ? "Click the title, or choose Show Chapter in the row's menu, to see it" : ""


    function settle(offset: real) {
        content.x = offset
    }
    function swipeReleased() {
        const x = content.x
        if (x <= -row.width / 2) {
            row.settle(0)
            row.mark(!row.completed)
        } else if (x >= row.width / 2) {
            row.settle(0)
            row.downloadAction()
        } else if (x <= -row.actionWidth * 0.4) {
            row.settle(-row.actionWidth)
        } else if (x >= row.actionWidth * 0.4) {
            row.settle(row.actionWidth)
        } else {
            row.settle(0)
        }
    }

    // A touchpad swipes by scrolling: a mainly sideways scroll slides the row as a drag would, and lets
    // go when the fingers lift or the scroll pauses. The axis is taken from a gesture's first event and
    // kept, so a vertical scroll that wanders sideways still scrolls the list, which gets every event
    // refused here. Underneath everything, it hears the scrolls that the row's content lets through.
    MouseArea {
        id: wheelSwipe
        objectName: "wheelSwipe"
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        // 0: no gesture, 1: sideways (the row's), 2: up or down (the list's).
        property int axis: 0
        readonly property bool sliding: axis === 1 && !released
        property bool released: false
        onWheel: wheel => {
            // A new gesture starts afresh, even inside the pause after the last one.
            if (wheel.phase === Qt.ScrollBegin)
                wheelSwipe.axis = 0
            // Touchpads that give pixels are followed exactly; otherwise a wheel notch (120) slides 60.
            const dx = wheel.pixelDelta.x !== 0 ? wheel.pixelDelta.x : wheel.angleDelta.x / 2
            const dy = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y / 2
            if (wheelSwipe.axis === 0) {
                if (dx === 0 && dy === 0) {
                    wheel.accepted = false
                    return
                }
                wheelSwipe.axis = Math.abs(dx) > Math.abs(dy) ? 1 : 2
                wheelSwipe.released = false
            }
            wheelPause.restart()
            if (wheelSwipe.axis !== 1) {
                wheel.accepted = false
                return
            }
            // The glide after the fingers lift would slide the row again; it is swallowed.
            if (wheelSwipe.released || wheel.phase === Qt.ScrollMomentum)
                return
            content.x = Math.max(-row.width, Math.min(row.width, content.x + dx))
            if (wheel.phase === Qt.ScrollEnd)
                wheelSwipe.release()
        }
        function release() {
            wheelSwipe.released = true
            row.swipeReleased()
        }
        Timer {
            id: wheelPause
            // A wheel without gesture phases (a tilt wheel, some touchpad drivers) never says it has
            // ended; a pause this long stands for the fingers lifting.
            interval: 200
            onTriggered: {
                if (wheelSwipe.sliding)
                    wheelSwipe.release()
                wheelSwipe.axis = 0
            }
        }
    }

    // The actions under the row, uncovered as it slides.
    Rectangle {
        objectName: "leadingAction"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Math.max(0, content.x)
        visible: content.x > 0
        clip: true
        color: row.downloadState === ChapterListModel.Downloaded ? Theme.destructiveFill
             : row.downloadState === ChapterListModel.Downloading ? Theme.neutralFill : Theme.purple
        Column {
            anchors.centerIn: parent
            width: row.actionWidth
            spacing: 4
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                symbol: row.downloadState === ChapterListModel.Downloaded ? "trash.fill" : "arrow.down.circle"
                size: 20
                color: row.downloadState === ChapterListModel.NotDownloaded ? Theme.onFill : "white"
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: row.downloadActionText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: row.downloadState === ChapterListModel.NotDownloaded ? Theme.onFill : "white"
                elide: Text.ElideRight
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: { row.settle(0); row.downloadAction() }
        }
    }
    Rectangle {
        objectName: "trailingAction"
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: Math.max(0, -content.x)
        visible: content.x < 0
        clip: true
        color: row.completed ? Theme.neutralFill : Theme.green
        Column {
            anchors.centerIn: parent
            width: row.actionWidth
            spacing: 4
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                symbol: row.completed ? "xmark.circle" : "checkmark.circle"
                size: 20
                color: row.completed ? "white" : Theme.onFill
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: row.completed ? "Mark Unread" : "Mark Read"
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: row.completed ? "white" : Theme.onFill
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: { row.settle(0); row.mark(!row.completed) }
        }
    }

    Rectangle {
        id: content
        width: row.width
        height: row.height
        color: rowArea.containsMouse && content.x === 0
                   ? Qt.tint(Theme.cardBackground, Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, 0.06))
                   : Theme.cardBackground
        Behavior on x {
            enabled: !rowArea.drag.active && !wheelSwipe.sliding
            NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
        }

        // The whole row is the button; it is also what a sideways drag takes hold of.
        MouseArea {
            id: rowArea
            objectName: "rowArea"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            drag.target: content
            drag.axis: Drag.XAxis
            drag.minimumX: -row.width
            drag.maximumX: row.width
            drag.filterChildren: true
            property bool dragged: false
            onPressed: mouse => { rowArea.dragged = false }
            onPositionChanged: if (drag.active) rowArea.dragged = true
            onReleased: if (rowArea.dragged) row.swipeReleased()
            onClicked: mouse => {
                if (mouse.button === Qt.RightButton) {
                    row.contextMenuRequested(mouse.x + content.x, mouse.y)
                } else if (rowArea.dragged) {
                    return
                } else if (content.x !== 0) {
                    // A click beside an uncovered action puts the row back first.
                    row.settle(0)
                } else {
                    row.open()
                }
            }
        }

        // Where the keyboard is: a ring inside the row.
        Rectangle {
            anchors.fill: parent
            anchors.margins: 2
            radius: 8
            color: "transparent"
            visible: row.isCurrent
            border.color: Theme.focusRing
            border.width: 2
        }

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            anchors.topMargin: 12
            anchors.bottomMargin: 12
            spacing: 14

            // The chapter icon, ringed in green and ticked once the chapter is read through.
            Item {
                Layout.alignment: Qt.AlignTop
                Layout.preferredWidth: 54
                Layout.preferredHeight: 54
                HomeThumbnail {
                    id: chapterIcon
                    objectName: "chapterIcon"
                    anchors.fill: parent
                    radius: 10
                    outlineWidth: 2
                    outlineColor: row.completed ? Theme.green : "transparent"
                    url: row.iconUrl
                    fallbackText: row.chapterId
                }
                SpoilerVeil {
                    objectName: "iconVeil"
                    anchors.fill: parent
                    source: chapterIcon
                    active: row.hidden
                    radius: 10
                    eyeSize: 20
                }
                // Over a covered part of the row: a click uncovers it instead of opening the chapter.
                MouseArea {
                    objectName: "revealIcon"
                    anchors.fill: parent
                    visible: row.hidden
                    cursorShape: Qt.PointingHandCursor
                    onClicked: row.reveal()
                }
                Rectangle {
                    objectName: "readTick"
                    visible: row.completed
                    x: parent.width - width / 2 - 4
                    y: parent.height - height / 2 - 4
                    width: 16
                    height: 16
                    radius: 8
                    color: "white"
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: "checkmark.circle.fill"
                        size: 14
                        color: Theme.teodricText
                    }
                }
            }

            ColumnLayout {
                id: details
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 4

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        objectName: "displayLabel"
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: row.displayLabel
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        font.italic: row.hidden
                        color: row.hidden ? Theme.secondaryText : Theme.primaryText
                        // Over a covered part of the row: a click uncovers it instead of opening the chapter.
                        MouseArea {
                            objectName: "revealTitle"
                            anchors.fill: parent
                            visible: row.hidden
                            cursorShape: Qt.PointingHandCursor
                            onClicked: row.reveal()
                        }
                    }

                    // The download control, by the chapter's state in the downloads.
                    Item {
                        id: downloadControl
                        objectName: "downloadControl"
                        Layout.alignment: Qt.AlignVCenter
                        implicitWidth: row.downloadState === ChapterListModel.Downloading ? progressCapsule.width : 24
                        implicitHeight: 22
                        Accessible.role: Accessible.Button
                        Accessible.name: row.downloadActionText

                        Rectangle {
                            id: progressCapsule
                            visible: row.downloadState === ChapterListModel.Downloading
                            anchors.verticalCenter: parent.verticalCenter
                            width: progressRow.implicitWidth + 12
                            height: progressRow.implicitHeight + 4
                            radius: height / 2
                            color: Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, 0.12)
                            Row {
                                id: progressRow
                                anchors.centerIn: parent
                                spacing: 4
                                Basic.BusyIndicator {
                                    anchors.verticalCenter: parent.verticalCenter
                                    implicitWidth: 14
                                    implicitHeight: 14
                                    padding: 0
                                    // The style draws in its dark palette colour, which vanishes on the dark presets.
                                    palette.dark: Theme.purpleText
                                    running: progressCapsule.visible
                                }
                                Text {
                                    objectName: "downloadPercent"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: row.downloadPercent + "%"
                                    font.pixelSize: 10
                                    font.weight: Font.DemiBold
                                    color: Theme.purpleText
                                }
                            }
                        }
                        SymbolIcon {
                            objectName: "downloadSymbol"
                            anchors.centerIn: parent
                            visible: row.downloadState !== ChapterListModel.Downloading
                            symbol: row.downloadState === ChapterListModel.Downloaded ? "arrow.down.circle.fill"
                                                                                       : "arrow.down.circle"
                            size: 16
                            color: row.downloadState === ChapterListModel.Downloaded ? Theme.teodricText
                                                                                      : Theme.secondaryText
                        }
                        MouseArea {
                            anchors.fill: parent
                            anchors.margins: -6
                            cursorShape: Qt.PointingHandCursor
                            onClicked: {
                                if (row.downloadState === ChapterListModel.Downloading)
                                    row.cancelDownload()
                                else if (row.downloadState === ChapterListModel.Downloaded)
                                    row.deleteDownloadRequested(downloadControl)
                                else
                                    row.download()
                            }
                        }
                    }

                    // The progress badge: read through, not begun, or how far.
                    Rectangle {
                        objectName: "badge"
                        readonly property string text: row.badgeText
                        Layout.alignment: Qt.AlignVCenter
                        implicitWidth: badgeLabel.implicitWidth + 14
                        implicitHeight: badgeLabel.implicitHeight + 5
                        radius: height / 2
                        color: row.badgeKind === ChapterListModel.ReadBadge
                                   ? Theme.greenTint
                                   : row.badgeKind === ChapterListModel.ProgressBadge
                                         ? Theme.purpleTint
                                         : Qt.rgba(0.5, 0.5, 0.5, 0.12)
                        Text {
                            id: badgeLabel
                            anchors.centerIn: parent
                            text: row.badgeText
                            font.pixelSize: row.badgeKind === ChapterListModel.PagesBadge ? 11 : 10
                            font.weight: row.badgeKind === ChapterListModel.ReadBadge ? Font.Bold
                                       : row.badgeKind === ChapterListModel.ProgressBadge ? Font.DemiBold
                                                                                           : Font.Normal
                            color: row.badgeKind === ChapterListModel.ReadBadge ? Theme.teodricText
                                 : row.badgeKind === ChapterListModel.ProgressBadge ? Theme.purpleText
                                                                                    : Theme.secondaryText
                        }
                    }
                }

                Text {
                    objectName: "summary"
                    Layout.fillWidth: true
                    visible: row.summary.length > 0
                    text: row.hidden ? row.summary + " \u2022 Click to show" : row.summary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    font.italic: row.hidden
                    color: Theme.secondaryText
                    // Over a covered part of the row: a click uncovers it instead of opening the chapter.
                    MouseArea {
                        objectName: "revealSummary"
                        anchors.fill: parent
                        visible: row.hidden
                        cursorShape: Qt.PointingHandCursor
                        onClicked: row.reveal()
                    }
                }

                // Part of the chapter is on disk: how much, and the way to the rest.
                RowLayout {
                    objectName: "offlineLine"
                    Layout.fillWidth: true
                    visible: row.offlineText.length > 0
                    spacing: 8
                    SymbolIcon {
                        symbol: "arrow.down.circle"
                        size: 12
                        color: Theme.secondaryText
                    }
                    Text {
                        objectName: "offlineText"
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: row.offlineText
                        font.pixelSize: 11
                        color: Theme.secondaryText
                    }
                    Rectangle {
                        id: fetchMissingButton
                        objectName: "fetchMissingButton"
                        readonly property string text: row.fetchMissingText
                        implicitWidth: fetchMissingLabel.implicitWidth + 16
                        implicitHeight: fetchMissingLabel.implicitHeight + 6
                        radius: height / 2
                        color: fetchMissingArea.containsMouse ? Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, 0.22)
                                                              : Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, 0.12)
                        Accessible.role: Accessible.Button
                        Accessible.name: text
                        Accessible.onPressAction: row.fetchMissing()
                        Text {
                            id: fetchMissingLabel
                            anchors.centerIn: parent
                            text: row.fetchMissingText
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                            color: Theme.purpleText
                        }
                        MouseArea {
                            id: fetchMissingArea
                            anchors.fill: parent
                            anchors.margins: -4
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: row.fetchMissing()
                        }
                    }
                }

                Row {
                    Layout.fillWidth: true
                    visible: row.postedText.length > 0 || row.readingTimeText.length > 0
                    spacing: 8
                    Text {
                        visible: text.length > 0
                        text: row.postedText
                        font.pixelSize: 11
                        color: row.tertiaryText
                    }
                    Text {
                        objectName: "readingTime"
                        visible: text.length > 0
                        text: row.readingTimeText
                        font.pixelSize: 11
                        color: row.completed ? Theme.teodricText : Theme.secondaryText
                    }
                }
            }
        }

        // Rows are parted by a hairline that starts under the text, as plain lists do.
        Rectangle {
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            width: parent.width - (16 + 54 + 14)
            height: 1
            color: Qt.rgba(0.5, 0.5, 0.5, 0.18)
        }
    }
}
