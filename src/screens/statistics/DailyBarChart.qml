pragma ComponentBehavior: Bound
import QtQuick
import Inkvale

// One value per day as vertical bars, oldest on the left. Hovering, tapping or moving the keyboard's
// selection over a bar shows its day's figures; the description lists every day for screen readers.
Item {
    id: chart
    required property var model
    // The row role drawn, and the largest value of the rows (the top of the scale).
    required property string role
    required property real maxValue
    property color fill: Theme.purple
    property string title
    property string description
    property real barsHeight: 96
    // The bar whose figures show, or -1.
    property int selected: -1

    implicitHeight: heading.height + 6 + barsHeight + 18
    activeFocusOnTab: true
    Accessible.role: Accessible.Chart
    Accessible.name: title
    Accessible.description: description

    Keys.onLeftPressed: chart.selected = Math.max(0, (chart.selected < 0 ? bars.count : chart.selected) - 1)
    Keys.onRightPressed: chart.selected = Math.min(bars.count - 1, chart.selected + 1)
    onActiveFocusChanged: if (!activeFocus) chart.selected = -1

    Text {
        id: heading
        text: chart.title
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.secondaryText
    }

    Item {
        id: plot
        objectName: "plot"
        anchors.left: parent.left
        anchors.right: parent.right
        y: heading.height + 6
        height: chart.barsHeight

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.controlBorder
        }
        Rectangle {
            anchors.fill: parent
            color: "transparent"
            radius: 4
            border.color: Theme.focusRing
            border.width: chart.activeFocus ? 2 : 0
        }

        Repeater {
            id: bars
            model: chart.model
            delegate: Item {
                id: slot
                required property int index
                required property var model
                readonly property real value: model[chart.role] ?? 0
                readonly property real slotWidth: plot.width / Math.max(1, bars.count)
                objectName: "barSlot-" + index
                x: index * slotWidth
                width: slotWidth
                height: plot.height
                Rectangle {
                    objectName: "bar-" + slot.index
                    anchors.bottom: parent.bottom
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.max(2, slot.slotWidth * 0.7)
                    // A day with anything read shows at least a sliver.
                    height: chart.maxValue > 0 && slot.value > 0
                            ? Math.max(2, slot.value / chart.maxValue * plot.height) : 0
                    radius: Math.min(3, width / 2)
                    color: chart.fill
                    opacity: chart.selected === -1 || chart.selected === slot.index ? 1 : 0.45
                }
                MouseArea {
                    anchors.fill: parent
                    hoverEnabled: true
                    onEntered: chart.selected = slot.index
                    onExited: if (chart.selected === slot.index) chart.selected = -1
                    onClicked: chart.selected = slot.index
                }
            }
        }

        // The selected day's figures, kept inside the chart.
        Rectangle {
            id: tip
            objectName: "tooltip"
            readonly property var row: chart.selected >= 0 ? chart.model.get(chart.selected) : null
            readonly property string text: row ? row.tooltip : ""
            visible: row !== null
            z: 2
            width: tipText.implicitWidth + 16
            height: tipText.implicitHeight + 10
            radius: 8
            color: Theme.sheetBackground
            border.color: Theme.controlBorder
            x: {
                const slotWidth = plot.width / Math.max(1, bars.count)
                const centre = (chart.selected + 0.5) * slotWidth
                return Math.max(0, Math.min(plot.width - width, centre - width / 2))
            }
            y: -4
            Accessible.role: Accessible.ToolTip
            Accessible.name: text
            Text {
                id: tipText
                anchors.centerIn: parent
                text: tip.text
                font.pixelSize: 12
                color: Theme.primaryText
            }
        }
    }

    // The first and last day under the bars.
    Text {
        anchors.left: parent.left
        anchors.top: plot.bottom
        anchors.topMargin: 2
        text: bars.count > 0 ? chart.model.get(0).label : ""
        font.pixelSize: 11
        color: Theme.secondaryText
    }
    Text {
        anchors.right: parent.right
        anchors.top: plot.bottom
        anchors.topMargin: 2
        text: bars.count > 0 ? chart.model.get(bars.count - 1).label : ""
        font.pixelSize: 11
        color: Theme.secondaryText
    }
}
