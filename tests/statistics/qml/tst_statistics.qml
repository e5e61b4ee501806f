import QtQuick
import QtTest
import Inkvale
import StatisticsTest

Item {
    id: top
    width: 900
    height: 900

    Component {
        id: viewComponent
        StatisticsView { anchors.fill: parent }
    }
    Component {
        id: rootComponent
        RootView {
            anchors.fill: parent
            model: RootViewModel {}
        }
    }

    TestCase {
        name: "Statistics"
        when: windowShown

        // 30 days, oldest first: minutes grow with the day, every fourth day is a gap, pages by a
        // different rule so the two charts cannot be mixed up.
        function days() {
            const rows = []
            for (let i = 0; i < 30; ++i)
                rows.push(i % 4 === 3 ? [0, 0] : [(i + 1) * 60, (i * 7) % 11 + 1])
            return rows
        }

        function openOver(rows) {
            StatisticsFixture.fill(rows)
            const view = createTemporaryObject(viewComponent, top)
            tryVerify(() => view.ready, 5000, "the figures arrive")
            // The figures lay the screen out once more (texts take their sizes, the charts move
            // down): a pointer placed before that lands where the chart no longer is.
            waitForRendering(view)
            return view
        }

        function test_barsFollowTheData_data() {
            return [
                { tag: "time", chart: "timeChart", column: 0 },
                { tag: "pages", chart: "pagesChart", column: 1 }
            ]
        }
        function test_barsFollowTheData(data) {
            const rows = days()
            const view = openOver(rows)
            const chart = findChild(view, data.chart)
            const plot = findChild(chart, "plot")
            const largest = Math.max(...rows.map(r => r[data.column]))
            let bars = 0
            for (let i = 0; i < 30; ++i) {
                const bar = findChild(chart, "bar-" + i)
                verify(bar, "bar " + i)
                ++bars
                compare(bar.height > 0, rows[i][data.column] > 0, "bar " + i + " drawn only with data")
                if (rows[i][data.column] > 0)
                    fuzzyCompare(bar.height, Math.max(2, rows[i][data.column] / largest * plot.height), 0.5)
            }
            compare(bars, 30)
            verify(!findChild(chart, "bar-30"))
            // Left to right, oldest to today.
            verify(findChild(chart, "barSlot-29").x > findChild(chart, "barSlot-0").x)
        }

        function test_tooltipShowsTheDay_data() {
            return [
                { tag: "hover", index: 28 },
                { tag: "hover, a day with nothing read", index: 27 },
                { tag: "tap", index: 4, tap: true }
            ]
        }
        function test_tooltipShowsTheDay(data) {
            const rows = days()
            const view = openOver(rows)
            const chart = findChild(view, "timeChart")
            const tooltip = findChild(chart, "tooltip")
            verify(!tooltip.visible)
            const slot = findChild(chart, "barSlot-" + data.index)
            if (data.tap)
                mouseClick(slot, slot.width / 2, slot.height - 2)
            else
                mouseMove(slot, slot.width / 2, slot.height - 2)
            tryVerify(() => tooltip.visible)
            const row = view.viewModel.days.get(data.index)
            const minutes = rows[data.index][0] / 60
            const pages = rows[data.index][1]
            verify(tooltip.text.includes(row.label + " " + row.date.substring(0, 4)), tooltip.text)
            verify(tooltip.text.includes(minutes > 0 ? minutes + " min" : "no reading"), tooltip.text)
            verify(tooltip.text.includes(pages + (pages === 1 ? " page" : " pages")), tooltip.text)
            compare(tooltip.Accessible.name, tooltip.text)
            mouseMove(view, 5, 5)
            tryVerify(() => !tooltip.visible || data.tap)
        }

        function test_descriptionListsTheFigures() {
            const rows = days()
            const view = openOver(rows)
            const time = findChild(view, "timeChart")
            const pages = findChild(view, "pagesChart")
            compare(time.Accessible.role, Accessible.Chart)
            for (let i = 0; i < 30; ++i) {
                const row = view.viewModel.days.get(i)
                const minutes = rows[i][0] / 60
                verify(time.Accessible.description.includes(row.label + " " + (minutes > 0 ? minutes + " min" : "no reading")),
                       row.label + " in " + time.Accessible.description)
                verify(pages.Accessible.description.includes(row.label + " " + rows[i][1] + (rows[i][1] === 1 ? " page" : " pages")),
                       row.label + " in " + pages.Accessible.description)
            }
            verify(findChild(view, "calendar").Accessible.description.includes("Current run"))
        }

        // The catch-up card stays hidden while fewer than 20 pages have been timed.
        function test_catchUpNeedsTwentyTimedPages() {
            let view = openOver([[600, 19]])
            verify(!findChild(view, "catchUpCard").visible)
            view.destroy()
            view = openOver([[600, 20]])
            verify(findChild(view, "catchUpCard").visible)
            verify(findChild(view, "paceText").text.includes("30 s a page"))
        }

        function test_escapeCloses() {
            const view = openOver(days())
            let closed = 0
            view.closed.connect(() => ++closed)
            view.forceActiveFocus()
            keyClick(Qt.Key_Escape)
            compare(closed, 1)
        }

        // Both ways in open the same page over the tabs, and Esc takes it away again.
        function test_reachedFromHomeAndTrackerSegment_data() {
            return [{ tag: "home's archive card" }, { tag: "tracker segment", tracker: true }]
        }
        function test_reachedFromHomeAndTrackerSegment(data) {
            StatisticsFixture.fill(days())
            const root = createTemporaryObject(rootComponent, top)
            let button
            if (data.tracker) {
                root.model.selectedTab = 3
                tryVerify(() => findChild(root, "settingsView") !== null)
                findChild(root, "settingsView").viewModel.selectedSection = 1
                button = findChild(root, "statisticsButton")
            } else {
                button = findChild(root, "statisticsLink")
            }
            tryVerify(() => button.visible)
            verify(!root.statisticsOpen)
            mouseClick(button)
            verify(root.statisticsOpen)
            const view = findChild(root, "statisticsView")
            verify(view)
            compare(view.preview, false)
            tryVerify(() => view.ready)
            keyClick(Qt.Key_Escape)
            verify(!root.statisticsOpen)
        }

        // A chapter's bar opens the reader at its first unread page and closes the page.
        function test_chapterBarOpensTheReader() {
            StatisticsFixture.fill(days(), { "1": 900 }, ["1-1", "1-2"])
            const root = createTemporaryObject(rootComponent, top)
            root.openStatistics()
            const view = findChild(root, "statisticsView")
            tryVerify(() => view.ready && findChild(view, "chapterBar-0") !== null)
            verify(!findChild(view, "chapterBar-1"))
            mouseClick(findChild(view, "chapterBar-0"))
            verify(!root.statisticsOpen)
            compare(root.model.selectedTab, 1)
            compare(root.model.readerChapter, "1")
            compare(root.model.readerPage, 3)
        }

        // The screenshot scene draws a generated year and leaves nothing behind for the next scene.
        function test_screenshotScene() {
            StatisticsFixture.fill([[60, 1]])
            const root = createTemporaryObject(rootComponent, top)
            verify(root.screenshotScenes().indexOf("statistics") >= 0)
            root.prepareScene("statistics")
            verify(root.statisticsOpen)
            const view = findChild(root, "statisticsView")
            compare(view.preview, true)
            tryVerify(() => root.sceneReady())
            verify(view.viewModel.longestRun > 1)
            verify(findChild(view, "catchUpCard").visible)
            root.prepareScene("home")
            verify(!root.statisticsOpen)
            compare(root.statisticsPreview, false)
        }
    }
}
