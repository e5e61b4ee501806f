import QtQuick
import QtTest
import Inkvale

Item {
    id: top
    width: 390
    height: 844

    Component {
        id: pageViewComponent
        SinglePageReaderView {
            width: 400
            height: 600
        }
    }
    Component {
        id: readerComponent
        ReaderView {
            anchors.fill: parent
        }
    }
    Component {
        id: panelComponent
        ComicPanelImage {
            width: 300
            height: 400
        }
    }
    Component { id: transcriptComponent; TranscriptSheetView { width: 390; height: 600 } }
    Component { id: commentaryComponent; CommentarySheetView { width: 390; height: 600 } }
    Component { id: commentsComponent; CommentsSheetView { width: 390; height: 600 } }
    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "Reader"
        when: windowShown

        function spies(view) {
            return {
                previous: createTemporaryObject(spyComponent, top, { target: view, signalName: "previous" }),
                next: createTemporaryObject(spyComponent, top, { target: view, signalName: "next" }),
                toggle: createTemporaryObject(spyComponent, top, { target: view, signalName: "toggleChrome" })
            }
        }
        function counts(s) { return [s.previous.count, s.next.count, s.toggle.count] }
        function pointer(view) { return findChild(view, "pointerArea") }

        function test_tapZones_data() {
            return [
                { tag: "zoom 1, left quarter", zoom: 1, x: 50, expected: [1, 0, 0] },
                { tag: "zoom 1, middle", zoom: 1, x: 200, expected: [0, 0, 1] },
                { tag: "zoom 1, right quarter", zoom: 1, x: 350, expected: [0, 1, 0] },
                { tag: "zoom 1.05, still taps", zoom: 1.05, x: 350, expected: [0, 1, 0] },
                { tag: "zoom 2, left quarter", zoom: 2, x: 50, expected: [0, 0, 0] },
                { tag: "zoom 2, middle", zoom: 2, x: 200, expected: [0, 0, 0] },
                { tag: "zoom 2, right quarter", zoom: 2, x: 350, expected: [0, 0, 0] }
            ]
        }
        function test_tapZones(data) {
            const view = createTemporaryObject(pageViewComponent, top)
            view.zoom = data.zoom
            const s = spies(view)
            mouseClick(pointer(view), data.x, 300)
            compare(counts(s), data.expected)
        }

        function test_swipes_data() {
            return [
                { tag: "left 60", dx: -60, dy: 0, zoom: 1, expected: [0, 1, 0] },
                { tag: "right 60", dx: 60, dy: 5, zoom: 1, expected: [1, 0, 0] },
                { tag: "left 30 is too short", dx: -30, dy: 0, zoom: 1, expected: [0, 0, 0] },
                { tag: "left 38, past 35 but not 40", dx: -38, dy: 0, zoom: 1, expected: [0, 0, 0] },
                { tag: "right 45", dx: 45, dy: 0, zoom: 1, expected: [1, 0, 0] },
                { tag: "diagonal, mostly vertical", dx: -50, dy: -80, zoom: 1, expected: [0, 0, 0] },
                { tag: "diagonal, mostly horizontal", dx: -80, dy: 50, zoom: 1, expected: [0, 1, 0] },
                { tag: "zoomed in, still turns", dx: -60, dy: 0, zoom: 2, expected: [0, 1, 0] }
            ]
        }
        function test_swipes(data) {
            const view = createTemporaryObject(pageViewComponent, top)
            view.zoom = data.zoom
            const s = spies(view)
            mouseDrag(pointer(view), 200, 300, data.dx, data.dy)
            compare(counts(s), data.expected)
        }

        function test_pinchHoldsAtFourAndSpringsBack() {
            const view = createTemporaryObject(pageViewComponent, top)
            view.pinchChanged(2)
            view.pinchChanged(5)
            compare(view.zoom, 4)
            view.pinchEnded()
            compare(view.lastScale, 1)
            compare(view.zoom, 4)
            // A new pinch that closes to 1.03 of the original size.
            view.pinchChanged(1.03 / 4)
            fuzzyCompare(view.zoom, 1.03, 1e-9)
            verify(view.tapZonesActive)
            view.pinchEnded()
            tryCompare(view, "zoom", 1, 2000)
            const s = spies(view)
            mouseClick(pointer(view), 350, 300)
            compare(counts(s), [0, 1, 0])
        }

        function test_pinchBelowOneHoldsAtOne() {
            const view = createTemporaryObject(pageViewComponent, top)
            view.pinchChanged(0.5)
            compare(view.zoom, 1)
            view.pinchEnded()
            view.pinchChanged(1.5)
            fuzzyCompare(view.zoom, 1.5, 1e-9)
            view.pinchEnded()
            wait(600)
            fuzzyCompare(view.zoom, 1.5, 1e-9)
        }

        function makeReader(chapter, page) {
            const reader = createTemporaryObject(readerComponent, top, { initialChapter: chapter, initialPage: page })
            verify(reader)
            tryVerify(() => !reader.model.isLoadingMeta, 5000)
            return reader
        }

        function test_previousAcrossAChapterStart() {
            const reader = makeReader("12", 1)
            reader.forceActiveFocus()
            keyClick(Qt.Key_Left)
            compare(reader.model.currentChapterID, "11")
            compare(reader.model.currentPage, 29)
            // The header follows at once.
            compare(findChild(reader, "pageText").text, "Page 29 of 29")
        }

        function test_nextOnTheLastPageOfTheLastChapter() {
            // No record: the catalogue's 22 published pages are the limit.
            sampleSite.fail("/c120/p22", 404)
            const reader = makeReader("120", 22)
            sampleSite.reset()
            reader.forceActiveFocus()
            keyClick(Qt.Key_Right)
            compare(reader.model.currentChapterID, "120")
            compare(reader.model.currentPage, 22)
            keyClick(Qt.Key_Home)
            compare(reader.model.currentPage, 1)
            keyClick(Qt.Key_End)
            compare(reader.model.currentPage, 22)
        }

        function test_initialValuesAreReadOnce() {
            const reader = makeReader("3", 4)
            reader.initialPage = 9
            reader.initialChapter = "5"
            compare(reader.model.currentChapterID, "3")
            compare(reader.model.currentPage, 4)
        }

        function test_missingChapterFallsBack() {
            const reader = createTemporaryObject(readerComponent, top, { initialChapter: "999", initialPage: 1 })
            compare(findChild(reader, "chapterLabel").text, "999. Chapter 999")
            compare(findChild(reader, "pageText").text, "Page 1 of 10")
            tryVerify(() => !reader.model.isLoadingMeta, 5000)
            compare(findChild(reader, "pageText").text, "Page 1 of 10")
        }

        function menuTitles(reader) {
            mouseClick(findChild(reader, "menuButton"))
            verify(reader.menuOpen)
            const menu = findChild(reader, "readerMenu")
            let titles = []
            for (const action of ["transcript", "commentary", "comments", "teaser"]) {
                const entry = findChild(menu, "menuEntry-" + action)
                if (entry)
                    titles.push(entry.title)
            }
            return titles
        }

        function test_menuEntriesByRecord() {
            // Without a record the menu is empty.
            sampleSite.fail("/c2/p3", 500)
            const bare = makeReader("2", 3)
            compare(menuTitles(bare), [])
            sampleSite.reset()

            const reader = makeReader("2", 3)
            const meta = reader.model
            let expected = []
            if (meta.transcript.length > 0) expected.push("Transcript")
            if (meta.commentary.length > 0) expected.push("Author Commentary")
            if (meta.comments.length > 0) expected.push("Comments (" + meta.comments.length + ")")
            if (meta.teaserPreviewURL.length > 0 || meta.hasTeaserQuote) expected.push("Teaser")
            verify(expected.length > 0)
            compare(menuTitles(reader), expected)

            // An entry opens its sheet; Esc closes it.
            mouseClick(findChild(findChild(reader, "readerMenu"), "menuEntry-" + meta.menuEntries[0].action))
            verify(reader.sheetOpen)
            verify(!reader.menuOpen)
            reader.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            verify(!reader.sheetOpen)
        }

        function test_emptySheets_data() {
            return [
                { tag: "transcript", component: transcriptComponent, props: { transcript: [], page: 7 },
                  title: "Transcript \u2014 Page 7", message: "No transcript available for this page." },
                { tag: "commentary", component: commentaryComponent, props: { commentary: [], page: 7 },
                  title: "Author Commentary \u2014 Page 7", message: "No author commentary for this page." },
                { tag: "comments", component: commentsComponent,
                  props: { heading: "Reader comments", comments: [], page: 7 },
                  title: "Reader comments", message: "No comments on this page." }
            ]
        }
        function test_emptySheets(data) {
            const sheet = createTemporaryObject(data.component, top, data.props)
            compare(findChild(sheet, "sheetTitle").text, data.title)
            const message = findChild(sheet, "emptyMessage")
            compare(message.text, data.message)
            verify(message.visible)
            verify(message.parent.parent.height >= 200)
            compare(findChild(sheet, "sheetButton").text, "Done")
        }

        function test_sheetRows() {
            const transcript = createTemporaryObject(transcriptComponent, top, {
                transcript: [{ kind: "caption", text: "Later." }, { kind: "caption", text: "Later." },
                             { kind: "dialogue", characterClass: "nobody-at-all", speaker: "X", text: "Hi" }],
                page: 2 })
            let rows = 0
            for (let i = 0; i < transcript.column.children.length; ++i)
                if (transcript.column.children[i].objectName === "transcriptRow") ++rows
            compare(rows, 3)
            compare(findChild(transcript, "speaker").color, Theme.characterColor("nobody-at-all", Theme.isDark))

            const commentary = createTemporaryObject(commentaryComponent, top, {
                commentary: [{ hasAuthor: true, author: "MARISEL", text: "a" }], page: 2 })
            compare(findChild(commentary, "authorName").color, Theme.marisel)
            verify(commentary.voiceColor("Teodric") === Theme.teodric)
            verify(commentary.voiceColor("someone") === Theme.teodric)

            const comments = createTemporaryObject(commentsComponent, top, {
                heading: "H", page: 2,
                comments: [{ author: "a", date: "", body: "b", isVOK: true, isReply: true }] })
            const card = findChild(comments, "commentCard")
            compare(card.indent, 24)
            verify(findChild(comments, "vokBadge").visible)
            verify(!findChild(comments, "commentDate").visible)
        }

        function test_chapterSearch() {
            const reader = makeReader("12", 3)
            mouseClick(findChild(reader, "chapterLabel"))
            verify(reader.showChapterPicker)
            const sheet = reader.sheetItem
            verify(sheet)
            verify(findChild(sheet, "quickJumpHeader").visible)
            reader.model.chapterSearchQuery = "  quiet"
            verify(!findChild(sheet, "quickJumpHeader").visible)
            compare(reader.model.quickJumpEntries.length, 0)
            verify(reader.model.sheetChapters.length >= 1)
            compare(reader.model.sheetChapters[0].id, "1")
            reader.model.chapterSearchQuery = "no chapter has this"
            compare(findChild(sheet, "allChaptersHeader").text, "All Chapters (0)")
            verify(!findChild(sheet, "chapterRow"))

            // An entry opens its chapter and closes the sheet.
            reader.model.chapterSearchQuery = ""
            waitForRendering(sheet)
            const first = findChild(sheet, "quickJump")
            compare(first.title, "First Chapter (1. Quiet Mornings)")
            mouseClick(first)
            verify(!reader.showChapterPicker)
            compare(reader.model.currentChapterID, "1")
            compare(reader.model.currentPage, 1)
        }

        function test_failedImageOffersRetry() {
            const panel = createTemporaryObject(panelComponent, top, { chapter: "1", page: 999 })
            tryCompare(panel, "look", "failed", 5000)
            compare(findChild(panel, "failureText").text, "Failed to load page 999")
            const retry = findChild(panel, "retryButton")
            verify(retry.visible)
            mouseClick(retry)
            // Loads again, and fails again: the site has no such page.
            tryCompare(panel, "look", "failed", 5000)
            compare(sampleSite.requests(sampleSite.pageImagePath("1", 999, false)), 2)
        }
    }
}
