pragma ComponentBehavior: Bound
import QtQuick
import Inkvale

// A year of reading time as a heat map: one square per day, a column per week (Monday on top),
// darker for longer reading. The description sums the year up by month for screen readers.
Item {
    id: calendar
    required property var model
    required property int weeks
    property string description
    property int hovered: -1
    // Squares shrink to fit the width and stop growing on a wide window; on a narrow one they keep a
    // size that can be seen and the year scrolls sideways, opening on the latest weeks.
    readonly property real step: Math.max(12, Math.min(16, Math.floor((width - dayLabels.width) / weeks)))
    readonly property real square: step - 2

    implicitHeight: 14 + 7 * step + 22
    Accessible.role: Accessible.Chart
    Accessible.name: "Reading calendar"
    Accessible.description: description

    function fillFor(level) {
        if (level <= 0)
            return Theme.isDark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.07)
        return Qt.rgba(Theme.green.r, Theme.green.g, Theme.green.b, [0, 0.3, 0.55, 0.8, 1][level])
    }

    Column {
        id: dayLabels
        y: monthRow.height
        width: 26
        Repeater {
            model: ["Mon", "", "Wed", "", "Fri", "", "Sun"]
            Text {
                required property string modelData
                width: dayLabels.width
                height: calendar.step
                text: modelData
                font.pixelSize: 9
                color: Theme.secondaryText
                verticalAlignment: Text.AlignVCenter
            }
        }
    }

    Flickable {
        id: strip
        objectName: "calendarStrip"
        x: dayLabels.width
        width: calendar.width - dayLabels.width
        height: monthRow.height + grid.height
        contentWidth: grid.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        contentX: Math.max(0, contentWidth - width)
        Item {
            id: monthRow
            width: calendar.weeks * calendar.step
            height: 14
            Repeater {
                model: calendar.model
                Text {
                    required property int index
                    required property string monthLabel
                    visible: monthLabel !== "" && index % 7 === 0
                    x: Math.floor(index / 7) * calendar.step
                    text: monthLabel
                    font.pixelSize: 9
                    color: Theme.secondaryText
                }
            }
        }

        Item {
            id: grid
            objectName: "calendarGrid"
            y: monthRow.height
            width: calendar.weeks * calendar.step
            height: 7 * calendar.step
            Repeater {
                model: calendar.model
                Rectangle {
                    required property int index
                    required property int level
                    required property bool future
                    required property string label
                    objectName: "day-" + index
                    x: Math.floor(index / 7) * calendar.step
                    y: (index % 7) * calendar.step
                    width: calendar.square
                    height: calendar.square
                    radius: 2
                    visible: !future
                    color: calendar.fillFor(level)
                    border.color: calendar.hovered === index ? Theme.primaryText : "transparent"
                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        onEntered: calendar.hovered = parent.index
                        onExited: if (calendar.hovered === parent.index) calendar.hovered = -1
                        onClicked: calendar.hovered = parent.index
                    }
                }
            }
        }
    }

    // The hovered day, or the scale when none is.
    Row {
        x: dayLabels.width
        y: strip.y + strip.height + 6
        spacing: 4
        visible: calendar.hovered < 0
        Text { text: "Less"; font.pixelSize: 10; color: Theme.secondaryText }
        Repeater {
            model: 5
            Rectangle {
                required property int index
                width: 10
                height: 10
                radius: 2
                color: calendar.fillFor(index)
            }
        }
        Text { text: "More"; font.pixelSize: 10; color: Theme.secondaryText }
    }
    Text {
        objectName: "calendarHover"
        x: dayLabels.width
        y: strip.y + strip.height + 4
        visible: calendar.hovered >= 0
        text: calendar.hovered >= 0 ? calendar.model.get(calendar.hovered).label : ""
        font.pixelSize: 12
        color: Theme.primaryText
    }
}
