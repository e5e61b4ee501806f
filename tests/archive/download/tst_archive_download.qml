import QtQuick
import QtTest
import Inkvale
import ArchiveDownloadTest

Item {
    id: top
    width: 390
    height: 844

    Component {
        id: rootComponent
        RootView {
            anchors.fill: parent
            model: RootViewModel {}
        }
    }

    TestCase {
        name: "ArchiveDownload"
        when: windowShown

        function cleanup() {
            DownloadFixture.reset()
        }

        function rowOf(list, chapter) {
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row && row.chapterId === chapter)
                    return row
            }
            return null
        }
        function role(model, row, which) {
            return model.data(model.index(row.index, 0), which)
        }

        // A click on the control downloads the chapter from the site, showing how far it has got on the
        // way; once downloaded, the control's menu deletes it again.
        function test_downloadThenDeleteFromTheControl() {
            const root = createTemporaryObject(rootComponent, top)
            root.model.selectedTab = 2
            const view = findChild(root, "archiveView")
            const list = findChild(view, "chapterList")
            tryCompare(list, "count", 2)
            const model = view.viewModel.filteredChapters
            tryVerify(() => rowOf(list, "7") !== null, 5000, "the row is built")
            const row = rowOf(list, "7")
            const control = findChild(row, "downloadControl")
            const percent = findChild(row, "downloadPercent")
            const symbol = findChild(row, "downloadSymbol")
            compare(row.downloadState, ChapterListModel.NotDownloaded)
            compare(symbol.symbol, "arrow.down.circle")
            verify(!percent.visible)
            verify(!DownloadFixture.hasStoredPages("7"))

            // Page 10's record comes late; the other pages go on around it, so the download stands at
            // seventeen pages of eighteen meanwhile.
            DownloadFixture.delay("/c7/p10", 3000)
            mouseClick(control)
            tryVerify(() => percent.visible && percent.text === "94%", 20000, "all but one page, on screen")
            compare(role(model, row, ChapterListModel.DownloadStateRole), ChapterListModel.Downloading)
            compare(role(model, row, ChapterListModel.DownloadPercentRole), 94)
            verify(!symbol.visible)
            compare(control.Accessible.name, "Cancel Download")

            tryCompare(row, "downloadState", ChapterListModel.Downloaded, 30000)
            compare(role(model, row, ChapterListModel.DownloadStateRole), ChapterListModel.Downloaded)
            compare(role(model, row, ChapterListModel.DownloadPercentRole), 0)
            verify(!percent.visible)
            verify(symbol.visible)
            compare(symbol.symbol, "arrow.down.circle.fill")
            compare(symbol.color, Theme.teodricText)
            verify(DownloadFixture.isDownloaded("7"))
            verify(DownloadFixture.hasStoredPages("7"))
            compare(rowOf(list, "1").downloadState, ChapterListModel.NotDownloaded, "only the one clicked")

            // Downloaded, the control offers only the delete.
            const menu = findChild(view, "deleteDownloadMenu")
            mouseClick(control)
            tryCompare(menu, "opened", true)
            compare(menu.count, 1)
            compare(menu.itemAt(0).text, "Delete Downloaded Chapter")
            verify(DownloadFixture.isDownloaded("7"), "opening the menu deletes nothing")
            mouseClick(menu.itemAt(0))
            tryCompare(menu, "visible", false)
            tryCompare(row, "downloadState", ChapterListModel.NotDownloaded)
            compare(role(model, row, ChapterListModel.DownloadStateRole), ChapterListModel.NotDownloaded)
            compare(symbol.symbol, "arrow.down.circle")
            compare(symbol.color, Theme.secondaryText)
            verify(!DownloadFixture.isDownloaded("7"))
            tryVerify(() => !DownloadFixture.hasStoredPages("7"), 10000, "the pages leave the disk")
        }

        // A download cut off after seventeen of chapter 1's twenty-four pages leaves the row saying so,
        // with a button that fetches the other seven (the row's menu offers the same); once they are in,
        // the chapter is downloaded.
        function test_fetchMissingFromTheRow_data() {
            return [{tag: "button", menu: false}, {tag: "menu", menu: true}]
        }
        function test_fetchMissingFromTheRow(data) {
            const root = createTemporaryObject(rootComponent, top)
            root.model.selectedTab = 2
            const view = findChild(root, "archiveView")
            const list = findChild(view, "chapterList")
            tryVerify(() => rowOf(list, "1") !== null, 5000, "the row is built")
            const row = rowOf(list, "1")
            const line = findChild(row, "offlineLine")
            const button = findChild(row, "fetchMissingButton")
            verify(!line.visible, "nothing of the chapter is offline yet")

            for (let page = 18; page <= 24; ++page)
                DownloadFixture.fail("/c1/p" + page, 500)
            mouseClick(findChild(row, "downloadControl"))
            tryVerify(() => line.visible, 30000, "the count of what came")
            compare(findChild(row, "offlineText").text, "17 of 24 pages offline")
            compare(button.text, "Fetch 7 missing")
            compare(row.downloadState, ChapterListModel.NotDownloaded)

            DownloadFixture.reset()
            if (data.menu) {
                const menu = findChild(view, "archiveRowMenu")
                mouseClick(row, row.width / 2, row.height / 2, Qt.RightButton)
                tryVerify(() => menu.opened, 2000, "the row's menu opens")
                // In place of "Download": the rest of the chapter, not all of it again.
                const item = menu.itemAt(1)
                compare(item.text, "Fetch 7 missing")
                mouseClick(item)
            } else {
                mouseClick(button)
            }
            tryCompare(row, "downloadState", ChapterListModel.Downloaded, 30000)
            verify(!line.visible)
            verify(DownloadFixture.isDownloaded("1"))
            // The next row starts from nothing offline again.
            view.viewModel.deleteDownload("1")
            tryVerify(() => !DownloadFixture.hasStoredPages("1"), 5000, "the chapter is deleted")
            tryVerify(() => !line.visible, 5000, "the row says nothing is offline")
        }
    }
}
