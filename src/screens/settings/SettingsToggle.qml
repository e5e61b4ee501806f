import QtQuick
import QtQuick.Controls.Basic as Basic
import Inkvale

// A switch with a title over a caption. Tab reaches it; Space, Return and Enter flip it.
Basic.Switch {
    id: toggle
    property string title
    property string caption
    property real captionSize: 12
    signal toggledByUser(bool value)

    width: parent ? parent.width : implicitWidth
    padding: 0
    Accessible.name: title
    Accessible.description: caption
    onToggled: toggle.toggledByUser(toggle.checked)
    Keys.onReturnPressed: event => { toggle.toggle(); toggle.toggled(); event.accepted = true }
    Keys.onEnterPressed: event => { toggle.toggle(); toggle.toggled(); event.accepted = true }

    contentItem: Column {
        spacing: 2
        Text {
            width: toggle.width - toggle.indicator.width - 12
            wrapMode: Text.Wrap
            text: toggle.title
            font.pixelSize: 15
            color: Theme.primaryText
        }
        Text {
            width: toggle.width - toggle.indicator.width - 12
            wrapMode: Text.Wrap
            text: toggle.caption
            font.pixelSize: toggle.captionSize
            color: Theme.secondaryText
        }
    }
    indicator: Rectangle {
        x: toggle.width - width
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 50
        implicitHeight: 30
        radius: 15
        color: toggle.checked ? Theme.purple : Qt.rgba(0.5, 0.5, 0.5, 0.35)
        border.color: toggle.visualFocus ? Theme.focusRing : Theme.controlBorder
        border.width: toggle.visualFocus ? 2 : 1
        Rectangle {
            x: toggle.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: 26
            height: 26
            radius: 13
            color: toggle.checked ? Theme.onFill : "white"
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
}
