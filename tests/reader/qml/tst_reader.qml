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
    Component { id: listModelComponent; ListModel {} }
    Component { id: symbolComponent; SymbolIcon {} }
    Component {
        id: stripComponent
        ScrubberBarView { width: 200 }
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
        function listOf(list) {
            const model = createTemporaryObject(listModelComponent, top)
            for (const row of list)
                model.append(row)
            return model
        }
        function init() { sampleSite.reset() }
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
            // A middle tap waits out the double-click interval before it shows or hides the chrome.
            tryCompare(s.toggle, "count", data.expected[2])
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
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
                { tag: "zoomed in at the left edge, a swipe right turns back", dx: 60, dy: 0, zoom: 2, expected: [1, 0, 0] },
                { tag: "zoomed in, a swipe left pans instead", dx: -60, dy: 0, zoom: 2, expected: [0, 0, 0] }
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

        function test_dragPansWhileZoomed() {
            const view = createTemporaryObject(pageViewComponent, top)
            view.zoom = 2
            compare(view.flick.contentX, 0)
            compare(view.flick.contentY, 0)
            // The picture follows the pointer: dragging left and up shows more of its right and bottom.
            mouseDrag(pointer(view), 300, 400, -120, -90)
            fuzzyCompare(view.flick.contentX, 120, 1)
            fuzzyCompare(view.flick.contentY, 90, 1)
            // Never past the picture's edge: at 2× the view sees 400 of 800 points.
            mouseDrag(pointer(view), 300, 400, -390, -600)
            compare(view.flick.contentX, 400)
            compare(view.flick.contentY, 600)
            // At the right edge, a swipe to the left turns the page.
            const s = spies(view)
            mouseDrag(pointer(view), 300, 300, -80, 0)
            compare(counts(s), [0, 1, 0])
        }

        function test_wheelPansWhileZoomed() {
            const view = createTemporaryObject(pageViewComponent, top)
            view.zoom = 2
            mouseWheel(pointer(view), 200, 300, 0, -240)
            fuzzyCompare(view.flick.contentY, 120, 1)
            compare(view.flick.contentX, 0)
            mouseWheel(pointer(view), 200, 300, 0, -240, Qt.NoButton, Qt.ShiftModifier)
            fuzzyCompare(view.flick.contentX, 120, 1)
            fuzzyCompare(view.flick.contentY, 120, 1)
            // Ctrl+wheel zooms about the pointer: the point under it stays put.
            const before = (view.flick.contentX + 100) / view.zoom
            mouseWheel(pointer(view), 100, 300, 0, 120, Qt.NoButton, Qt.ControlModifier)
            fuzzyCompare(view.zoom, 2.2, 1e-6)
            fuzzyCompare((view.flick.contentX + 100) / view.zoom, before, 0.5)
        }

        function test_doubleClickTogglesZoomAtThePointer() {
            const view = createTemporaryObject(pageViewComponent, top)
            const s = spies(view)
            mouseDoubleClickSequence(pointer(view), 150, 200)
            compare(view.zoom, 2)
            // The picture's point under the pointer stayed under it.
            fuzzyCompare(view.flick.contentX, 150, 1)
            fuzzyCompare(view.flick.contentY, 200, 1)
            mouseDoubleClickSequence(pointer(view), 150, 200)
            compare(view.zoom, 1)
            compare(view.flick.contentX, 0)
            wait(Qt.styleHints.mouseDoubleClickInterval + 50)
            // Neither double click counted as a tap.
            compare(counts(s), [0, 0, 0])
            // Quick clicks in a side quarter still turn page after page.
            mouseDoubleClickSequence(pointer(view), 380, 200)
            compare(view.zoom, 1)
            compare(s.next.count, 2)
        }

        function test_pinchZoomsAboutTheFingers() {
            const view = createTemporaryObject(pageViewComponent, top)
            view.pinchChanged(2, 100, 100)
            compare(view.zoom, 2)
            fuzzyCompare(view.flick.contentX, 100, 1e-6)
            fuzzyCompare(view.flick.contentY, 100, 1e-6)
            view.pinchEnded()
        }

        function test_scrubberTakesTheWheel() {
            const items = []
            for (let page = 1; page <= 30; ++page)
                items.push({ page: page, thumbUrl: "", accentHex: "", hidden: false })
            const strip = createTemporaryObject(stripComponent, top, { items: listOf(items), currentPage: 1 })
            const start = strip.contentX
            mouseWheel(strip, 100, 30, 0, -240)
            verify(strip.contentX > start + 100)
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
            // End goes to the last page out, never to one still to come; Right stays there.
            keyClick(Qt.Key_End)
            const last = reader.model.currentPage
            compare(last, reader.model.lastReadablePage)
            verify(last >= 22 && last < 36)
            keyClick(Qt.Key_Right)
            compare(reader.model.currentChapterID, "120")
            compare(reader.model.currentPage, last)
            keyClick(Qt.Key_Home)
            compare(reader.model.currentPage, 1)
        }

        function test_initialValuesAreReadOnce() {
            const reader = makeReader("3", 4)
            reader.initialPage = 9
            reader.initialChapter = "5"
            compare(reader.model.currentChapterID, "3")
            compare(reader.model.currentPage, 4)
        }

        // With spoiler-safe mode on, the strip and the teaser keep back what lies past the furthest page
        // read: a tap on a covered thumbnail uncovers it without turning to it, and the teaser says
        // "Not read yet" until its Show button is pressed.
        function test_spoilerSafeCoversWhatLiesAhead() {
            reading.forget()
            spoilers.enabled = true
            try {
                // With nothing read before, the page opened is the furthest read.
                const reader = makeReader("120", 20)
                verify(reader.model.teaserHidden)
                // Page 22, not 21: the teaser previews page 21, and a reveal is of the page wherever it shows.
                tryVerify(() => findChild(reader, "scrubber-22") !== null, 5000)
                const ahead = findChild(reader, "scrubber-22")
                verify(ahead.hidden)
                verify(findChild(reader, "scrubber-21").hidden)
                verify(findChild(ahead, "spoilerVeil").visible)
                verify(!findChild(findChild(reader, "scrubber-20"), "spoilerVeil").visible)
                mouseClick(ahead)
                compare(reader.model.currentPage, 20)
                tryVerify(() => !ahead.hidden)
                verify(!findChild(ahead, "spoilerVeil").visible)
                verify(findChild(reader, "scrubber-21").hidden)

                reader.model.openSheet(ReaderViewModel.Teaser)
                tryVerify(() => findChild(reader, "teaserCard") !== null, 5000)
                const card = findChild(reader, "teaserCard")
                verify(card.hidden)
                const note = findChild(card, "notReadYet")
                verify(note.visible)
                compare(note.text, "Not read yet")
                verify(!findChild(card, "teaserQuote").visible)
                mouseClick(findChild(card, "teaserShowButton"))
                verify(!reader.model.teaserHidden)
                verify(!card.hidden)
                verify(!note.visible)
                compare(findChild(card, "teaserQuote").visible, reader.model.hasTeaserQuote)
            } finally {
                spoilers.enabled = false
            }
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
            verify(reader.model.menuOpen)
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
            if (meta.transcript.count > 0) expected.push("Transcript")
            if (meta.commentary.count > 0) expected.push("Author Commentary")
            if (meta.comments.count > 0) expected.push("Comments (" + meta.comments.count + ")")
            if (meta.teaserPreviewURL.length > 0 || meta.hasTeaserQuote) expected.push("Teaser")
            verify(expected.length > 0)
            compare(menuTitles(reader), expected)

            // An entry opens its sheet, which hides the tab bar; Esc closes it.
            verify(reader.showChrome)
            mouseClick(findChild(findChild(reader, "readerMenu"), "menuEntry-transcript"))
            compare(reader.model.sheet, ReaderViewModel.Transcript)
            verify(reader.sheetOpen)
            verify(!reader.showChrome)
            verify(!reader.model.menuOpen)
            compare(findChild(reader.sheetItem, "sheetTitle").text, "Transcript \u2014 Page 3")
            keyClick(Qt.Key_Escape)
            verify(!reader.sheetOpen)
            verify(reader.showChrome)
        }

        function test_emptySheets_data() {
            return [
                { tag: "transcript", component: transcriptComponent, props: { page: 7 },
                  title: "Transcript \u2014 Page 7", message: "No transcript available for this page." },
                { tag: "commentary", component: commentaryComponent, props: { page: 7 },
                  title: "Author Commentary \u2014 Page 7", message: "No author commentary for this page." },
                { tag: "comments", component: commentsComponent,
                  props: { heading: "Reader comments", page: 7 },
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

        function test_longSheetTitleKeepsItsPageNumber() {
            // The narrowest phone: the title shrinks rather than losing "Page 24".
            const sheet = createTemporaryObject(commentaryComponent, top, { page: 24, width: 390 })
            const title = findChild(sheet, "sheetTitle")
            compare(title.text, "Author Commentary \u2014 Page 24")
            // The whole text, at the size it is drawn, fits the space it has.
            verify(title.implicitWidth * title.fontInfo.pixelSize / title.font.pixelSize <= title.width,
                   title.implicitWidth + " at " + title.fontInfo.pixelSize + " in " + title.width)
        }

        function test_headerSymbolsAreTheNamedOnes_data() {
            return [
                { tag: "chapter chevron", symbol: "chevron.down.circle", inner: true },
                { tag: "menu button", symbol: "ellipsis.circle", inner: true },
                { tag: "commentary entry", symbol: "quote.bubble", inner: true },
                { tag: "comments entry", symbol: "bubble.left.and.bubble.right", inner: false }
            ]
        }
        function test_headerSymbolsAreTheNamedOnes(data) {
            // Drawn as an outline with an icon inside where the font has no single icon for the symbol.
            const icon = createTemporaryObject(symbolComponent, top, { symbol: data.symbol })
            compare(findChild(icon, "symbolInner").visible, data.inner)
            verify(icon.text !== Symbols.glyph("no.such.symbol"))
            if (data.inner)
                verify(findChild(icon, "symbolInner").text !== icon.text)
        }

        function test_sheetRows() {
            const transcript = createTemporaryObject(transcriptComponent, top, {
                transcript: listOf([{ kind: "caption", characterClass: "", speaker: "", text: "Later." },
                                  { kind: "caption", characterClass: "", speaker: "", text: "Later." },
                                  { kind: "dialogue", characterClass: "nobody-at-all", speaker: "X", text: "Hi" }]),
                page: 2 })
            let rows = 0
            for (let i = 0; i < transcript.column.children.length; ++i)
                if (transcript.column.children[i].objectName === "transcriptRow") ++rows
            compare(rows, 3)
            compare(findChild(transcript, "speaker").color, Theme.readable(Theme.characterColor("nobody-at-all", Theme.isDark)))

            const commentary = createTemporaryObject(commentaryComponent, top, {
                commentary: listOf([{ hasAuthor: true, author: "MARISEL", text: "a" }]), page: 2 })
            compare(findChild(commentary, "authorName").color, Theme.mariselText)
            verify(commentary.voiceColor("Teodric") === Theme.teodricText)
            verify(commentary.voiceColor("someone") === Theme.teodricText)

            const comments = createTemporaryObject(commentsComponent, top, {
                heading: "H", page: 2,
                comments: listOf([{ author: "a", date: "", body: "b", isVOK: true, isReply: true }]) })
            const card = findChild(comments, "commentCard")
            compare(card.indent, 24)
            verify(findChild(comments, "vokBadge").visible)
            verify(!findChild(comments, "commentDate").visible)
        }

        function test_chapterSearch() {
            const reader = makeReader("12", 3)
            mouseClick(findChild(reader, "chapterLabel"))
            compare(reader.model.sheet, ReaderViewModel.Chapters)
            const sheet = reader.sheetItem
            verify(sheet)
            verify(findChild(sheet, "quickJumpHeader").visible)
            reader.model.chapterSearchQuery = "  quiet"
            verify(!findChild(sheet, "quickJumpHeader").visible)
            compare(reader.model.quickJumpEntries.count, 0)
            verify(reader.model.sheetChapters.count >= 1)
            compare(reader.model.sheetChapters.get(0).chapter, "1")
            reader.model.chapterSearchQuery = "no chapter has this"
            compare(findChild(sheet, "allChaptersHeader").text, "All Chapters (0)")
            verify(!findChild(sheet, "chapterRow"))

            // An entry opens its chapter and closes the sheet.
            reader.model.chapterSearchQuery = ""
            waitForRendering(sheet)
            const first = findChild(sheet, "quickJump")
            compare(first.title, "First Chapter (1. Quiet Mornings)")
            mouseClick(first)
            compare(reader.model.sheet, ReaderViewModel.NoSheet)
            compare(reader.model.currentChapterID, "1")
            compare(reader.model.currentPage, 1)
        }

        function failureCard(reader) { return findChild(reader.pageView, "failureCard") }
        // Every form of a page's picture: PNG and JPEG, in both resolutions.
        function imagePaths(chapter, page) {
            const plain = sampleSite.pageImagePath(chapter, page, false)
            return [".png", ".jpg", "@2x.png", "@2x.jpg"].map(ext => plain.replace(/\.(png|jpg)$/, ext))
        }

        function test_retryIsReachable() {
            for (const path of imagePaths("6", 4))
                sampleSite.fail(path, 500)
            const reader = makeReader("6", 4)
            const image = sampleSite.pageImagePath("6", 4, reader.model.retina)
            const card = failureCard(reader)
            tryVerify(() => card.visible, 5000)
            const before = sampleSite.requests(image)
            sampleSite.reset()
            // By the mouse: the click reaches the button, not the page's tap zones.
            const retry = findChild(card, "retryButton")
            mouseClick(retry)
            tryCompare(reader.pageView.panel, "look", "image", 5000)
            verify(!card.visible)
            compare(sampleSite.requests(image), 1)
            verify(reader.model.showChrome)

            // By the keyboard: Tab reaches it, Return presses it. (Page 9 is beyond what was read ahead.)
            for (const path of imagePaths("6", 9))
                sampleSite.fail(path, 500)
            reader.model.currentPage = 9
            tryVerify(() => card.visible, 5000)
            sampleSite.reset()
            keyClick(Qt.Key_Tab)
            verify(retry.activeFocus)
            keyClick(Qt.Key_Return)
            tryCompare(reader.pageView.panel, "look", "image", 5000)
        }

        function test_failureSaysWhy_data() {
            return [
                { tag: "offline", fault: "offline", title: "You're offline \u2014 this page isn't downloaded" },
                { tag: "not found", fault: 404, title: "Page 4 doesn't exist on the site" },
                { tag: "server error", fault: 500, title: "The site failed to send page 4", detail: "HTTP 500" },
                { tag: "oversized", fault: "oversize", title: "Page 4 is too large to show" }
            ]
        }
        function test_failureSaysWhy(data) {
            for (const path of imagePaths("7", 4)) {
                if (data.fault === "oversize") sampleSite.oversize(path, 41000000)
                else if (data.fault !== "offline") sampleSite.fail(path, data.fault)
            }
            if (data.fault === "offline")
                sampleSite.goOffline()
            const reader = makeReader("7", 4)
            const card = failureCard(reader)
            tryVerify(() => card.visible, 5000)
            compare(findChild(card, "failureText").text, data.title)
            const detail = findChild(card, "failureDetail")
            verify(detail.text.length > 0)
            if (data.detail)
                verify(detail.text.indexOf(data.detail) >= 0, detail.text)
            verify(findChild(card, "retryButton").visible)
            sampleSite.reset()
        }

        function test_caughtUpAtTheChaptersEnd() {
            // Chapter 120 has 22 of its 36 pages out.
            const reader = makeReader("120", 21)
            keyClick(Qt.Key_End)
            compare(reader.model.currentPage, 22)
            tryVerify(() => !reader.model.isLoadingMeta, 5000)
            keyClick(Qt.Key_Right)
            const card = findChild(reader, "caughtUpCard")
            verify(card.visible)
            verify(!reader.pageView.visible)
            compare(reader.model.currentPage, 22)
            compare(findChild(card, "caughtUpTitle").text, "You're caught up")
            compare(findChild(card, "caughtUpSummary").text, "22 of 36 pages are out \u00b7 14 pages still to come")
            tryCompare(findChild(card, "caughtUpStatus"), "text", "No new pages yet.", 5000)
            verify(!findChild(card, "nextChapterButton").visible)
            verify(!failureCard(reader).visible)

            // A page published meanwhile: the check finds it and goes there.
            sampleSite.publish("120", 23)
            mouseClick(findChild(card, "checkForPagesButton"))
            tryCompare(reader.model, "currentPage", 23, 5000)
            verify(!card.visible)
            tryCompare(reader.pageView.panel, "look", "image", 5000)
            compare(findChild(reader, "pageText").text, "Page 23 of 36")
            // Left from the card goes back to the page under it.
            keyClick(Qt.Key_Right)
            verify(card.visible)
            keyClick(Qt.Key_Left)
            verify(!card.visible)
            compare(reader.model.currentPage, 23)
        }
    }
}
