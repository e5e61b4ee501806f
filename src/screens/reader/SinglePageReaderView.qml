import QtQuick
import Inkvale

// One page, fitted into the view, zoomable from 1 to 4. At the fitted size, taps in the side quarters
// and horizontal swipes turn pages and a tap in the middle shows or hides the reader's chrome; zoomed
// in, a drag, the wheel and Shift+wheel move the picture, and a swipe turns the page once the picture
// shows its edge. A double click or double tap toggles 1× and 2× at the pointer; Ctrl+wheel and the
// pinch zoom about the pointer or the fingers. What a gesture means is decided by PageGestures.
Item {
    id: view
    property string chapter
    property int page: 1
    property bool retina: false
    property var decodedCache: null
    // The zoom factor and the magnification at the last pinch update.
    property real zoom: 1
    property real lastScale: 1
    // What to say when the picture failed; the card with "Retry" shows while the title is set.
    property string failureTitle
    property string failureDetail
    readonly property bool tapZonesActive: !PageGestures.zoomed(zoom)
    readonly property alias panel: panel
    readonly property alias flick: flick
    readonly property alias failureCard: failureCard
    signal previous()
    signal next()
    signal toggleChrome()
    signal retry()
    signal imageSettled(string taskKey, string failureCause, int httpStatus)

    clip: true

    function clampContent() {
        flick.contentX = Math.max(0, Math.min(flick.contentWidth - flick.width, flick.contentX))
        flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, flick.contentY))
    }
    // Sets the factor, held to 1–4, keeping the picture's point under (px, py) where it is.
    function zoomAt(factor, px, py) {
        const before = zoom
        const after = Math.min(4, Math.max(1, factor))
        const cx = (flick.contentX + px) / before, cy = (flick.contentY + py) / before
        zoom = after
        flick.contentX = cx * after - px
        flick.contentY = cy * after - py
        clampContent()
    }
    // Pinch handling: the factor follows the magnification's change since the last update, held to 1–4,
    // about the fingers' centre.
    function pinchChanged(magnification, px, py) {
        springBack.stop()
        const factor = magnification / lastScale
        lastScale = magnification
        zoomAt(zoom * factor, px === undefined ? width / 2 : px, py === undefined ? height / 2 : py)
    }
    function pinchEnded() {
        lastScale = 1
        if (zoom < 1.05)
            springBack.restart()
    }
    function zoomBy(factor, px, py) {
        springBack.stop()
        zoomAt(zoom * factor, px === undefined ? width / 2 : px, py === undefined ? height / 2 : py)
        if (zoom < 1.05)
            springBack.restart()
    }
    function resetZoom() {
        springBack.stop()
        zoom = 1
    }
    function toggleZoomAt(px, py) {
        springBack.stop()
        zoomAt(PageGestures.doubleTapTarget(zoom), px, py)
    }
    // Moves the picture by (dx, dy) while zoomed, or scrolls a tall page.
    function panBy(dx, dy) {
        flick.contentX -= dx
        flick.contentY -= dy
        clampContent()
    }
    function act(outcome) {
        if (outcome === PageGestures.Previous) previous()
        else if (outcome === PageGestures.Next) next()
        else if (outcome === PageGestures.ToggleChrome) toggleChrome()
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
    onZoomChanged: clampContent()
    onChapterChanged: flick.contentY = 0
    onPageChanged: flick.contentY = 0

    Flickable {
        id: flick
        anchors.fill: parent
        interactive: false
        contentWidth: width * view.zoom
        contentHeight: height * view.zoom
        boundsBehavior: Flickable.StopAtBounds

        ComicPanelImage {
            id: panel
            objectName: "comicTop"
            width: flick.contentWidth
            height: flick.contentHeight
            chapter: view.chapter
            page: view.page
            retina: view.retina
            decodedCache: view.decodedCache
            onSettled: (taskKey, cause, status) => view.imageSettled(taskKey, cause, status)
        }
    }

    PinchHandler {
        id: pinch
        target: null
        minimumScale: 0.01
        onActiveScaleChanged: if (active) view.pinchChanged(activeScale, centroid.position.x, centroid.position.y)
        onActiveChanged: if (!active) view.pinchEnded()
    }

    MouseArea {
        id: pointer
        objectName: "pointerArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        cursorShape: PageGestures.zoomed(view.zoom) ? (pressed ? Qt.ClosedHandCursor : Qt.OpenHandCursor)
                                                    : Qt.ArrowCursor
        property point pressPoint
        property point lastPoint
        property bool travelled: false
        property bool leftEdgeShown: true
        property bool rightEdgeShown: true
        // The release that ends a double click has been dealt with by the double click.
        property bool swallowRelease: false
        onPressed: mouse => {
            pressPoint = Qt.point(mouse.x, mouse.y)
            lastPoint = pressPoint
            travelled = false
            leftEdgeShown = flick.contentX <= 0.5
            rightEdgeShown = flick.contentX >= flick.contentWidth - flick.width - 0.5
        }
        onPositionChanged: mouse => {
            const dx = mouse.x - pressPoint.x, dy = mouse.y - pressPoint.y
            if (Math.hypot(dx, dy) >= PageGestures.swipeTravel)
                travelled = true
            if (PageGestures.zoomed(view.zoom))
                view.panBy(mouse.x - lastPoint.x, mouse.y - lastPoint.y)
            lastPoint = Qt.point(mouse.x, mouse.y)
        }
        onReleased: mouse => {
            if (swallowRelease) {
                swallowRelease = false
                return
            }
            const outcome = PageGestures.release(mouse.x - pressPoint.x, mouse.y - pressPoint.y, pressPoint.x,
                                                 view.width, view.zoom, travelled, leftEdgeShown, rightEdgeShown)
            // A middle tap may be the first half of a double click: the chrome waits to see.
            if (outcome === PageGestures.ToggleChrome && PageGestures.waitsForDouble(pressPoint.x, view.width, view.zoom))
                singleTap.restart()
            else
                view.act(outcome)
        }
        onDoubleClicked: mouse => {
            if (!PageGestures.waitsForDouble(mouse.x, view.width, view.zoom))
                return
            singleTap.stop()
            swallowRelease = true
            view.toggleZoomAt(mouse.x, mouse.y)
        }
        onWheel: wheel => {
            if (wheel.modifiers & Qt.ControlModifier) {
                view.zoomBy(wheel.angleDelta.y > 0 ? 1.1 : 1 / 1.1, wheel.x, wheel.y)
                return
            }
            // Shift turns the wheel sideways; some systems already hand it over as horizontal.
            const sideways = wheel.modifiers & Qt.ShiftModifier
            const dx = sideways ? (wheel.angleDelta.x !== 0 ? wheel.angleDelta.x : wheel.angleDelta.y) : wheel.angleDelta.x
            const dy = sideways ? 0 : wheel.angleDelta.y
            view.panBy(dx / 2, dy / 2)
        }
        Timer {
            id: singleTap
            interval: Qt.styleHints.mouseDoubleClickInterval
            onTriggered: view.toggleChrome()
        }
    }

    // Over the pointer area, so its button takes clicks and keyboard focus.
    PageFailureCard {
        id: failureCard
        objectName: "failureCard"
        anchors.centerIn: parent
        width: Math.min(parent.width - 32, 420)
        visible: view.failureTitle.length > 0
        title: view.failureTitle
        detail: view.failureDetail
        onRetry: view.retry()
    }
}
