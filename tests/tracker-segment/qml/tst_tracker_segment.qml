import QtQuick
import QtTest
import Inkvale
import TrackerSegmentTest

Item {
    id: top
    width: 390
    height: 1400

    Component {
        id: segmentComponent
        TrackerSegmentView {
            width: top.width
        }
    }

    Component {
        id: spyComponent
        SignalSpy { signalName: "openReader" }
    }

    TestCase {
        name: "TrackerSegment"
        when: windowShown

        // Every test starts from a reader who has never read a page, with something else on the
        // clipboard.
        function init() {
            TrackerSegmentFixture.forget()
            TrackerSegmentFixture.setClipboardText("something else")
        }

        function tabTo(item) {
            for (let i = 0; i < 12 && !item.activeFocus; ++i)
                keyClick(Qt.Key_Tab)
            verify(item.activeFocus, "Tab reaches " + item.objectName)
        }

        function test_copyPutsTheCookiesOnTheClipboard_data() {
            return [
                { tag: "click", key: 0, close: "ok" },
                { tag: "Space, closed with Escape", key: Qt.Key_Space, close: "escape" },
                { tag: "Return, closed with Return", key: Qt.Key_Return, close: "return" }
            ]
        }
        function test_copyPutsTheCookiesOnTheClipboard(data) {
            const segment = createTemporaryObject(segmentComponent, top)
            const copy = findChild(segment, "trackerCopyButton")
            const alert = findChild(segment, "trackerCopiedAlert")
            verify(copy && alert)
            verify(!alert.visible)
            const fresh = TrackerSegmentFixture.cookieString()
            verify(fresh.indexOf("VOSPagesRead=0") >= 0, fresh)
            compare(TrackerSegmentFixture.clipboardText(), "something else")

            if (data.key) {
                tabTo(copy)
                keyClick(data.key)
            } else {
                mouseClick(copy)
            }
            compare(TrackerSegmentFixture.clipboardText(), fresh)
            compare(segment.viewModel.showCopiedAlert, true)
            tryCompare(alert, "opened", true)

            const ok = findChild(alert.contentItem, "trackerCopiedOk")
            if (data.close === "ok") {
                mouseClick(ok)
            } else if (data.close === "escape") {
                keyClick(Qt.Key_Escape)
            } else {
                verify(ok.activeFocus, "OK holds the keyboard")
                keyClick(Qt.Key_Return)
            }
            tryCompare(alert, "visible", false)
            compare(segment.viewModel.showCopiedAlert, false)
        }

        function test_importShowsItsResult_data() {
            return [
                { tag: "success", input: "VOSLastPageViewed=3-2; VOSPagesRead=42", success: true,
                  message: "Successfully imported state (Jumped to 3-2)", inputAfter: "", lastPage: "3-2" },
                { tag: "failure", input: "hello there", success: false,
                  message: "Nothing to import: paste a cookie string, page URL, chapter-page ID or state JSON.",
                  inputAfter: "hello there", lastPage: "1-1" }
            ]
        }
        function test_importShowsItsResult(data) {
            const segment = createTemporaryObject(segmentComponent, top)
            const field = findChild(segment, "trackerImportField")
            const button = findChild(segment, "trackerImportButton")
            const message = findChild(segment, "trackerImportMessage")
            verify(field && button && message)
            verify(!message.visible)

            tabTo(field)
            for (const c of data.input)
                keyClick(c)
            compare(field.text, data.input)
            tabTo(button)
            keyClick(Qt.Key_Space)

            compare(field.text, data.inputAfter)
            verify(message.visible)
            compare(message.text, data.message)
            compare(Qt.colorEqual(message.color, Theme.readable(Theme.green)), data.success)
            if (!data.success)
                verify(Qt.colorEqual(message.color, Theme.readable("#E5484D")), "red: " + message.color)
            compare(TrackerSegmentFixture.lastPageViewed(), data.lastPage)
        }

        // The toggle starts on and the keyboard turns it off.
        function test_markPriorToggle() {
            const segment = createTemporaryObject(segmentComponent, top)
            const toggle = findChild(segment, "trackerMarkPriorToggle")
            verify(toggle.checked)
            tabTo(toggle)
            keyClick(Qt.Key_Space)
            compare(segment.viewModel.markPriorRead, false)
            keyClick(Qt.Key_Return)
            compare(segment.viewModel.markPriorRead, true)
            verify(toggle.checked)
        }

        // A row opens the reader at its chapter, page 1, even when the catalogue does not know the key.
        function test_chapterTimeRowsOpenTheReader() {
            TrackerSegmentFixture.setChapterSeconds("999", 65)
            TrackerSegmentFixture.setChapterSeconds("2", 30)
            TrackerSegmentFixture.setChapterSeconds("3", 0)
            const segment = createTemporaryObject(segmentComponent, top)
            const opened = createTemporaryObject(spyComponent, top, { target: segment })
            verify(!findChild(segment, "trackerNoChapterTimes").visible)
            const first = findChild(segment, "trackerChapterTime0")
            const second = findChild(segment, "trackerChapterTime1")
            verify(first && second)
            verify(!findChild(segment, "trackerChapterTime2"), "no row for a chapter without time")
            compare(first.title, "Chapter 999")
            compare(first.durationText, "1m 5s spent reading")
            compare(second.title, "2. Harbour Lights")

            // The positioners lay the rows out at the next polish.
            tryVerify(() => second.mapToItem(top, 0, 0).y >= first.mapToItem(top, 0, 0).y + first.height)
            verify(second.mapToItem(top, 0, 0).y + second.height <= top.height, "the rows are on screen")
            mouseClick(first)
            compare(opened.count, 1)
            compare(opened.signalArguments[0][0], "999")
            compare(opened.signalArguments[0][1], 1)
            tabTo(second)
            keyClick(Qt.Key_Return)
            compare(opened.count, 2)
            compare(opened.signalArguments[1][0], "2")
            compare(opened.signalArguments[1][1], 1)
        }

        function test_freshRetinaRowReadsTrue() {
            const segment = createTemporaryObject(segmentComponent, top)
            const row = findChild(segment, "trackerRetinaRow")
            compare(row.value, "true")
            verify(findChild(segment, "trackerNoChapterTimes").visible)
        }
    }
}
