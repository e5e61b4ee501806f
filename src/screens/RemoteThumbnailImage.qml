import QtQuick
import QtQuick.Controls.Basic as Basic
import Inkvale

// A small picture by address, filling its frame; a spinner while it loads, else the fallback.
Item {
    id: thumb
    property url url
    property string fallbackText
    readonly property bool hasImage: picture.hasImage

    RemoteThumbnailLoader {
        id: loader
        url: thumb.url
        fallbackText: thumb.fallbackText
    }
    LoadedImageItem {
        id: picture
        anchors.fill: parent
        loader: loader
        fill: true
    }
    Basic.BusyIndicator {
        anchors.centerIn: parent
        visible: !picture.hasImage && loader.isLoading
        running: visible
        scale: 0.8
    }
    Rectangle {
        anchors.fill: parent
        visible: !picture.hasImage && !loader.isLoading
        color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
        Text {
            anchors.centerIn: parent
            visible: thumb.fallbackText.length > 0
            text: thumb.fallbackText
            font.pixelSize: 10
            font.bold: true
            color: Theme.secondaryText
        }
        SymbolIcon {
            anchors.centerIn: parent
            visible: thumb.fallbackText.length === 0
            symbol: "photo"
            size: 12
            color: Theme.secondaryText
        }
    }
}
