pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import QtQuick.Dialogs as Dialogs
import Inkvale

// The settings tab: a segmented control between the settings cards and the reading tracker's segment.
// Every control hands its choice to the model, which writes it through to the service that keeps it.
Item {
    id: view
    objectName: "settingsView"

    SettingsViewModel { id: settingsModel }
    readonly property SettingsViewModel viewModel: settingsModel
    /// The reader is the root screen's to open.
    signal openReader(string chapter, real page)
    /// So is the statistics page.
    signal openStatistics()

    readonly property color red: "#E5484D"

    // Screenshots of states a fresh profile never shows; any other scene, the empty name included,
    // goes back to the plain first segment with no alert up.
    function screenshotScenes() { return ["tracker", "reset-alert", "delete-downloads-alert", "sign-in"] }
    function prepareScene(name) {
        settingsModel.selectedSection = name === "tracker" ? 1 : 0
        settingsModel.showResetConfirm = name === "reset-alert"
        settingsModel.showDeleteAllDownloadsConfirm = name === "delete-downloads-alert"
        if (name === "sign-in")
            accountDialog.open()
        else
            accountDialog.close()
        scroller.contentY = 0
    }

    // The size is measured again each time the tab comes into view.
    onVisibleChanged: if (visible) settingsModel.refreshCacheSize()

    // Keeps whatever the keyboard moved to on screen.
    readonly property Item focusItem: Window.activeFocusItem
    onFocusItemChanged: {
        const item = focusItem
        let inside = item
        while (inside && inside !== content)
            inside = inside.parent
        if (!item || !inside)
            return
        const top = item.mapToItem(content, 0, 0).y + content.y
        const bottom = top + item.height
        if (top < scroller.contentY + Theme.spacing)
            scroller.contentY = Math.max(0, top - Theme.spacing)
        else if (bottom > scroller.contentY + scroller.height - Theme.spacing)
            scroller.contentY = Math.max(0, Math.min(scroller.contentHeight - scroller.height,
                                                     bottom - scroller.height + Theme.spacing))
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundColor
    }

    Column {
        id: header
        x: Math.round((view.width - width) / 2)
        y: Theme.spacing
        width: Math.min(view.width - 2 * Theme.spacing, 640)
        spacing: 12

        Text {
            objectName: "settingsTitle"
            text: settingsModel.title
            font.pixelSize: 34
            font.weight: Font.Bold
            color: Theme.primaryText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        // The segmented control: two equal halves in a capsule, the chosen one raised.
        Rectangle {
            objectName: "sectionPicker"
            width: parent.width
            height: 36
            radius: 9
            color: Theme.material
            border.color: Qt.rgba(1, 1, 1, 0.18)
            Accessible.role: Accessible.PageTabList
            Accessible.name: "Section"
            Row {
                anchors.fill: parent
                anchors.margins: 2
                Repeater {
                    model: settingsModel.sectionNames
                    delegate: Basic.Button {
                        id: segment
                        required property string modelData
                        required property int index
                        objectName: "section-" + index
                        readonly property bool chosen: settingsModel.selectedSection === index
                        width: parent.width / 2
                        height: parent.height
                        flat: true
                        text: modelData
                        font.pixelSize: 13
                        font.weight: chosen ? Font.DemiBold : Font.Normal
                        Accessible.role: Accessible.PageTab
                        Accessible.name: modelData
                        Accessible.selected: chosen
                        Keys.onReturnPressed: event => { segment.clicked(); event.accepted = true }
                        Keys.onEnterPressed: event => { segment.clicked(); event.accepted = true }
                        onClicked: settingsModel.selectedSection = index
                        contentItem: Text {
                            text: segment.text
                            font: segment.font
                            color: Theme.primaryText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        background: Rectangle {
                            radius: 7
                            color: segment.chosen ? (Theme.isDark ? Qt.rgba(1, 1, 1, 0.18) : "white")
                                                  : "transparent"
                            border.color: segment.visualFocus ? Theme.focusRing : "transparent"
                            border.width: segment.visualFocus ? 2 : 0
                        }
                    }
                }
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "settingsScroll"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.topMargin: 4
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: content.implicitHeight + 2 * Theme.spacing
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Basic.ScrollBar.vertical: Basic.ScrollBar { policy: Basic.ScrollBar.AsNeeded }

        Column {
            id: content
            x: Math.round((scroller.width - width) / 2)
            y: Theme.spacing
            width: Math.min(scroller.width - 2 * Theme.spacing, 640)
            spacing: 16

            // Offline downloading.
            SettingsCard {
                objectName: "offlineCard"
                visible: settingsModel.selectedSection === 0
                width: content.width
                symbol: "arrow.down.circle.fill"
                title: "Offline Downloading & Reading"

                RowLayout {
                    width: parent.width
                    spacing: 8
                    Column {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            text: "Downloaded Chapters"
                            font.pixelSize: 15
                            color: Theme.primaryText
                        }
                        Text {
                            objectName: "offlineSummary"
                            text: settingsModel.offlineSummary
                            font.pixelSize: 12
                            color: Theme.secondaryText
                        }
                    }
                    Text {
                        text: settingsModel.cacheSize
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.secondaryText
                    }
                }
                Rectangle { width: parent.width; height: 1; color: Qt.rgba(0.5, 0.5, 0.5, 0.25) }

                // While the whole list downloads: where it is, and how to stop it.
                Column {
                    objectName: "bulkProgress"
                    visible: settingsModel.isDownloadingAll
                    width: parent.width
                    spacing: 8
                    RowLayout {
                        width: parent.width
                        Text {
                            Layout.fillWidth: true
                            text: "Downloading All Chapters..."
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: Theme.primaryText
                        }
                        Text {
                            objectName: "bulkProgressText"
                            text: settingsModel.bulkProgressText
                            font.pixelSize: 12
                            color: Theme.secondaryText
                        }
                    }
                    Rectangle {
                        objectName: "bulkProgressBar"
                        readonly property real value: settingsModel.bulkProgress
                        width: parent.width
                        height: 6
                        radius: 3
                        color: Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, 0.2)
                        Accessible.role: Accessible.ProgressBar
                        Accessible.name: settingsModel.bulkProgressText
                        Rectangle {
                            objectName: "bulkProgressFill"
                            width: parent.width * parent.value
                            height: parent.height
                            radius: 3
                            color: Theme.purple
                        }
                    }
                    SettingsButton {
                        objectName: "cancelBulkButton"
                        washOpacity: 0
                        textSize: 12
                        tint: view.red
                        text: "Cancel Bulk Download"
                        onClicked: settingsModel.stopDownloadingAll()
                    }
                }
                SettingsButton {
                    objectName: "downloadAllButton"
                    visible: !settingsModel.isDownloadingAll
                    width: parent.width
                    symbol: "arrow.down.circle.fill"
                    text: "Download All Chapters for Offline Reading"
                    onClicked: settingsModel.downloadAll()
                }
                // Reads every offline page back and repairs what does not decode.
                Column {
                    objectName: "offlineCheckProgress"
                    visible: settingsModel.isCheckingOffline
                    width: parent.width
                    spacing: 8
                    RowLayout {
                        width: parent.width
                        Text {
                            Layout.fillWidth: true
                            text: "Checking Offline Files..."
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: Theme.primaryText
                        }
                        Text {
                            objectName: "offlineCheckProgressText"
                            text: settingsModel.offlineCheckProgressText
                            font.pixelSize: 12
                            color: Theme.secondaryText
                        }
                    }
                    Rectangle {
                        objectName: "offlineCheckProgressBar"
                        readonly property real value: settingsModel.offlineCheckProgress
                        width: parent.width
                        height: 6
                        radius: 3
                        color: Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, 0.2)
                        Accessible.role: Accessible.ProgressBar
                        Accessible.name: settingsModel.offlineCheckProgressText
                        Rectangle {
                            width: parent.width * parent.value
                            height: parent.height
                            radius: 3
                            color: Theme.purple
                        }
                    }
                    SettingsButton {
                        objectName: "cancelOfflineCheckButton"
                        washOpacity: 0
                        textSize: 12
                        tint: view.red
                        text: "Cancel Check"
                        onClicked: settingsModel.stopCheckingOfflineFiles()
                    }
                }
                SettingsButton {
                    objectName: "checkOfflineFilesButton"
                    visible: !settingsModel.isCheckingOffline
                    width: parent.width
                    washOpacity: 0.1
                    textSize: 13
                    symbol: "checkmark.circle"
                    text: "Check Offline Files"
                    onClicked: settingsModel.checkOfflineFiles()
                }
                Text {
                    objectName: "offlineCheckResult"
                    visible: !settingsModel.isCheckingOffline && text.length > 0
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: settingsModel.offlineCheckResult
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
                SettingsChoice {
                    objectName: "downloadParallelism"
                    title: "Pages Downloaded at Once"
                    caption: "More is faster; fewer is gentler on the comic's site."
                    choices: settingsModel.parallelismChoices
                    currentIndex: settingsModel.downloadParallelism - 1
                    onChosen: index => settingsModel.downloadParallelism = settingsModel.parallelismChoices[index].value
                }
                SettingsButton {
                    objectName: "deleteAllDownloadsButton"
                    visible: settingsModel.canDeleteDownloads
                    washOpacity: 0
                    textSize: 12
                    tint: view.red
                    symbol: "trash"
                    text: "Delete All Downloaded Chapters"
                    onClicked: settingsModel.showDeleteAllDownloadsConfirm = true
                }
            }

            // Reader preferences.
            SettingsCard {
                visible: settingsModel.selectedSection === 0
                width: content.width
                symbol: "slider.horizontal.3"
                title: "Reader Preferences"
                SettingsToggle {
                    objectName: "retinaToggle"
                    title: "High-DPI Retina Panels (@2x)"
                    caption: "Uses crystal-clear 2x resolution comic panels on supported displays."
                    checked: settingsModel.httpIsRetina
                    onToggledByUser: value => settingsModel.httpIsRetina = value
                }
                SettingsToggle {
                    objectName: "spoilerSafeToggle"
                    title: "Spoiler-Safe Mode"
                    caption: "Hides what comes after the furthest page you have read until you show it."
                    checked: settingsModel.spoilerSafeMode
                    onToggledByUser: value => settingsModel.spoilerSafeMode = value
                }
                SettingsToggle {
                    objectName: "honestTimingToggle"
                    title: "Honest Reading Time"
                    caption: "Stops the reading timer while the window is minimised, 30 seconds after it "
                             + "loses focus, and once a page has been left without input for the limit below."
                    checked: settingsModel.honestTiming
                    onToggledByUser: value => settingsModel.honestTiming = value
                }
                SettingsChoice {
                    objectName: "idleLimit"
                    enabled: settingsModel.honestTiming
                    opacity: enabled ? 1 : 0.5
                    title: "Longest Time per Page Without Input"
                    choices: settingsModel.idleLimitChoices
                    currentIndex: settingsModel.idleLimitIndex
                    onChosen: index => settingsModel.idleLimitIndex = index
                }
                SettingsChoice {
                    objectName: "dayStart"
                    title: "New Day Starts At"
                    caption: "Reading before this hour counts for the day before."
                    choices: settingsModel.dayStartChoices
                    currentIndex: settingsModel.dayStartHour
                    onChosen: index => settingsModel.dayStartHour = settingsModel.dayStartChoices[index].value
                }
            }

            // Appearance.
            SettingsCard {
                visible: settingsModel.selectedSection === 0
                width: content.width
                symbol: "paintbrush.fill"
                title: "Appearance"
                RowLayout {
                    width: parent.width
                    spacing: 8
                    Text {
                        Layout.fillWidth: true
                        text: "Theme Preset"
                        font.pixelSize: 15
                        color: Theme.primaryText
                    }
                    Basic.ComboBox {
                        id: themePicker
                        objectName: "themePicker"
                        Layout.preferredWidth: 220
                        model: settingsModel.themePresets
                        textRole: "label"
                        valueRole: "raw"
                        currentIndex: settingsModel.themePresetIndex
                        font.pixelSize: 15
                        Accessible.name: "Theme Preset"
                        onActivated: index => settingsModel.themePresetRaw = settingsModel.themePresets[index].raw
                        Keys.onReturnPressed: event => { themePicker.popup.open(); event.accepted = true }
                        Keys.onEnterPressed: event => { themePicker.popup.open(); event.accepted = true }
                        contentItem: Text {
                            leftPadding: 12
                            text: themePicker.displayText
                            font: themePicker.font
                            color: Theme.purpleText
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                        }
                        background: Rectangle {
                            implicitHeight: 36
                            radius: 10
                            color: Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, 0.12)
                            border.color: themePicker.visualFocus ? Theme.focusRing : "transparent"
                            border.width: themePicker.visualFocus ? 2 : 0
                        }
                        delegate: Basic.ItemDelegate {
                            id: presetRow
                            required property var modelData
                            required property int index
                            width: themePicker.width
                            highlighted: themePicker.highlightedIndex === index
                            contentItem: Text {
                                text: presetRow.modelData.label
                                font.pixelSize: 15
                                font.weight: themePicker.currentIndex === presetRow.index ? Font.DemiBold : Font.Normal
                                color: themePicker.currentIndex === presetRow.index ? Theme.purpleText : Theme.primaryText
                                verticalAlignment: Text.AlignVCenter
                            }
                            background: Rectangle {
                                color: presetRow.highlighted ? Theme.purpleTint
                                                             : "transparent"
                            }
                        }
                        popup.background: Rectangle {
                            radius: 10
                            color: Theme.sheetBackground
                            border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
                        }
                    }
                }
                AppIconPicker {
                    width: parent.width
                }
            }

            // Storage.
            SettingsCard {
                visible: settingsModel.selectedSection === 0
                width: content.width
                symbol: "internaldrive.fill"
                title: "Storage & Cache"
                RowLayout {
                    width: parent.width
                    Text {
                        Layout.fillWidth: true
                        text: "Total Cached Comics & Data"
                        font.pixelSize: 15
                        color: Theme.primaryText
                    }
                    Text {
                        objectName: "cacheSize"
                        text: settingsModel.cacheSize
                        font.pixelSize: 15
                        color: Theme.secondaryText
                    }
                }
                SettingsButton {
                    objectName: "clearCacheButton"
                    washOpacity: 0
                    tint: view.red
                    text: "Clear Image & Metadata Cache"
                    onClicked: settingsModel.clearCache()
                }
            }

            // Cloud sync.
            SettingsCard {
                visible: settingsModel.selectedSection === 0
                width: content.width
                symbol: "icloud.fill"
                title: "iCloud & CloudKit Sync"
                SettingsToggle {
                    objectName: "autoSyncToggle"
                    title: "Automatic iCloud Sync"
                    caption: "Sync reading progress, streaks, bookmarks, and stats to iCloud"
                    captionSize: 11
                    checked: settingsModel.autoSyncEnabled
                    onToggledByUser: value => settingsModel.autoSyncEnabled = value
                }
                RowLayout {
                    width: parent.width
                    spacing: 8
                    Text {
                        text: "Status"
                        font.pixelSize: 15
                        color: Theme.primaryText
                    }
                    Text {
                        objectName: "syncStatus"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignRight
                        wrapMode: Text.Wrap
                        text: settingsModel.syncStatus
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                }
                RowLayout {
                    objectName: "lastSyncedRow"
                    visible: settingsModel.hasLastSynced
                    width: parent.width
                    Text {
                        Layout.fillWidth: true
                        text: "Last Synced"
                        font.pixelSize: 15
                        color: Theme.primaryText
                    }
                    Text {
                        objectName: "lastSyncedText"
                        text: settingsModel.lastSyncedText
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                }
                RowLayout {
                    width: parent.width
                    spacing: 12
                    SettingsButton {
                        objectName: "syncNowButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        enabled: !settingsModel.isSyncing
                        busy: settingsModel.isSyncing
                        symbol: "arrow.triangle.2.circlepath.icloud"
                        text: "Sync Now"
                        onClicked: settingsModel.syncNow()
                    }
                    SettingsButton {
                        objectName: "pushBackupButton"
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        enabled: !settingsModel.isSyncing
                        symbol: "icloud.and.arrow.up"
                        tint: Theme.secondaryText
                        textColor: Theme.primaryText
                        washOpacity: 0.12
                        text: "Push Backup"
                        onClicked: settingsModel.pushBackup()
                    }
                }
                // The account the sync goes to: signing in and out happen in their own dialog.
                RowLayout {
                    width: parent.width
                    spacing: 8
                    Column {
                        Layout.fillWidth: true
                        Text {
                            text: "Account"
                            font.pixelSize: 15
                            color: Theme.primaryText
                        }
                        Text {
                            objectName: "accountText"
                            width: parent.width
                            elide: Text.ElideMiddle
                            text: accountDialog.account.accountText
                            font.pixelSize: 12
                            color: Theme.secondaryText
                        }
                    }
                    SettingsButton {
                        objectName: "accountButton"
                        washOpacity: 0.15
                        textSize: 13
                        // Signing out happens in the dialog too, beside the account it names.
                        text: accountDialog.account.signedIn ? "Account\u2026" : "Sign In\u2026"
                        onClicked: accountDialog.open()
                    }
                }
            }

            // Data management.
            SettingsCard {
                visible: settingsModel.selectedSection === 0
                width: content.width
                symbol: "externaldrive.fill.badge.xmark"
                symbolColor: view.red
                title: "Data Management"
                SettingsButton {
                    objectName: "exportBackupButton"
                    washOpacity: 0
                    enabled: !backupModel.busy
                    text: "Export Backup\u2026"
                    onClicked: exportBackupDialog.open()
                }
                SettingsButton {
                    objectName: "importBackupButton"
                    washOpacity: 0
                    enabled: !backupModel.busy
                    text: "Import Backup\u2026"
                    onClicked: importBackupDialog.open()
                }
                Text {
                    objectName: "backupMessage"
                    width: parent ? parent.width : 0
                    visible: backupModel.message !== ""
                    wrapMode: Text.Wrap
                    text: backupModel.message
                    font.pixelSize: 13
                    color: backupModel.failed ? view.red : Theme.secondaryText
                }
                SettingsButton {
                    objectName: "resetButton"
                    washOpacity: 0
                    tint: view.red
                    text: "Reset Reading History & Stats"
                    onClicked: settingsModel.showResetConfirm = true
                }
            }

            // About.
            SettingsCard {
                visible: settingsModel.selectedSection === 0
                width: content.width
                symbol: "info.circle.fill"
                title: "About Velvet Orchid Saga"
                RowLayout {
                    width: parent.width
                    Text {
                        Layout.fillWidth: true
                        text: "App Version"
                        font.pixelSize: 15
                        color: Theme.primaryText
                    }
                    Text {
                        objectName: "versionText"
                        text: settingsModel.versionText
                        font.pixelSize: 15
                        color: Theme.secondaryText
                    }
                }
                Repeater {
                    model: settingsModel.aboutLinks
                    delegate: Basic.Button {
                        id: link
                        required property var modelData
                        width: parent.width
                        flat: true
                        padding: 4
                        horizontalPadding: 0
                        text: modelData.label
                        font.pixelSize: 15
                        Accessible.role: Accessible.Link
                        Accessible.name: text
                        Keys.onReturnPressed: event => { link.clicked(); event.accepted = true }
                        Keys.onEnterPressed: event => { link.clicked(); event.accepted = true }
                        onClicked: settingsModel.openLink(modelData.url)
                        contentItem: RowLayout {
                            Text {
                                Layout.fillWidth: true
                                elide: Text.ElideRight
                                text: link.text
                                font: link.font
                                color: Theme.purpleText
                            }
                            SymbolIcon {
                                symbol: "arrow.up.right"
                                size: 11
                                color: Theme.purpleText
                            }
                        }
                        background: Rectangle {
                            radius: 6
                            color: link.hovered ? Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, 0.08)
                                                : "transparent"
                            border.color: link.visualFocus ? Theme.focusRing : "transparent"
                            border.width: link.visualFocus ? 2 : 0
                        }
                    }
                }
            }

            // The reading tracker's segment.
            TrackerSegmentView {
                objectName: "trackerSegment"
                visible: settingsModel.selectedSection === 1
                width: content.width
                onOpenReader: (chapter, page) => view.openReader(chapter, page)
                onOpenStatistics: view.openStatistics()
            }
        }
    }

    CloudAccountDialog { id: accountDialog }

    ReadingBackupViewModel { id: backupModel }
    readonly property ReadingBackupViewModel backupViewModel: backupModel
    Dialogs.FileDialog {
        id: exportBackupDialog
        title: "Export Backup"
        fileMode: Dialogs.FileDialog.SaveFile
        defaultSuffix: "json"
        nameFilters: ["Reading backups (*.json)"]
        currentFolder: backupModel.backupFolder
        selectedFile: backupModel.suggestedFile
        onAccepted: backupModel.exportTo(selectedFile)
    }
    Dialogs.FileDialog {
        id: importBackupDialog
        title: "Import Backup"
        fileMode: Dialogs.FileDialog.OpenFile
        nameFilters: ["Reading backups (*.json)", "All files (*)"]
        currentFolder: backupModel.backupFolder
        onAccepted: importAlert.open()
    }
    SettingsAlert {
        id: importAlert
        objectName: "importAlert"
        title: "Import Backup?"
        message: "Merge adds the backup's pages, bookmarks and figures to yours. Replace makes your reading state exactly the backup's. Either way your current state is kept beside the file first."
        otherText: "Merge"
        actionText: "Replace"
        onOther: backupModel.importFrom(importBackupDialog.selectedFile, false)
        onConfirmed: backupModel.importFrom(importBackupDialog.selectedFile, true)
    }

    SettingsAlert {
        id: resetAlert
        objectName: "resetAlert"
        title: "Reset All Reading Data?"
        message: "This will clear your reading streak, monotonic page counter, bookmarks, and local reading cookies."
        actionText: "Reset Everything"
        onConfirmed: settingsModel.resetReadingData()
        onCancelled: settingsModel.showResetConfirm = false
    }
    SettingsAlert {
        id: deleteDownloadsAlert
        objectName: "deleteDownloadsAlert"
        title: "Delete All Downloads?"
        message: "This will remove all downloaded chapter panels and return to streaming from the web."
        actionText: "Delete All"
        onConfirmed: settingsModel.deleteAllDownloads()
        onCancelled: settingsModel.showDeleteAllDownloadsConfirm = false
    }
    // The model says which alert is up; the alerts follow it.
    Connections {
        target: settingsModel
        function onAlertsChanged() { view.syncAlerts() }
    }
    function syncAlerts() {
        for (const [alert, shown] of [[resetAlert, settingsModel.showResetConfirm],
                                      [deleteDownloadsAlert, settingsModel.showDeleteAllDownloadsConfirm]]) {
            if (shown && !alert.opened && !alert.visible)
                alert.open()
            else if (!shown && alert.visible)
                alert.close()
        }
    }
}
