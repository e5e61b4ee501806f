pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Inkvale

// A confirmation alert over the screen that owns it: a title, a message, a destructive action and Cancel.
// Cancel holds the keyboard first so that Return never destroys anything by accident; Escape closes.
Basic.Popup {
    id: alert
    property string title
    property string message
    property string actionText
    // A second, harmless way on (shown only with a text), between Cancel and the action.
    property string otherText
    // Raised for the destructive button; closing any other way only says cancelled.
    signal confirmed()
    signal other()
    signal cancelled()

    anchors.centerIn: parent
    width: Math.min(parent ? parent.width - 48 : 300, 320)
    modal: true
    focus: true
    padding: 20
    closePolicy: Basic.Popup.CloseOnEscape
    property bool confirming: false
    onOpened: { confirming = false; cancelButton.forceActiveFocus(Qt.TabFocusReason) }
    onClosed: if (!confirming) alert.cancelled()

    background: Rectangle {
        radius: 16
        color: Theme.sheetBackground
        border.color: Qt.rgba(1, 1, 1, 0.18)
    }
    contentItem: ColumnLayout {
        spacing: 12
        Accessible.role: Accessible.AlertMessage
        Accessible.name: alert.title
        Text {
            objectName: "alertTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: alert.title
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: alert.message
            font.pixelSize: 13
            color: Theme.primaryText
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 4
            spacing: 12
            SettingsButton {
                id: cancelButton
                objectName: "alertCancel"
                Layout.fillWidth: true
                text: "Cancel"
                tint: Theme.secondaryText
                textColor: Theme.primaryText
                washOpacity: 0.12
                onClicked: alert.close()
            }
            SettingsButton {
                objectName: "alertOther"
                visible: alert.otherText !== ""
                Layout.fillWidth: true
                text: alert.otherText
                tint: Theme.accentColor
                washOpacity: 0.15
                onClicked: {
                    alert.confirming = true
                    alert.close()
                    alert.other()
                }
            }
            SettingsButton {
                objectName: "alertConfirm"
                Layout.fillWidth: true
                text: alert.actionText
                tint: "#E5484D"
                washOpacity: 0.15
                font.weight: Font.DemiBold
                onClicked: {
                    alert.confirming = true
                    alert.close()
                    alert.confirmed()
                }
            }
        }
    }
}
