import QtQuick
import Inkvale

// A card: its content inset by the standard spacing on the bar material, with a soft shadow below.
Item {
    id: card
    default property alias content: inner.data
    property real padding: Theme.spacing
    implicitWidth: inner.childrenRect.width + 2 * padding
    implicitHeight: inner.childrenRect.height + 2 * padding

    // A layered shadow stands in for a blurred one: black at 6 %, 4 points down, spread over ~8.
    Repeater {
        model: 4
        Rectangle {
            required property int index
            anchors.fill: parent
            anchors.topMargin: 4 - index + 1
            anchors.bottomMargin: -4 - index
            anchors.leftMargin: -index
            anchors.rightMargin: -index
            radius: 20 + index
            color: Qt.rgba(0, 0, 0, 0.06 / (index + 1))
        }
    }
    GlassBackground {
        anchors.fill: parent
        cornerRadius: 20
    }
    Item {
        id: inner
        anchors.fill: parent
        anchors.margins: card.padding
    }
}
