import QtQuick
import Inkvale

// One page, fitted into the view, zoomable from 1 to 4; taps in the side quarters and horizontal swipes
// turn pages, a tap in the middle shows or hides the reader's chrome. The mouse does the same: a click
// is a tap, a drag is a swipe, Ctrl+wheel zooms and the wheel scrolls a tall page.
Item {
    id: view
    property string chapter
    property int page: 1
    property bool retina: false
    property var decodedCache: null
    // The zoom factor and the magnification at the last pinch update.
    property real zoom: 1
    property real lastScale: 1
    readonly property bool tapZonesActive: zoom <= 1.05
    readonly property alias panel: panel
    readonly property alias flick: flick
    signal previous()
    signal next()
    signal toggleChrome()
    signal imageSettled(string taskKey)

    clip: true

    // Pinch handling: the factor follows the magnification's change since the last update, held to 1–4.
    function pinchChanged(magnification) {
        springBack.stop()
        const factor = magnification / lastScale
        lastScale = magnification
        zoom = Math.min(4, Math.max(1, zoom * factor))
    }
    function pinchEnded() {
        lastScale = 1
        if (zoom < 1.05)
            springBack.restart()
    }
    function zoomBy(factor) {
        zoom = Math.min(4, Math.max(1, zoom * factor))
        if (zoom < 1.05)
            springBack.restart()
    }
    function resetZoom() {
        springBack.stop()
        zoom = 1
    }
    // The swipe rule: mostly horizontal, beyond 40 points; 35 points of travel make it a swipe at all.
    function swipe(dx, dy) {
        if (Math.abs(dx) <= Math.abs(dy))
            return
        if (dx < -40)
            next()
        else if (dx > 40)
            previous()
    }
    function tap(x) {
        if (!tapZonesActive)
            return
        if (x < width / 4)
            previous()
        else if (x >= width * 3 / 4)
            next()
        else
            toggleChrome()
    }

    // A critically damped spring of half a second's response: no overshoot, settled in about 0.5 s.
    NumberAnimation {
        id: springBack
        target: view
        property: "zoom"
        to: 1
        duration: 500
        easing.type: Easing.OutCubic
    }

    onChapterChanged: flick.contentY = 0
    onPageChanged: flick.contentY = 0

    Flickable {
        id: flick
        anchors.fill: parent
        interactive: false
        contentWidth: width
        contentHeight: Math.max(height, panel.fittedHeight)
        boundsBehavior: Flickable.StopAtBounds

        ComicPanelImage {
            id: panel
            objectName: "comicTop"
            // Fitted to the view's width and height; a taller picture is laid out at the view's width.
            readonly property real fittedHeight: height
            width: flick.width
            height: flick.height
            chapter: view.chapter
            page: view.page
            retina: view.retina
            decodedCache: view.decodedCache
            scale: view.zoom
            transformOrigin: Item.Center
            onSettled: taskKey => view.imageSettled(taskKey)
        }
    }

    PinchHandler {
        id: pinch
        target: null
        minimumScale: 0.01
        onActiveScaleChanged: if (active) view.pinchChanged(activeScale)
        onActiveChanged: if (!active) view.pinchEnded()
    }

    MouseArea {
        id: pointer
        objectName: "pointerArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        property point pressPoint
        property real pressContentY
        property bool travelled: false
        onPressed: mouse => {
            pressPoint = Qt.point(mouse.x, mouse.y)
            pressContentY = flick.contentY
            travelled = false
        }
        onPositionChanged: mouse => {
            const dx = mouse.x - pressPoint.x, dy = mouse.y - pressPoint.y
            if (Math.hypot(dx, dy) >= 35)
                travelled = true
            // A mostly vertical drag scrolls a page taller than the view.
            if (Math.abs(dy) > Math.abs(dx))
                flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, pressContentY - dy))
        }
        onReleased: mouse => {
            const dx = mouse.x - pressPoint.x, dy = mouse.y - pressPoint.y
            // A tap barely moves; a drag short of a swipe is neither.
            const travel = Math.hypot(dx, dy)
            if (travelled || travel >= 35)
                view.swipe(dx, dy)
            else if (travel < 10)
                view.tap(mouse.x)
        }
        onWheel: wheel => {
            if (wheel.modifiers & Qt.ControlModifier) {
                view.zoomBy(wheel.angleDelta.y > 0 ? 1.1 : 1 / 1.1)
            } else {
                flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height,
                                                      flick.contentY - wheel.angleDelta.y / 2))
            }
        }
    }
}
