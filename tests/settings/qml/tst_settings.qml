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
        name: "Settings"
        when: windowShown

        // The root screen with its settings tab chosen and drawn.
        function openSettings() {
            const root = createTemporaryObject(rootComponent, top)
            root.model.selectedTab = 3
            const view = findChild(root, "settingsView")
            verify(view, "the settings tab is built")
            tryVerify(() => view.visible && view.width > 0)
            return { root: root, view: view, model: view.viewModel }
        }

        function test_titleFollowsTheSegment() {
            const s = openSettings()
            const title = findChild(s.view, "settingsTitle")
            compare(title.text, "Settings")
            verify(findChild(s.view, "offlineCard").visible)
            mouseClick(findChild(s.view, "section-1"))
            compare(title.text, "Reading Tracker")
            verify(!findChild(s.view, "offlineCard").visible)
            verify(findChild(s.view, "trackerSegment").visible)
            mouseClick(findChild(s.view, "section-0"))
            compare(title.text, "Settings")
        }

        // Chapter 1 was stored as downloaded: the delete button is there, Escape backs out of its
        // alert, and confirming forgets every download, after which the button is gone.
        function test_deleteAllDownloads() {
            const s = openSettings()
            const button = findChild(s.view, "deleteAllDownloadsButton")
            verify(button.visible, "a download offers the delete button")
            compare(findChild(s.view, "offlineSummary").text, "1 of 3 available offline")
            const alert = findChild(s.view, "deleteDownloadsAlert")
            mouseClick(button)
            tryVerify(() => alert.opened)
            compare(s.model.showDeleteAllDownloadsConfirm, true)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !alert.visible)
            compare(s.model.showDeleteAllDownloadsConfirm, false)
            verify(button.visible, "cancelling keeps the downloads")

            mouseClick(button)
            tryVerify(() => alert.opened)
            const confirm = findChild(alert.contentItem, "alertConfirm")
            compare(confirm.text, "Delete All")
            mouseClick(confirm)
            tryVerify(() => !alert.visible)
            verify(!button.visible, "no downloads, no delete button")
            compare(findChild(s.view, "offlineSummary").text, "0 of 3 available offline")
        }

        function test_bulkProgressWithNothingToFetch() {
            const s = openSettings()
            const bar = findChild(s.view, "bulkProgressBar")
            verify(!findChild(s.view, "bulkProgress").visible)
            s.model.previewBulkDownload(0, 0)
            verify(findChild(s.view, "bulkProgress").visible)
            verify(!findChild(s.view, "downloadAllButton").visible)
            compare(findChild(s.view, "bulkProgressText").text, "0/0")
            const fill = findChild(s.view, "bulkProgressFill")
            verify(isFinite(bar.value) && isFinite(fill.width), "the bar divides by 1, not 0")
            compare(fill.width, 0)
            s.model.previewBulkDownload(-1, 0)
            verify(findChild(s.view, "downloadAllButton").visible)
        }

        function test_noLastSyncedRowBeforeASync() {
            const s = openSettings()
            compare(s.model.hasLastSynced, false)
            verify(!findChild(s.view, "lastSyncedRow").visible)
            verify(findChild(s.view, "syncNowButton").visible)
        }

        // The picker stores the preset with the tracker, and the root screen behind every tab takes the
        // new colour at once.
        function test_themeRecoloursEveryTab() {
            const s = openSettings()
            const picker = findChild(s.view, "themePicker")
            compare(picker.displayText, "\u2600 VOS Light")
            // As text: a colour read from a property keeps following it.
            const background = "" + s.root.color
            picker.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Down)
            compare(ReaderTracker.themePresetRaw, "vosDark")
            compare(picker.displayText, "\uD83C\uDF19 VOS Dark")
            verify(!Qt.colorEqual(Theme.backgroundColor, background))
            verify(Qt.colorEqual(s.root.color, Theme.backgroundColor))
            ReaderTracker.themePresetRaw = "vosLight"
            verify(Qt.colorEqual(s.root.color, background))
        }

        // Each scene of the tab draws its own state and the next scene finds the plain tab again.
        function test_screenshotScenes() {
            const s = openSettings()
            const scenes = s.root.screenshotScenes()
            for (const name of ["settings", "settings-tracker", "settings-reset-alert",
                                "settings-delete-downloads-alert"])
                verify(scenes.indexOf(name) >= 0, name)
            s.root.prepareScene("settings-reset-alert")
            compare(s.root.model.selectedTab, 3)
            tryVerify(() => findChild(s.view, "resetAlert").opened)
            s.root.prepareScene("settings-tracker")
            tryVerify(() => !findChild(s.view, "resetAlert").visible)
            compare(s.model.showResetConfirm, false)
            compare(s.model.selectedSection, 1)
            s.root.prepareScene("settings-delete-downloads-alert")
            compare(s.model.selectedSection, 0)
            tryVerify(() => findChild(s.view, "deleteDownloadsAlert").opened)
            s.root.prepareScene("home")
            compare(s.root.model.selectedTab, 0)
            tryVerify(() => !findChild(s.view, "deleteDownloadsAlert").visible)
            compare(s.model.showDeleteAllDownloadsConfirm, false)
        }
    }
}
