pragma ComponentBehavior: Bound
import QtQuick
import QtQml.Models
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Inkvale

// The archive tab, and the search tab as the same screen in search mode: every chapter with the
// reader's progress on it, narrowed by volume, read state and a search text. A row opens the reader at
// its first page; its menu and its swipes mark it read or unread and download or delete it.
Item {
    id: view
    objectName: searchMode ? "searchView" : "archiveView"
    // The search tab differs only in its title, and in that its field takes the keyboard when shown.
    property bool searchMode: false
    readonly property ArchiveViewModel viewModel: archiveModel
    // The root screen turns this into its reader position.
    signal openReader(string chapter, real page)

    ArchiveViewModel {
        id: archiveModel
        isSearchMode: view.searchMode
        onOpenReader: (chapter, page) => view.openReader(chapter, page)
    }

    readonly property color tertiaryText: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g,
                                                  Theme.secondaryText.b, 0.7)
    // The list and its header keep to a readable width, centred on a wide window.
    readonly property real columnWidth: Math.min(width, 760)

    // Screenshots of the archive in states a fresh profile never shows. Every scene, the empty name
    // included, starts from the query the screen had before the first one, so the plain tab is
    // drawn as it was; the downloading row is a preview and nothing is fetched.
    function screenshotScenes() { return searchMode ? [] : ["volume3-unread", "no-result", "downloading"] }
    property var sceneBase: null
    function prepareScene(name) {
        if (!sceneBase)
            sceneBase = { volume: archiveModel.selectedVolume, readFilter: archiveModel.readFilter,
                          searchText: archiveModel.searchText }
        archiveModel.selectedVolume = name === "volume3-unread" ? 3 : sceneBase.volume
        archiveModel.readFilter = name === "volume3-unread" ? "Unread" : sceneBase.readFilter
        archiveModel.searchText = name === "no-result" ? "moonlit zeppelin" : sceneBase.searchText
        const rows = archiveModel.filteredChapters
        const first = rows.count > 0 ? rows.data(rows.index(0, 0), ChapterListModel.ChapterIdRole) : ""
        archiveModel.previewDownload(name === "downloading" ? first : "", 42)
        chapterList.positionViewAtBeginning()
        volumeChips.positionViewAtIndex(archiveModel.selectedVolume, ListView.Contain)
    }

    function focusSearch() {
        searchField.forceActiveFocus(Qt.ShortcutFocusReason)
        searchField.selectAll()
    }
    // The download action a row's menu and its leading swipe offer, by the chapter's state.
    function downloadActionText(state) {
        if (state === ChapterListModel.Downloaded)
            return "Delete Download"
        if (state === ChapterListModel.Downloading)
            return "Cancel Download"
        return "Download"
    }
    function runDownloadAction(chapter, state) {
        if (state === ChapterListModel.Downloaded)
            archiveModel.deleteDownload(chapter)
        else if (state === ChapterListModel.Downloading)
            archiveModel.cancelDownload(chapter)
        else
            archiveModel.downloadChapter(chapter)
    }
    function openContextMenu(row: Item, x: real, y: real) {
        rowMenu.chapter = row.chapterId
        rowMenu.completed = row.completed
        rowMenu.downloadState = row.downloadState
        rowMenu.fetchMissingText = row.fetchMissingText
        rowMenu.hidden = row.hidden
        rowMenu.popup(row, x, y)
    }

    // The search tab is for typing: showing it puts the keyboard in its field.
    onVisibleChanged: if (visible && searchMode) Qt.callLater(view.focusSearch)
    Component.onCompleted: if (visible && searchMode) Qt.callLater(view.focusSearch)

    Shortcut {
        sequence: StandardKey.Find
        // Both tabs may be built at once; only the one on screen answers.
        enabled: view.visible
        onActivated: view.focusSearch()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundColor
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The top bar: the title with the read filter at its trailing end, and the search field.
        ColumnLayout {
            // A nested layout fills its row unless told otherwise; this one keeps to the column.
            Layout.fillWidth: false
            Layout.preferredWidth: view.columnWidth - 2 * Theme.spacing
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: Theme.spacing
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                Text {
                    objectName: "archiveTitle"
                    Layout.fillWidth: true
                    elide: Text.ElideRight
                    text: archiveModel.title
                    font.pixelSize: 30
                    font.weight: Font.Bold
                    color: Theme.primaryText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Basic.Button {
                    id: filterButton
                    objectName: "readFilterButton"
                    flat: true
                    hoverEnabled: true
                    padding: 6
                    horizontalPadding: 10
                    Accessible.name: "Filter: " + archiveModel.readFilter
                    onClicked: filterMenu.popup(filterButton, 0, filterButton.height + 4)
                    contentItem: Row {
                        spacing: 4
                        SymbolIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "line.3.horizontal.decrease.circle"
                            size: 16
                            color: Theme.purpleText
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: archiveModel.readFilter
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: Theme.purpleText
                        }
                    }
                    background: Rectangle {
                        radius: height / 2
                        color: filterButton.hovered || filterButton.down
                                   ? Theme.purpleTint
                                   : Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, 0.1)
                        border.color: filterButton.visualFocus ? Theme.focusRing : "transparent"
                        border.width: 2
                    }

                    Basic.Menu {
                        id: filterMenu
                        objectName: "readFilterMenu"
                        Instantiator {
                            model: archiveModel.readFilterOptions
                            delegate: Basic.MenuItem {
                                id: filterItem
                                required property string modelData
                                objectName: "readFilter-" + modelData
                                text: modelData
                                checkable: true
                                checked: archiveModel.readFilter === modelData
                                onTriggered: archiveModel.readFilter = modelData
                                indicator: SymbolIcon {
                                    x: filterItem.width - width - 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    visible: filterItem.checked
                                    symbol: "checkmark"
                                    size: 14
                                    color: Theme.purpleText
                                }
                            }
                            onObjectAdded: (index, object) => filterMenu.insertItem(index, object)
                            onObjectRemoved: (index, object) => filterMenu.removeItem(object)
                        }
                    }
                }
            }

            Basic.TextField {
                id: searchField
                objectName: "archiveSearch"
                Layout.fillWidth: true
                placeholderText: archiveModel.searchPrompt
                placeholderTextColor: Theme.secondaryText
                color: Theme.primaryText
                font.pixelSize: 16
                leftPadding: 34
                text: archiveModel.searchText
                onTextEdited: archiveModel.searchText = text
                Accessible.name: archiveModel.searchPrompt
                // Escape empties the field first; a second one leaves it for the list.
                Keys.onEscapePressed: event => {
                    if (searchField.text.length > 0)
                        archiveModel.searchText = ""
                    else
                        chapterList.forceActiveFocus(Qt.OtherFocusReason)
                    event.accepted = true
                }
                // Down carries on into the results, as a search box on the desktop does.
                Keys.onDownPressed: event => {
                    if (chapterList.count > 0)
                        chapterList.forceActiveFocus(Qt.TabFocusReason)
                    else
                        transcriptResults.focusFirst()
                    event.accepted = true
                }
                Keys.onReturnPressed: event => {
                    if (chapterList.count > 0)
                        chapterList.forceActiveFocus(Qt.TabFocusReason)
                    else
                        transcriptResults.focusFirst()
                    event.accepted = true
                }
                background: Rectangle {
                    radius: 10
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.15)
                    border.color: searchField.activeFocus ? Theme.focusRing : "transparent"
                    border.width: 1.5
                    SymbolIcon {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "magnifyingglass"
                        size: 16
                        color: Theme.secondaryText
                    }
                }
            }
        }

        // The volume chips: one row that scrolls sideways on a narrow window.
        ListView {
            id: volumeChips
            objectName: "volumeChips"
            Layout.preferredWidth: view.columnWidth
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: 34
            // A sideways list takes no top or bottom margin of its own; the layout gives them.
            Layout.topMargin: 8
            Layout.bottomMargin: 8
            orientation: ListView.Horizontal
            spacing: 8
            leftMargin: 16
            rightMargin: 16
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: archiveModel.volumeOptions
            delegate: Item {
                id: chip
                required property var modelData
                required property int index
                objectName: "volumeChip-" + modelData.volume
                readonly property bool selected: archiveModel.selectedVolume === modelData.volume
                width: chipLabel.implicitWidth + 28
                height: 34
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData.label
                Accessible.checked: selected
                GlassCapsule {
                    anchors.fill: parent
                    isSelected: chip.selected
                    tint: Theme.purple
                    Behavior on color { ColorAnimation { duration: 200; easing.type: Easing.OutCubic } }
                }
                Text {
                    id: chipLabel
                    anchors.centerIn: parent
                    text: chip.modelData.label
                    font.pixelSize: 15
                    font.weight: chip.selected ? Font.Bold : Font.Medium
                    color: chip.selected ? Theme.onFill : Theme.primaryText
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: archiveModel.selectedVolume = chip.modelData.volume
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: chapterList
                objectName: "chapterList"
                x: Math.round((parent.width - width) / 2)
                width: view.columnWidth
                height: parent.height - transcriptResults.height
                clip: true
                model: archiveModel.filteredChapters
                boundsBehavior: Flickable.StopAtBounds
                keyNavigationEnabled: true
                highlightMoveDuration: 0
                activeFocusOnTab: true
                Basic.ScrollBar.vertical: Basic.ScrollBar {}
                Accessible.role: Accessible.List
                Accessible.name: archiveModel.title

                Keys.onReturnPressed: event => {
                    if (chapterList.currentItem)
                        archiveModel.openChapter(chapterList.currentItem.chapterId)
                    event.accepted = true
                }
                Keys.onEnterPressed: event => {
                    if (chapterList.currentItem)
                        archiveModel.openChapter(chapterList.currentItem.chapterId)
                    event.accepted = true
                }
                Keys.onMenuPressed: event => {
                    const row = chapterList.currentItem
                    if (row)
                        view.openContextMenu(row, 24, row.height / 2)
                    event.accepted = true
                }

                delegate: ArchiveChapterRow {
                    id: chapterRow
                    width: chapterList.width
                    tertiaryText: view.tertiaryText
                    isCurrent: ListView.isCurrentItem && chapterList.activeFocus
                    downloadActionText: view.downloadActionText(downloadState)
                    onOpen: archiveModel.openChapter(chapterId)
                    onMark: asRead => archiveModel.markChapter(chapterId, asRead)
                    onDownloadAction: view.runDownloadAction(chapterId, downloadState)
                    onDownload: archiveModel.downloadChapter(chapterId)
                    onCancelDownload: archiveModel.cancelDownload(chapterId)
                    onDeleteDownloadRequested: anchor => {
                        deleteMenu.chapter = chapterId
                        deleteMenu.popup(anchor, 0, anchor.height)
                    }
                    onContextMenuRequested: (x, y) => {
                        chapterList.currentIndex = index
                        view.openContextMenu(chapterRow, x, y)
                    }
                    onReveal: archiveModel.filteredChapters.reveal(chapterId)
                }
            }

            // The search tab also looks inside the cached pages; their hits follow the chapters, taking
            // at most half the height while there are chapters too.
            TranscriptResultsSection {
                id: transcriptResults
                x: chapterList.x
                // Right under the last chapter, or at the top when no chapter matched.
                y: Math.min(chapterList.contentHeight, chapterList.height)
                width: chapterList.width
                height: Math.min(implicitHeight, chapterList.count > 0 ? parent.height / 2 : parent.height)
                results: archiveModel.transcriptHits
                onOpenHit: row => archiveModel.openTranscriptHit(row)
            }

            // Nothing left to list: said over the middle of the empty list.
            Column {
                objectName: "archivePlaceholder"
                visible: archiveModel.showsPlaceholder
                anchors.centerIn: parent
                width: Math.min(parent.width - 48, 360)
                spacing: 8
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    symbol: "magnifyingglass"
                    size: 44
                    color: Theme.secondaryText
                }
                Text {
                    objectName: "placeholderTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: archiveModel.placeholderTitle
                    font.pixelSize: 20
                    font.weight: Font.Bold
                    color: Theme.primaryText
                }
                Text {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: archiveModel.placeholderDetail
                    font.pixelSize: 14
                    color: Theme.secondaryText
                }
            }
        }
    }

    // A row's menu, from a right-click or the Menu key: the same actions as its two swipes.
    Basic.Menu {
        id: rowMenu
        objectName: "archiveRowMenu"
        property string chapter
        property bool completed
        property int downloadState: ChapterListModel.NotDownloaded
        property string fetchMissingText
        property bool hidden: false
        Basic.MenuItem {
            objectName: "markItem"
            text: rowMenu.completed ? "Mark Unread" : "Mark Read"
            onTriggered: archiveModel.markChapter(rowMenu.chapter, !rowMenu.completed)
        }
        Basic.MenuItem {
            objectName: "downloadItem"
            // A partly offline chapter is offered only what is missing.
            text: rowMenu.fetchMissingText !== "" ? rowMenu.fetchMissingText
                                                   : view.downloadActionText(rowMenu.downloadState)
            onTriggered: {
                if (rowMenu.fetchMissingText !== "")
                    archiveModel.filteredChapters.fetchMissing(rowMenu.chapter)
                else
                    view.runDownloadAction(rowMenu.chapter, rowMenu.downloadState)
            }
        }
        // The keyboard's way to uncover a row covered by spoiler-safe mode.
        Basic.MenuItem {
            objectName: "showItem"
            text: "Show Chapter"
            visible: rowMenu.hidden
            height: visible ? implicitHeight : 0
            onTriggered: archiveModel.filteredChapters.reveal(rowMenu.chapter)
        }
    }

    // A downloaded chapter's control offers the one thing left to do with it.
    Basic.Menu {
        id: deleteMenu
        objectName: "deleteDownloadMenu"
        property string chapter
        Basic.MenuItem {
            objectName: "deleteDownloadItem"
            text: "Delete Downloaded Chapter"
            onTriggered: archiveModel.deleteDownload(deleteMenu.chapter)
            contentItem: Row {
                spacing: 8
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "trash"
                    size: 16
                    color: Theme.errorText
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Delete Downloaded Chapter"
                    font.pixelSize: 14
                    color: Theme.errorText
                }
            }
        }
    }
}
