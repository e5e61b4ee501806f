import QtQuick
import QtTest
import Inkvale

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
        name: "RootView"
        when: windowShown

        function tabButton(root, name) {
            return findChild(root, "tab-" + name)
        }

        function test_tabsAreIconOnly() {
            const root = createTemporaryObject(rootComponent, top)
            for (const name of ["home", "reader", "archive", "settings", "search"]) {
                const tab = tabButton(root, name)
                verify(tab, name)
                // No title text anywhere in the tab: its only text is the icon glyph.
                let texts = []
                const walk = (item) => {
                    for (let i = 0; i < item.children.length; ++i) {
                        const child = item.children[i]
                        if (child.text !== undefined && child.font !== undefined && child.text.length > 0)
                            texts.push(child.text)
                        walk(child)
                    }
                }
                walk(tab)
                compare(texts.length, 1, name)
                compare(texts[0], Symbols.glyph(tab.modelData.symbol))
            }
        }

        function test_clickSelectsTabs() {
            const root = createTemporaryObject(rootComponent, top)
            compare(root.model.selectedTab, 0)
            mouseClick(tabButton(root, "archive"))
            compare(root.model.selectedTab, 2)
            mouseClick(tabButton(root, "search"))
            compare(root.model.selectedTab, 4)
        }

        function test_readerRebuiltOnlyForANewPosition() {
            const root = createTemporaryObject(rootComponent, top)
            root.model.onOpenReader("12", 9)
            compare(root.model.selectedTab, 1)
            tryVerify(() => root.readerView !== null)
            const first = root.readerView
            compare(first.initialChapter, "12")
            compare(first.initialPage, 9)

            root.model.handleDeepLink("inkvale://reader?chapter=12&page=9")
            compare(root.readerView, first)

            root.model.handleDeepLink("inkvale://reader?chapter=75.5&page=3")
            tryVerify(() => root.readerView !== null && root.readerView !== first)
            compare(root.readerView.initialChapter, "75.5")
            compare(root.readerView.initialPage, 3)
        }

        function test_tabBarHidesWithTheReadersChrome() {
            const root = createTemporaryObject(rootComponent, top)
            const bar = findChild(root, "tabBar")
            verify(bar.visible)
            root.model.onOpenReader("12", 3)
            tryVerify(() => root.readerView !== null)
            root.readerView.model.showChrome = false
            verify(!bar.visible)
            root.readerView.model.showChrome = true
            verify(bar.visible)
            // A sheet over the reader hides the bar as well.
            root.readerView.model.sheet = ReaderViewModel.Transcript
            verify(!bar.visible)
            root.model.selectedTab = 0
            verify(bar.visible)
        }

        function test_screenshotScenesIncludeTheReadersOwn() {
            const root = createTemporaryObject(rootComponent, top)
            const scenes = root.screenshotScenes()
            verify(scenes.indexOf("home") >= 0)
            verify(scenes.some(s => s.startsWith("reader-")), scenes.join(","))
        }

        // The home and archive scenes draw forms a fresh profile never shows; whatever scene comes
        // next finds both screens as they were before.
        function test_screenshotScenesPutBackWhatTheyChange() {
            const root = createTemporaryObject(rootComponent, top)
            const scenes = root.screenshotScenes()
            for (const name of ["home-first-time", "home-returning", "archive-volume3-unread",
                                "archive-no-result", "archive-downloading"])
                verify(scenes.indexOf(name) >= 0, name)

            root.prepareScene("home")
            const resume = findChild(root, "resumeButton")
            const start = findChild(root, "startButton")
            const plainReturning = resume.visible
            for (const [scene, returning] of [["home-returning", true], ["home-first-time", false]]) {
                root.prepareScene(scene)
                compare(root.model.selectedTab, 0, scene)
                compare(resume.visible, returning, scene)
                compare(start.visible, !returning, scene)
            }
            root.prepareScene("settings")
            root.prepareScene("home")
            compare(resume.visible, plainReturning)

            root.prepareScene("archive")
            const archive = findChild(root, "archiveView")
            const list = findChild(archive, "chapterList")
            tryVerify(() => list.itemAtIndex(0) !== null)
            const plainCount = list.count
            const plainState = list.itemAtIndex(0).downloadState
            verify(plainState !== ChapterListModel.Downloading)

            root.prepareScene("archive-volume3-unread")
            compare(root.model.selectedTab, 2)
            compare(archive.viewModel.selectedVolume, 3)
            compare(archive.viewModel.readFilter, "Unread")
            verify(list.count < plainCount)

            root.prepareScene("archive-no-result")
            compare(list.count, 0)
            verify(findChild(archive, "archivePlaceholder").visible)

            root.prepareScene("archive-downloading")
            tryVerify(() => list.itemAtIndex(0) !== null)
            compare(list.itemAtIndex(0).downloadState, ChapterListModel.Downloading)
            compare(list.itemAtIndex(0).downloadPercent, 42)

            root.prepareScene("search")
            root.prepareScene("archive")
            compare(archive.viewModel.selectedVolume, 0)
            compare(archive.viewModel.readFilter, "All")
            compare(archive.viewModel.searchText, "")
            compare(list.count, plainCount)
            tryVerify(() => list.itemAtIndex(0) !== null)
            compare(list.itemAtIndex(0).downloadState, plainState)
        }

        function test_backgroundFollowsThePreset() {
            const root = createTemporaryObject(rootComponent, top)
            Theme.overridePreset = "dracula"
            verify(Theme.isDark)
            compare(root.color, Theme.hex("282A36"))
            Theme.overridePreset = "vosLight"
            verify(!Theme.isDark)
            compare(root.color, Theme.hex("F3F6F7"))
            Theme.overridePreset = "Dracula" // names no preset: the light one
            verify(!Theme.isDark)
            Theme.overridePreset = ""
        }
    }
}
