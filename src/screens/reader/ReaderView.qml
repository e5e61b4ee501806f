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
    property bool showChrome: true
    property bool showTranscript: false
    property bool showCommentary: false
    property bool showComments: false
    property bool showTeaser: false
    property bool showChapterPicker: false
    property bool menuOpen: false
    readonly property bool sheetOpen: showTranscript || showCommentary || showComments || showTeaser
                                      || showChapterPicker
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

    function closeSheets() {
        showTranscript = showCommentary = showComments = showTeaser = showChapterPicker = false
        menuOpen = false
        forceActiveFocus()
    }
    function toggleChrome() { showChrome = !showChrome }
    function openMenuEntry(action) {
        menuOpen = false
        if (action === "transcript") showTranscript = true
        else if (action === "commentary") showCommentary = true
        else if (action === "comments") showComments = true
        else if (action === "teaser") showTeaser = true
    }

    // The screenshot mode's scenes.
    function screenshotScenes() {
        return ["page", "menu", "chapters", "transcript", "commentary", "comments", "teaser", "image-failed"]
    }
    // Every scene starts from the page the screen was built for, whatever the one before it did.
    property var sceneBase: null
    function prepareScene(name) {
        if (!sceneBase)
            sceneBase = { chapter: readerModel.currentChapterID, page: readerModel.currentPage }
        closeSheets()
        showChrome = true
        readerModel.openChapter(sceneBase.chapter, sceneBase.page)
        if (name === "menu") menuOpen = true
        else if (name === "chapters") showChapterPicker = true
        else if (name === "transcript") showTranscript = true
        else if (name === "commentary") showCommentary = true
        else if (name === "comments") showComments = true
        else if (name === "teaser") showTeaser = true
        else if (name === "image-failed") readerModel.openChapter(sceneBase.chapter, readerModel.totalPages + 1)
    }
    function sceneReady() {
        const look = pageView.panel.look
        return !readerModel.isLoadingMeta && look !== "loading" && look !== "empty"
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Escape) {
            if (sheetOpen || menuOpen) { closeSheets(); event.accepted = true }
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
        y: reader.showChrome ? 0 : -height
        height: headerRow.height + 4 + 6 + 10 + 8
        visible: opacity > 0
        opacity: reader.showChrome ? 1 : 0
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
                        color: Theme.purple
                    }
                    TapHandler { onTapped: reader.showChapterPicker = true }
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
                        color: Theme.teodric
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
                        color: readerModel.retina ? "white" : Theme.primaryText
                    }
                    TapHandler { onTapped: readerModel.toggleRetina() }
                }
                SymbolIcon {
                    id: menuButton
                    objectName: "menuButton"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "ellipsis.circle"
                    size: 22
                    color: Theme.purple
                    TapHandler { onTapped: reader.menuOpen = !reader.menuOpen }
                }
                SymbolIcon {
                    objectName: "readMark"
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: readerModel.chapterRead ? "checkmark.circle.fill" : "checkmark.circle"
                    size: 22
                    color: readerModel.chapterRead ? Theme.green : Theme.secondaryText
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
        anchors.top: reader.showChrome ? header.bottom : parent.top
        anchors.bottom: scrubber.visible ? scrubber.top : parent.bottom
        chapter: readerModel.chapterID
        page: readerModel.keyPage
        retina: readerModel.retina
        decodedCache: readerModel.decodedPages
        onPrevious: readerModel.navigatePrevious()
        onNext: readerModel.navigateNext()
        onToggleChrome: reader.toggleChrome()
        onImageSettled: taskKey => readerModel.pageImageSettled(taskKey)
    }

    Rectangle {
        id: scrubber
        objectName: "scrubberBar"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: reader.showChrome ? 0 : -height
        height: 66
        visible: reader.showChrome && readerModel.scrubber.length > 0
        color: Theme.material
        Behavior on anchors.bottomMargin { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
        ScrubberBarView {
            anchors.fill: parent
            items: readerModel.scrubber
            currentPage: readerModel.currentPage
            onSelectPage: page => readerModel.currentPage = page
        }
    }

    // Closes the menu when the user taps elsewhere.
    MouseArea {
        anchors.fill: parent
        visible: reader.menuOpen
        onClicked: reader.menuOpen = false
    }
    ReaderMenu {
        id: menu
        objectName: "readerMenu"
        visible: reader.menuOpen
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: header.y + header.height + 4
        entries: readerModel.menuEntries
        onChosen: action => reader.openMenuEntry(action)
    }

    ReaderSheetLayer {
        id: sheets
        anchors.fill: parent
        sheet: reader.showTranscript ? transcriptSheet
             : reader.showCommentary ? commentarySheet
             : reader.showComments ? commentsSheet
             : reader.showTeaser ? teaserSheet
             : reader.showChapterPicker ? chapterSheet : null
        onDismissed: reader.closeSheets()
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
            }
        }
    }
    Component {
        id: chapterSheet
        ChapterNavigationSheet { model: readerModel }
    }
}
