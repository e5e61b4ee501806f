pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Inkvale

// A setting with a few fixed choices: its title (and a caption) on the left, a drop-down on the right.
// Tab reaches the drop-down; Return and Enter open it as Space does.
RowLayout {
    id: row
    property string title
    property string caption
    // {label, value} per choice.
    property var choices: []
    property int currentIndex: 0
    signal chosen(int index)

    width: parent ? parent.width : implicitWidth
    spacing: 8
    Column {
        Layout.fillWidth: true
        spacing: 2
        Text {
            width: parent.width
            wrapMode: Text.Wrap
            text: row.title
            font.pixelSize: 15
            color: Theme.primaryText
        }
        Text {
            width: parent.width
            visible: row.caption !== ""
            wrapMode: Text.Wrap
            text: row.caption
            font.pixelSize: 12
            color: Theme.secondaryText
        }
    }
    Basic.ComboBox {
        id: picker
        objectName: row.objectName + "Picker"
        Layout.preferredWidth: 170
        model: row.choices
        textRole: "label"
        currentIndex: row.currentIndex
        font.pixelSize: 15
        Accessible.name: row.title
        onActivated: index => row.chosen(index)
        Keys.onReturnPressed: event => { picker.popup.open(); event.accepted = true }
        Keys.onEnterPressed: event => { picker.popup.open(); event.accepted = true }
        contentItem: Text {
            leftPadding: 12
            text: picker.displayText
            font: picker.font
            color: Theme.purpleText
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            implicitHeight: 36
            radius: 10
            color: Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, 0.12)
            border.color: picker.visualFocus ? Theme.focusRing : "transparent"
            border.width: picker.visualFocus ? 2 : 0
        }
        delegate: Basic.ItemDelegate {
            id: choiceRow
            required property var modelData
            required property int index
            width: picker.width
            highlighted: picker.highlightedIndex === index
            contentItem: Text {
                text: choiceRow.modelData.label
                font.pixelSize: 15
                font.weight: picker.currentIndex === choiceRow.index ? Font.DemiBold : Font.Normal
                color: picker.currentIndex === choiceRow.index ? Theme.purpleText : Theme.primaryText
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                color: choiceRow.highlighted ? Theme.purpleTint : "transparent"
            }
        }
        popup.background: Rectangle {
            radius: 10
            color: Theme.sheetBackground
            border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
        }
    }
}
