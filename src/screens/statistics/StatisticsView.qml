pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Basic
import Inkvale

// The reading statistics, over the whole window: the last 30 days, the year's calendar with its runs,
// the chapters read longest and the time left to catch up. Esc or the close button leaves it.
FocusScope {
    id: view
    signal openReader(string chapter, real page)
    signal closed()
    // A generated year of reading instead of the tracker's (screenshots).
    property bool preview: false
    readonly property bool ready: statsModel.ready
    readonly property StatisticsViewModel viewModel: statsModel

    StatisticsViewModel {
        id: statsModel
        preview: view.preview
        onOpenReader: (chapter, page) => view.openReader(chapter, page)
    }

    Keys.onEscapePressed: view.closed()
    Component.onCompleted: forceActiveFocus()

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundColor
    }
    // Nothing under the page takes the pointer while it is up.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onWheel: wheel => wheel.accepted = false
    }

    component CardTitle: Text {
        font.pixelSize: 17
        font.weight: Font.DemiBold
        color: Theme.primaryText
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    component Caption: Text {
        font.pixelSize: 12
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }
    component Figure: Column {
        id: figure
        required property string value
        required property string label
        property color valueColor: Theme.purpleText
        spacing: 2
        Accessible.role: Accessible.StaticText
        Accessible.name: label + ": " + value
        Text {
            text: figure.value
            font.pixelSize: 22
            font.bold: true
            color: figure.valueColor
        }
        Text {
            text: figure.label
            font.pixelSize: 11
            color: Theme.secondaryText
        }
    }

    Item {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        height: 56
        Text {
            objectName: "statisticsTitle"
            anchors.verticalCenter: parent.verticalCenter
            x: content.x + scroller.x
            text: "Statistics"
            font.pixelSize: 28
            font.weight: Font.Bold
            color: Theme.primaryText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        AdaptiveButton {
            objectName: "closeStatistics"
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            anchors.rightMargin: Theme.spacing
            text: "Done"
            onClicked: view.closed()
        }
    }

    Flickable {
        id: scroller
        objectName: "statisticsScroll"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: content.implicitHeight + 2 * Theme.spacing
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Basic.ScrollBar.vertical: Basic.ScrollBar {}

        Column {
            id: content
            x: Math.round((scroller.width - width) / 2)
            y: Theme.spacing / 2
            width: Math.min(scroller.width - 2 * Theme.spacing, 900)
            spacing: 20

            GlassCard {
                objectName: "dailyCard"
                width: content.width
                Column {
                    width: parent.width
                    spacing: 12
                    CardTitle { text: "Last 30 Days" }
                    Caption {
                        objectName: "daysTotal"
                        width: parent.width
                        text: statsModel.daysTotalText
                    }
                    DailyBarChart {
                        objectName: "timeChart"
                        width: parent.width
                        model: statsModel.days
                        role: "seconds"
                        maxValue: statsModel.maxDaySeconds
                        fill: Theme.purple
                        title: "Reading time per day"
                        description: statsModel.timeDescription
                    }
                    DailyBarChart {
                        objectName: "pagesChart"
                        width: parent.width
                        model: statsModel.days
                        role: "pages"
                        maxValue: statsModel.maxDayPages
                        fill: Theme.green
                        barsHeight: 64
                        title: "Pages read per day"
                        description: statsModel.pagesDescription
                    }
                }
            }

            GlassCard {
                objectName: "calendarCard"
                width: content.width
                Column {
                    width: parent.width
                    spacing: 12
                    CardTitle { text: "This Year" }
                    Row {
                        spacing: 32
                        Figure {
                            objectName: "currentRun"
                            value: statsModel.currentRun === 1 ? "1 day" : statsModel.currentRun + " days"
                            label: "Current run"
                        }
                        Figure {
                            objectName: "longestRun"
                            value: statsModel.longestRun === 1 ? "1 day" : statsModel.longestRun + " days"
                            label: "Longest run"
                            valueColor: Theme.greenText
                        }
                    }
                    ReadingCalendar {
                        objectName: "calendar"
                        width: parent.width
                        model: statsModel.calendar
                        weeks: statsModel.calendarWeeks
                        description: statsModel.calendarDescription
                    }
                }
            }

            GlassCard {
                objectName: "chaptersCard"
                width: content.width
                Column {
                    id: chapterColumn
                    width: parent.width
                    spacing: 8
                    CardTitle { text: "Chapters by Reading Time" }
                    Caption {
                        visible: chapterBars.count === 0
                        width: parent.width
                        text: "No reading time recorded yet."
                    }
                    Column {
                        objectName: "chapterChart"
                        width: parent.width
                        spacing: 6
                        Accessible.role: Accessible.Chart
                        Accessible.name: "Chapters by reading time"
                        Accessible.description: statsModel.chaptersDescription
                        Repeater {
                            id: chapterBars
                            model: statsModel.chapters
                            delegate: Item {
                                id: chapterRow
                                required property int index
                                required property string title
                                required property string timeText
                                required property real fraction
                                objectName: "chapterBar-" + index
                                width: chapterColumn.width
                                height: 30
                                activeFocusOnTab: true
                                Accessible.role: Accessible.Button
                                Accessible.name: title + ", " + timeText
                                Keys.onReturnPressed: statsModel.openChapter(index)
                                Keys.onEnterPressed: statsModel.openChapter(index)
                                Keys.onSpacePressed: statsModel.openChapter(index)
                                readonly property real labelWidth: Math.min(220, width * 0.38)
                                Text {
                                    width: chapterRow.labelWidth - 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: chapterRow.title
                                    elide: Text.ElideRight
                                    font.pixelSize: 13
                                    color: Theme.primaryText
                                }
                                Rectangle {
                                    id: track
                                    x: chapterRow.labelWidth
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: parent.width - chapterRow.labelWidth - 78
                                    height: 14
                                    radius: 4
                                    color: "transparent"
                                    Rectangle {
                                        width: Math.max(3, track.width * chapterRow.fraction)
                                        height: parent.height
                                        radius: 4
                                        color: chapterMouse.containsMouse || chapterRow.activeFocus
                                               ? Qt.darker(Theme.purple, 1.15) : Theme.purple
                                    }
                                }
                                Text {
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: chapterRow.timeText
                                    font.pixelSize: 12
                                    color: Theme.purpleText
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    color: "transparent"
                                    radius: 6
                                    border.color: Theme.focusRing
                                    border.width: chapterRow.activeFocus ? 2 : 0
                                }
                                MouseArea {
                                    id: chapterMouse
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    cursorShape: Qt.PointingHandCursor
                                    onClicked: statsModel.openChapter(chapterRow.index)
                                }
                            }
                        }
                    }
                }
            }

            GlassCard {
                objectName: "catchUpCard"
                width: content.width
                // Hidden until the pace rests on enough timed pages to mean anything.
                visible: statsModel.catchUpKnown
                Column {
                    width: parent.width
                    spacing: 6
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Time to catch up: " + statsModel.catchUpText + ". " + statsModel.paceText
                    CardTitle { text: "Time to Catch Up" }
                    Text {
                        objectName: "catchUpText"
                        text: statsModel.catchUpText
                        font.pixelSize: 26
                        font.bold: true
                        color: Theme.purpleText
                    }
                    Caption {
                        objectName: "paceText"
                        width: parent.width
                        text: statsModel.paceText
                    }
                }
            }
        }
    }
}
