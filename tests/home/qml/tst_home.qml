import QtQuick
import QtTest
import Inkvale
import HomeTest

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
        name: "Home"
        when: windowShown

        // Every test starts from a reader who has never read a page: last page 1-1.
        function init() {
            top.width = 390
            top.height = 844
            HomeFixture.forget()
        }

        function tabTo(button) {
            for (let i = 0; i < 10 && !button.activeFocus; ++i)
                keyClick(Qt.Key_Tab)
            verify(button.activeFocus, "Tab reaches " + button.objectName)
        }

        // The root is built before the reading state changes, so it holds chapter 1, page 1 until a
        // button asks for something else, and the banner has to follow the tracker live.
        function test_buttonsOpenTheReader_data() {
            return [
                { tag: "first time, click", button: "startButton", key: 0, chapter: "1", page: 1 },
                { tag: "first time with a last page stored, Space", lastPage: "75-10", button: "startButton",
                  key: Qt.Key_Space, chapter: "1", page: 1 },
                { tag: "returning, click", visit: ["75", 10], button: "resumeButton", key: 0, chapter: "75", page: 10 },
                { tag: "returning, Return", visit: ["75", 10], button: "resumeButton", key: Qt.Key_Return,
                  chapter: "75", page: 10 },
                { tag: "returning, Enter", visit: ["75", 10], button: "resumeButton", key: Qt.Key_Enter,
                  chapter: "75", page: 10 },
                { tag: "returning, Space", visit: ["75", 10], button: "resumeButton", key: Qt.Key_Space,
                  chapter: "75", page: 10 },
                { tag: "newest, click", button: "newestButton", key: 0, chapter: "80", page: 1 },
                { tag: "newest, Return", visit: ["75", 10], button: "newestButton", key: Qt.Key_Return,
                  chapter: "80", page: 1 },
                { tag: "furthest read, click", visit: ["75", 20], lastPage: "1-3", button: "furthestButton",
                  key: 0, chapter: "75", page: 20 },
                { tag: "furthest read, Enter", visit: ["75", 20], lastPage: "1-3", button: "furthestButton",
                  key: Qt.Key_Enter, chapter: "75", page: 20 }
            ]
        }
        function test_buttonsOpenTheReader(data) {
            const root = createTemporaryObject(rootComponent, top)
            compare(root.model.selectedTab, 0)
            if (data.visit)
                HomeFixture.visit(data.visit[0], data.visit[1])
            if (data.lastPage)
                HomeFixture.setLastPage(data.lastPage)
            const button = findChild(root, data.button)
            verify(button && button.visible, data.button)
            if (data.key) {
                tabTo(button)
                keyClick(data.key)
            } else {
                mouseClick(button)
            }
            compare(root.model.selectedTab, 1)
            compare(root.model.readerChapter, data.chapter)
            compare(root.model.readerPage, data.page)
        }

        // The furthest page read stands beside the resume position only while the two differ.
        function test_furthestReadFollowsThePosition() {
            const root = createTemporaryObject(rootComponent, top)
            const furthest = findChild(root, "furthestButton")
            HomeFixture.visit("75", 20)
            verify(!furthest.visible)
            HomeFixture.setLastPage("1-3")
            verify(furthest.visible)
            compare(furthest.text, "Furthest read: Ch. 75 \u2022 p.20")
            HomeFixture.visit("75", 20)
            verify(!furthest.visible)
        }

        // Another device moved the place back: the notice offers the way back, by keyboard and mouse,
        // and goes once answered.
        function test_placeNotice_data() {
            return [
                { tag: "Return by keyboard", button: "placeReturn", key: Qt.Key_Return, opens: true },
                { tag: "Return by mouse", button: "placeReturn", key: 0, opens: true },
                { tag: "dismissed by keyboard", button: "placeDismiss", key: Qt.Key_Space, opens: false },
                { tag: "dismissed by mouse", button: "placeDismiss", key: 0, opens: false }
            ]
        }
        function test_placeNotice(data) {
            const root = createTemporaryObject(rootComponent, top)
            const notice = findChild(root, "placeNotice")
            HomeFixture.visit("75", 20)
            verify(!notice.visible)
            HomeFixture.mergeFromAnotherDevice("1-3")
            verify(notice.visible)
            compare(findChild(root, "placeNoticeText").text, "Your place moved back to 1-3 by another device")
            const button = findChild(root, data.button)
            if (data.button === "placeReturn")
                compare(button.text, "Return to 75-20")
            if (data.key) {
                tabTo(button)
                keyClick(data.key)
            } else {
                mouseClick(button)
            }
            verify(!notice.visible)
            compare(root.model.selectedTab, data.opens ? 1 : 0)
            if (data.opens) {
                compare(root.model.readerChapter, "75")
                compare(root.model.readerPage, 20)
            }
        }

        // Reading the first page turns the banner while its button holds the keyboard: the focus moves
        // to the button that took its place, and Return there resumes.
        function test_keyboardFocusFollowsTheBanner() {
            const root = createTemporaryObject(rootComponent, top)
            const start = findChild(root, "startButton")
            const resume = findChild(root, "resumeButton")
            tabTo(start)
            HomeFixture.visit("75", 10)
            verify(resume.activeFocus)
            verify(resume.visualFocus)
            keyClick(Qt.Key_Return)
            compare(root.model.readerChapter, "75")
            compare(root.model.readerPage, 10)
        }

        // On a small window the newest card starts below the fold; Tab brings it into view.
        function test_tabScrollsTheCardIntoView() {
            top.width = 320
            top.height = 420
            HomeFixture.visit("75", 10)
            const root = createTemporaryObject(rootComponent, top)
            const scroll = findChild(root, "homeScroll")
            const card = findChild(root, "newestCard")
            tryVerify(() => scroll.contentHeight > scroll.height)
            const bottom = card.mapToItem(scroll.contentItem, 0, card.height).y
            verify(bottom > scroll.height, "card bottom " + bottom + " below the fold")
            tabTo(findChild(root, "newestButton"))
            verify(bottom <= scroll.contentY + scroll.height, "card bottom " + bottom + " in view")
        }

        function test_bannerTurnsWithTheFirstVisit() {
            const root = createTemporaryObject(rootComponent, top)
            const start = findChild(root, "startButton")
            const resume = findChild(root, "resumeButton")
            verify(start.visible)
            verify(!resume.visible)
            compare(findChild(root, "archiveSummary").text, "0 of 84 pages (0%)")
            compare(findChild(root, "completedText").text, "0/3 read")

            HomeFixture.visit("75", 10)
            verify(!start.visible)
            verify(resume.visible)
            compare(findChild(root, "bannerPageText").text, "Page 10 of 40")
            compare(findChild(root, "bannerTitle").text, "Harbour Lights")
            compare(findChild(findChild(root, "bannerProgress"), "fill").width,
                    findChild(root, "bannerProgress").width / 4)
            compare(resume.Accessible.name, "Resume Reading")
            compare(resume.Accessible.description, "Ch. 75 \u2022 p.10")
            compare(findChild(root, "archiveSummary").text, "1 of 84 pages (1%)")
        }

        // A wide window keeps the cards to a readable width, centred; a phone gives them its width.
        function test_cardWidth_data() {
            return [
                { tag: "phone", width: 390, cardWidth: 358 },
                { tag: "desktop", width: 1280, cardWidth: 640 }
            ]
        }
        function test_cardWidth(data) {
            top.width = data.width
            const root = createTemporaryObject(rootComponent, top)
            for (const name of ["resumeBanner", "newestCard", "archiveCard"]) {
                const card = findChild(root, name)
                compare(card.width, data.cardWidth, name)
                const left = card.mapToItem(root, 0, 0).x
                compare(left, (data.width - data.cardWidth) / 2, name)
            }
        }
    }
}
