import QtQuick
import QtQuick.Controls.Basic as Basic
import Inkvale

// The reader tab: one page at a time with its header and scrubber, moving across chapter ends, with
// the page's sheets and the chapter navigation. Built for one position; moves on its own afterwards.
Item {
    id: reader
    // Initial values only: read once when the screen is built.
    property string initialChapter
    property real initialPage: 1

    readonly property alias model: readerModel
    readonly property alias pageView: pageView
    // What the root's tab bar follows: shown with the chrome, hidden under a sheet.
    readonly property bool showChrome: readerModel.showChrome && readerModel.sheet === ReaderViewModel.NoSheet
    readonly property bool sheetOpen: readerModel.sheet !== ReaderViewModel.NoSheet
    readonly property Item sheetItem: sheets.sheetItem

    focus: true

    ReaderViewModel { id: readerModel }

    Component.onCompleted: {
        readerModel.begin(initialChapter, initialPage)
        readerModel.active = true
        forceActiveFocus()
    }
    Component.onDestruction: readerModel.active = false
    onVisibleChanged: readerModel.active = visible

    Connections {
        target: readerModel
        function onImageRetryRequested() { pageView.panel.loader.retry() }
        function onSheetChanged() {
            if (readerModel.sheet === ReaderViewModel.NoSheet)
                reader.forceActiveFocus()
        }
        // A card's button that had the focus goes away with its card: the keys come back to the page.
        function onCaughtUpChanged() { reader.takeBackFocus() }
        function onFailureChanged() { reader.takeBackFocus() }
    }

    function takeBackFocus() {
        if (readerModel.sheet === ReaderViewModel.NoSheet && !pageView.failureCard.visible && !readerModel.caughtUp)
            reader.forceActiveFocus()
    }

    // The screenshot mode's scenes; the view model puts the screen into each.
    function screenshotScenes() { return readerModel.screenshotScenes() }
    function prepareScene(name) { readerModel.prepareScene(name) }
    function sceneReady() {
        const look = pageView.panel.look
        return !readerModel.isLoadingMeta && !readerModel.checkingForPages
            && (readerModel.caughtUp || (look !== "loading" && look !== "empty"))
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Escape) {
            if (sheetOpen || readerModel.menuOpen) { readerModel.closeSheets(); event.accepted = true }
            else if (readerModel.caughtUp) { readerModel.navigatePrevious(); event.accepted = true }
            return
        }
        if (sheetOpen)
            return
        const ctrl = event.modifiers & Qt.ControlModifier
        switch (event.key) {
        case Qt.Key_Left: case Qt.Key_PageUp: readerModel.navigatePrevious(); break
        case Qt.Key_Right: case Qt.Key_PageDown: case Qt.Key_Space: readerModel.navigateNext(); break
        case Qt.Key_Home: readerModel.goToFirstPage(); break
        case Qt.Key_End: readerModel.goToLastPage(); break
        case Qt.Key_Plus: case Qt.Key_Equal: pageView.zoomBy(1.25); break
        case Qt.Key_Minus: pageView.zoomBy(1 / 1.25); break
        case Qt.Key_0: pageView.resetZoom(); break
        default: return
        }
        event.accepted = true
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundColor
    }

    // Header: progress, chapter and page, resolution, menu and read mark.
    Rectangle {
        id: header
        objectName: "readerHeader"
        anchors.left: parent.left
        anchors.right: parent.right
        y: readerModel.showChrome ? 0 : -height
        height: headerRow.height + 4 + 6 + 10 + 8
        visible: opacity > 0
        opacity: readerModel.showChrome ? 1 : 0
        color: Theme.material
        Behavior on y { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

        Rectangle {
            id: progressTrack
            objectName: "progressBar"
            readonly property real value: readerModel.progress
            x: 16; y: 4
            width: parent.width - 32
            height: 6
            radius: 3
            color: Qt.rgba(0.5, 0.5, 0.5, 0.25)
            Rectangle {
                width: parent.width * Math.min(1, Math.max(0, progressTrack.value))
                height: parent.height
                radius: 3
                color: Theme.green
            }
        }
        Item {
            id: headerRow
            x: 16
            y: progressTrack.y + progressTrack.height + 8
            width: parent.width - 32
            height: Math.max(lines.implicitHeight, controls.height)
            Column {
                id: lines
                anchors.left: parent.left
                anchors.right: controls.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Row {
                    spacing: 4
                    width: parent.width
                    Text {
                        id: chapterLabel
                        objectName: "chapterLabel"
                        width: Math.min(implicitWidth, parent.width - 22)
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        text: readerModel.chapterLabel
                        font.pixelSize: 15
                        font.bold: true
                        color: Theme.primaryText
                    }
                    SymbolIcon {
                        anchors.verticalCenter: chapterLabel.verticalCenter
                        symbol: "chevron.down.circle"
                        size: 14
                        color: Theme.purpleText
                    }
                    TapHandler { onTapped: readerModel.sheet = ReaderViewModel.Chapters }
                }
                Row {
                    spacing: 6
                    Text {
                        objectName: "pageText"
                        text: "Page " + readerModel.currentPage + " of " + readerModel.totalPages
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                    Text {
                        objectName: "readText"
                        visible: readerModel.chapterRead
                        text: "\u2022 \u2713 Read"
                        font.pixelSize: 12
                        font.bold: true
                        color: Theme.teodricText
                    }
                    Text {
                        objectName: "postedText"
                        visible: readerModel.postedInfo.length > 0
                        text: "\u2022 " + readerModel.postedInfo
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                }
            }
            Row {
                id: controls
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Rectangle {
                    id: retinaCapsule
                    objectName: "retinaCapsule"
                    anchors.verticalCenter: parent.verticalCenter
                    width: retinaText.implicitWidth + 14
                    height: retinaText.implicitHeight + 6
                    radius: height / 2
                    color: readerModel.retina ? Theme.purple : Qt.rgba(0.5, 0.5, 0.5, 0.2)
                    Text {
                        id: retinaText
                        objectName: "retinaText"
                        anchors.centerIn: parent
                        text: readerModel.retina ? "@2x" : "1x"
                        font.pixelSize: 10
                        font.bold: true
                        color: readerModel.retina ? Theme.onFill : Theme.primaryText
                    }
                    TapHandler { onTapped: readerModel.toggleRetina() }
                }
                SymbolIcon {
                    id: menuButton
                    objectName: "menuButton"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "ellipsis.circle"
                    size: 22
                    color: Theme.purpleText
                    TapHandler { onTapped: readerModel.menuOpen = !readerModel.menuOpen }
                }
                SymbolIcon {
                    objectName: "readMark"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: readerModel.chapterRead ? "checkmark.circle.fill" : "checkmark.circle"
                    size: 22
                    color: readerModel.chapterRead ? Theme.greenText : Theme.secondaryText
                    TapHandler { onTapped: readerModel.toggleRead() }
                }
            }
        }
    }

    SinglePageReaderView {
        id: pageView
        objectName: "pageView"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: readerModel.showChrome ? header.bottom : parent.top
        anchors.bottom: scrubber.visible ? scrubber.top : parent.bottom
        chapter: readerModel.chapterID
        page: readerModel.keyPage
        retina: readerModel.retina
        decodedCache: readerModel.decodedPages
        onPrevious: readerModel.navigatePrevious()
        onNext: readerModel.navigateNext()
        failureTitle: readerModel.failureTitle
        failureDetail: readerModel.failureDetail
        visible: !readerModel.caughtUp
        onToggleChrome: readerModel.toggleChrome()
        onRetry: readerModel.retryPage()
        onImageSettled: (taskKey, cause, status) => readerModel.pageImageSettled(taskKey, cause, status)
    }

    // Past the last page out of a chapter still being published.
    Item {
        objectName: "caughtUpArea"
        anchors.fill: pageView
        visible: readerModel.caughtUp
        MouseArea { anchors.fill: parent; onClicked: readerModel.toggleChrome() }
        CaughtUpCard {
            id: caughtUpCard
            objectName: "caughtUpCard"
            model: readerModel
            anchors.centerIn: parent
            width: Math.min(parent.width - 32, 440)
        }
    }

    Rectangle {
        id: scrubber
        objectName: "scrubberBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: readerModel.showChrome ? 0 : -height
        height: 66
        visible: readerModel.showChrome && readerModel.scrubber.count > 0
        color: Theme.material
        Behavior on anchors.bottomMargin { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        ScrubberBarView {
            anchors.fill: parent
            items: readerModel.scrubber
            currentPage: readerModel.currentPage
            onSelectPage: page => readerModel.currentPage = page
            onRevealPage: page => readerModel.revealPage(page)
        }
    }

    // Closes the menu when the user taps elsewhere.
    MouseArea {
        anchors.fill: parent
        visible: readerModel.menuOpen
        onClicked: readerModel.menuOpen = false
    }
    ReaderMenu {
        id: menu
        objectName: "readerMenu"
        visible: readerModel.menuOpen
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: header.y + header.height + 4
        entries: readerModel.menuEntries
        onChosen: sheet => readerModel.openSheet(sheet)
    }

    ReaderSheetLayer {
        id: sheets
        anchors.fill: parent
        sheet: [null, transcriptSheet, commentarySheet, commentsSheet, teaserSheet, chapterSheet][readerModel.sheet]
        onDismissed: readerModel.closeSheets()
    }

    Component {
        id: transcriptSheet
        TranscriptSheetView {
            transcript: readerModel.transcript
            chapterTitle: readerModel.chapterTitle
            page: readerModel.currentPage
        }
    }
    Component {
        id: commentarySheet
        CommentarySheetView {
            commentary: readerModel.commentary
            page: readerModel.currentPage
        }
    }
    Component {
        id: commentsSheet
        CommentsSheetView {
            heading: readerModel.commentsHeading
            comments: readerModel.comments
            page: readerModel.currentPage
        }
    }
    Component {
        id: teaserSheet
        SheetFrame {
            title: "Next Page Teaser"
            TeaserPreviewCard {
                objectName: "teaserCard"
                width: parent.width
                height: implicitHeight
                previewURL: readerModel.teaserPreviewURL
                hasQuote: readerModel.hasTeaserQuote
                quoteAuthor: readerModel.teaserQuoteAuthor
                quoteText: readerModel.teaserQuoteText
                hidden: readerModel.teaserHidden
                onReveal: readerModel.revealTeaser()
            }
        }
    }
    Component {
        id: chapterSheet
        ChapterNavigationSheet { model: readerModel }
    }
}
