import QtQuick
import QtQuick.Controls.Basic as Basic
import Inkvale

// One comic page image, fitted into the space given with its aspect ratio kept; loading, failed with
// "Retry", or empty until it comes on screen.
Item {
    id: panel
    property string chapter
    property int page: 1
    property bool retina: false
    property var decodedCache: null
    // "image", "loading", "failed" or "empty": what is drawn, first match wins.
    readonly property string look: picture.hasImage ? "image"
                                 : loader.isLoading ? "loading"
                                 : loader.hasLoadError ? "failed" : "empty"
    readonly property alias loader: loader
    // The rectangle the picture (or its placeholder) occupies inside this item.
    readonly property rect contentRect: look === "image" ? picture.paintedRect : placeholderRect(160 / 221)
    // The picture for this task is on screen, or has failed for a cause ("" when shown).
    signal settled(string taskKey, string failureCause, int httpStatus)

    function placeholderRect(aspect) {
        let w = width, h = width / aspect
        if (h > height) { h = height; w = height * aspect }
        return Qt.rect((width - w) / 2, (height - h) / 2, w, h)
    }

    ComicPanelImageLoader {
        id: loader
        chapter: panel.chapter
        page: panel.page
        retina: panel.retina
        decodedCache: panel.decodedCache
        onIsLoadingChanged: panel.report()
        onLoadErrorChanged: panel.report()
    }
    function report() {
        if (!loader.isLoading && (picture.hasImage || loader.hasLoadError))
            settled(loader.taskKey, picture.hasImage ? "" : loader.failureCause, loader.failureStatus)
    }

    LoadedImageItem {
        id: picture
        objectName: "panelPicture"
        anchors.fill: parent
        loader: loader
        onImageChanged: panel.report()
    }

    Rectangle {
        visible: panel.look === "loading" || panel.look === "empty"
        x: panel.contentRect.x; y: panel.contentRect.y
        width: panel.contentRect.width; height: panel.contentRect.height
        color: panel.look === "loading" ? Qt.rgba(0.5, 0.5, 0.5, 0.12) : "transparent"
        Basic.BusyIndicator {
            anchors.centerIn: parent
            visible: panel.look === "loading"
            running: visible
            scale: 1.2
        }
    }

    // A failed picture leaves its place to the page view's failure card.
    Rectangle {
        objectName: "panelFailure"
        visible: panel.look === "failed"
        x: panel.contentRect.x; y: panel.contentRect.y
        width: panel.contentRect.width; height: panel.contentRect.height
        color: Qt.rgba(0.5, 0.5, 0.5, 0.08)
    }
}
