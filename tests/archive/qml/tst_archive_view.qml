import QtQuick
import QtTest
import Inkvale
import ArchiveTest

Item {
    id: top
    width: 390
    height: 844

    // A window too short for the four rows, so that the list has somewhere to scroll.
    Item {
        id: shortFrame
        width: 390
        height: 420
    }

    Component {
        id: rootComponent
        RootView {
            anchors.fill: parent
            model: RootViewModel {}
        }
    }

    TestCase {
        name: "Archive"
        when: windowShown

        function init() {
            ArchiveFixture.forget()
        }

        // The root screen on its archive tab, with the list built.
        function openArchive(frame) {
            const root = createTemporaryObject(rootComponent, frame || top)
            root.model.selectedTab = 2
            const view = findChild(root, "archiveView")
            verify(view, "archive view")
            const list = findChild(view, "chapterList")
            tryCompare(list, "count", 4)
            waitForRendering(list)
            return { root: root, view: view, list: list }
        }
        function rowOf(list, chapter) {
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row && row.chapterId === chapter)
                    return row
            }
            return null
        }

        // Whatever page was read last, a row opens its chapter at page 1.
        function test_clickOpensTheChapterAtItsFirstPage() {
            ArchiveFixture.visit("12", 5)
            const a = openArchive()
            compare(a.root.model.readerChapter, "12", "the tracker's last page is the reader's start")
            compare(a.root.model.readerPage, 5)
            const row = rowOf(a.list, "12")
            verify(row)
            mouseClick(row)
            compare(a.root.model.selectedTab, 1)
            compare(a.root.model.readerChapter, "12")
            compare(a.root.model.readerPage, 1)
        }

        function test_markReadAndUnreadFromTheRowMenu() {
            ArchiveFixture.visit("2", 5)
            const a = openArchive()
            const row = rowOf(a.list, "2")
            const badge = findChild(row, "badge")
            compare(badge.text, "1/20")
            verify(!findChild(row, "readTick").visible)

            const menu = findChild(a.view, "archiveRowMenu")
            mouseClick(row, row.width / 2, row.height / 2, Qt.RightButton)
            tryCompare(menu, "opened", true)
            compare(menu.itemAt(0).text, "Mark Read")
            compare(menu.itemAt(1).text, "Download")
            mouseClick(menu.itemAt(0))
            tryCompare(menu, "visible", false)
            compare(badge.text, "✓ Read")
            verify(findChild(row, "readTick").visible)
            compare(findChild(row, "chapterIcon").outlineColor, Theme.green)

            // The Menu key opens the same menu for the current row; now it offers the way back.
            a.list.currentIndex = 1
            a.list.forceActiveFocus()
            keyClick(Qt.Key_Menu)
            tryCompare(menu, "opened", true)
            compare(menu.itemAt(0).text, "Mark Unread")
            mouseClick(menu.itemAt(0))
            tryCompare(menu, "visible", false)
            compare(badge.text, "20p")
        }

        // A drag past half the row marks it at once; a short one leaves the action showing.
        function test_swipeMarksRead() {
            ArchiveFixture.visit("3", 2)
            const a = openArchive()
            const row = rowOf(a.list, "3")
            const badge = findChild(row, "badge")
            compare(badge.text, "1/18")
            mouseDrag(row, row.width - 20, row.height / 2, -row.width * 0.3, 0)
            tryCompare(row, "swipeOffset", -row.actionWidth)
            compare(badge.text, "1/18")
            mouseClick(findChild(row, "trailingAction"), 20, row.height / 2)
            compare(badge.text, "✓ Read")
            tryCompare(row, "swipeOffset", 0)
            mouseDrag(row, row.width - 20, row.height / 2, -row.width * 0.9, 0)
            compare(badge.text, "18p")
            compare(a.root.model.selectedTab, 2, "a drag is not a click")
        }

        // A touchpad's sideways two-finger scroll swipes a row as a drag does; a mainly vertical one,
        // even a little slanted, scrolls the list and leaves the rows where they are.
        function test_touchpadScrollSwipes() {
            const a = openArchive(shortFrame)
            verify(a.list.contentHeight > a.list.height, "the list can scroll")
            const first = rowOf(a.list, "1")
            const badge = findChild(first, "badge")
            compare(badge.text, "24p")
            mouseWheel(first, first.width / 2, first.height / 2, -120, 0)
            tryCompare(first, "swipeOffset", -first.actionWidth)
            verify(findChild(first, "trailingAction").visible)
            compare(a.list.contentY, a.list.originY, "a sideways scroll is not the list's")
            mouseClick(findChild(first, "trailingAction"), 20, first.height / 2)
            compare(badge.text, "✓ Read")
            tryCompare(first, "swipeOffset", 0)

            const second = rowOf(a.list, "2")
            mouseWheel(second, second.width / 2, second.height / 2, 20, -120)
            tryVerify(() => a.list.contentY > a.list.originY, 5000, "the list scrolled")
            compare(second.swipeOffset, 0)
            verify(!findChild(second, "leadingAction").visible)
        }

        function test_downAndEnterOpenTheSecondRow() {
            ArchiveFixture.visit("2", 7)
            const a = openArchive()
            a.list.forceActiveFocus()
            compare(a.list.currentIndex, 0)
            keyClick(Qt.Key_Down)
            compare(a.list.currentIndex, 1)
            keyClick(Qt.Key_Return)
            compare(a.root.model.selectedTab, 1)
            compare(a.root.model.readerChapter, "2")
            compare(a.root.model.readerPage, 1)
        }

        // Ctrl+F reaches the field; what is typed narrows the list, Escape brings every row back.
        function test_typingFilters_data() {
            return [
                { tag: "title", text: "lantern", count: 1, first: "3" },
                { tag: "summary", text: "market", count: 1, first: "3" },
                { tag: "chapter number", text: "CH 12", count: 1, first: "12" },
                { tag: "id prefix", text: "1", count: 2, first: "1" },
                { tag: "nothing", text: "zebra", count: 0 }
            ]
        }
        function test_typingFilters(data) {
            const a = openArchive()
            const field = findChild(a.view, "archiveSearch")
            keySequence(StandardKey.Find)
            verify(field.activeFocus)
            for (const c of data.text)
                keyClick(c)
            compare(a.view.viewModel.searchText, data.text)
            compare(a.list.count, data.count)
            compare(findChild(a.view, "archivePlaceholder").visible, data.count === 0)
            if (data.count > 0)
                tryVerify(() => a.list.itemAtIndex(0) && a.list.itemAtIndex(0).chapterId === data.first,
                          1000, "first row " + data.first)
            keyClick(Qt.Key_Escape)
            compare(field.text, "")
            compare(a.list.count, 4)
        }

        // The search tab is the same screen under its own title, with the keyboard in its field.
        function test_searchTabTakesTheKeyboard() {
            const root = createTemporaryObject(rootComponent, top)
            root.model.selectedTab = 4
            const view = findChild(root, "searchView")
            verify(view)
            compare(findChild(view, "archiveTitle").text, "Search Chapters")
            tryVerify(() => findChild(view, "archiveSearch").activeFocus)
        }

        function test_readFilterMenu() {
            const a = openArchive()
            a.view.viewModel.markChapter("3", true)
            const button = findChild(a.view, "readFilterButton")
            const menu = findChild(a.view, "readFilterMenu")
            mouseClick(button)
            tryCompare(menu, "opened", true)
            compare(menu.count, 3)
            compare(menu.itemAt(0).text, "All")
            verify(menu.itemAt(0).checked)
            verify(!menu.itemAt(2).checked)
            mouseClick(menu.itemAt(2))
            tryCompare(menu, "visible", false)
            compare(a.view.viewModel.readFilter, "Read")
            compare(a.list.count, 1)
            mouseClick(button)
            tryCompare(menu, "opened", true)
            verify(menu.itemAt(2).checked)
            verify(!menu.itemAt(0).checked)
            mouseClick(menu.itemAt(1))
            tryCompare(menu, "visible", false)
            compare(a.list.count, 3)
        }

        function test_volumeChipNarrowsTheList() {
            const a = openArchive()
            compare(findChild(a.view, "archiveTitle").text, "Archive (4)")
            mouseClick(findChild(a.view, "volumeChip-1"))
            compare(a.view.viewModel.selectedVolume, 1)
            compare(a.list.count, 4)
            mouseClick(findChild(a.view, "volumeChip-2"))
            compare(a.list.count, 0)
            verify(findChild(a.view, "archivePlaceholder").visible)
        }
    }
}
