pragma ComponentBehavior: Bound
import QtQuick
import Inkvale

// A chapter icon in a rounded frame, with the chapter id in its place while there is no picture.
Item {
    id: frame
    property url url
    property string fallbackText
    property real radius: 12
    property color outlineColor: "transparent"
    property real outlineWidth: 0
    readonly property bool hasImage: picture.hasImage

    RemoteThumbnailLoader {
        id: loader
        url: frame.url
        fallbackText: frame.fallbackText
    }
    Rectangle {
        anchors.fill: parent
        visible: !frame.hasImage
        radius: frame.radius
        color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
        Text {
            anchors.centerIn: parent
            width: parent.width - 6
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            text: frame.fallbackText
            font.pixelSize: Math.round(frame.height / 4)
            font.bold: true
            color: Theme.secondaryText
        }
    }
    RoundedImageItem {
        id: picture
        anchors.fill: parent
        loader: loader
        radius: frame.radius
    }
    Rectangle {
        anchors.fill: parent
        radius: frame.radius
        color: "transparent"
        border.width: frame.outlineWidth
        border.color: frame.outlineColor
    }
}
