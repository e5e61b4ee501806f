import QtQuick
import QtQuick.Layouts
import Inkvale

// The root screen: five tabs with icon-only labels, the reader built for the position the model holds.
Rectangle {
    id: root
    required property RootViewModel model
    color: Theme.backgroundColor

    // Tab-bar order; the last one has the search role and sits apart at the trailing end.
    readonly property var tabs: [
        { name: "home", symbol: "house.fill", title: "Home" },
        { name: "reader", symbol: "book.pages.fill", title: "Reader" },
        { name: "archive", symbol: "books.vertical.fill", title: "Archive" },
        { name: "settings", symbol: "gearshape.fill", title: "Settings" },
        { name: "search", symbol: "magnifyingglass", title: "Search" }
    ]
    readonly property Item readerView: readerLoader.item

    function openReader(chapter, page) { root.model.onOpenReader(chapter, page) }

    // The statistics page lies over the tabs until it is closed; the screenshots draw it over a
    // generated year of reading.
    property bool statisticsOpen: false
    property bool statisticsPreview: false
    function openStatistics() { root.statisticsOpen = true }

    // Scenes the screenshot mode draws: every tab, then the scenes the home, reader, archive and
    // settings screens offer of their own, each named after its tab ("home-returning", "reader-menu").
    function screenshotScenes() {
        // The reader's, the archive's and the settings' own scenes exist only once their tabs have
        // been built.
        if (!root.visited[1] || !root.visited[2] || !root.visited[3]) {
            const next = root.visited.slice()
            next[1] = true
            next[2] = true
            next[3] = true
            root.visited = next
        }
        let scenes = tabs.map(t => t.name).concat(["statistics"])
        for (const [tab, view] of [["home", homeLoader.item], ["reader", readerLoader.item],
                                   ["archive", archiveLoader.item], ["settings", settingsLoader.item]]) {
            if (view && view.screenshotScenes)
                scenes = scenes.concat(view.screenshotScenes().map(s => tab + "-" + s))
        }
        return scenes
    }
    function prepareScene(name) {
        // The home and archive screens go back to their plain state for any scene not their own,
        // so a scene never leaves its preview behind for the next one.
        const own = tab => name.startsWith(tab + "-") ? name.substring(tab.length + 1) : ""
        if (homeLoader.item)
            homeLoader.item.prepareScene(own("home"))
        if (archiveLoader.item)
            archiveLoader.item.prepareScene(own("archive"))
        if (settingsLoader.item)
            settingsLoader.item.prepareScene(own("settings"))
        root.statisticsPreview = name === "statistics"
        root.statisticsOpen = name === "statistics"
        if (name === "statistics") {
            root.model.selectedTab = 0
            return
        }
        // The reader's plain scene is its own too: whatever the scene before left open goes.
        if (name === "reader" || name.startsWith("reader-")) {
            root.model.selectedTab = 1
            readerLoader.item.prepareScene(own("reader"))
            return
        }
        const tab = ["home", "archive", "settings"].find(t => own(t) !== "") ?? name
        root.model.selectedTab = tabs.findIndex(t => t.name === tab)
    }
    function sceneReady() {
        if (root.statisticsOpen)
            return statisticsLoader.item !== null && statisticsLoader.item.ready
        if (root.model.selectedTab !== 1)
            return true
        return readerLoader.item !== null && (!readerLoader.item.sceneReady || readerLoader.item.sceneReady())
    }

    // Tabs are built when first selected and then kept, so each keeps its place.
    property var visited: [true, false, false, false, false]
    function markVisited() {
        const index = root.model.selectedTab
        if (!root.visited[index]) {
            const next = root.visited.slice()
            next[index] = true
            root.visited = next
        }
    }
    Connections {
        target: root.model
        function onSelectedTabChanged() { root.markVisited() }
    }

    Component.onCompleted: {
        root.markVisited()
        root.model.firstShown()
    }

    StackLayout {
        id: pages
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: tabBar.visible ? tabBar.top : parent.bottom
        currentIndex: root.model.selectedTab

        Loader {
            id: homeLoader
            active: true
            sourceComponent: HomeView {
                onOpenReader: (chapter, page) => root.openReader(chapter, page)
                onOpenStatistics: root.openStatistics()
            }
        }
        Loader {
            id: readerLoader
            property string identity: root.model.readerIdentity
            active: root.visited[1]
            // A new position means a fresh reader; the same position keeps the one on screen.
            onIdentityChanged: {
                if (!item)
                    return
                const reader = sourceComponent
                sourceComponent = null
                sourceComponent = reader
            }
            sourceComponent: ReaderView {
                initialChapter: root.model.readerChapter
                initialPage: root.model.readerPage
            }
        }
        Loader {
            id: archiveLoader
            active: root.visited[2]
            sourceComponent: ArchiveView {
                searchMode: false
                onOpenReader: (chapter, page) => root.openReader(chapter, page)
            }
        }
        Loader {
            id: settingsLoader
            active: root.visited[3]
            sourceComponent: SettingsView {
                onOpenReader: (chapter, page) => root.openReader(chapter, page)
                onOpenStatistics: root.openStatistics()
            }
        }
        Loader {
            active: root.visited[4]
            sourceComponent: ArchiveView {
                searchMode: true
                onOpenReader: (chapter, page) => root.openReader(chapter, page)
            }
        }
    }

    Rectangle {
        id: tabBar
        objectName: "tabBar"
        // Reading with the chrome hidden gives the page the whole window.
        visible: root.model.selectedTab !== 1 || !readerLoader.item || readerLoader.item.showChrome !== false
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 64
        color: Theme.material
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 1
            color: Theme.isDark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.08)
        }
        // On a wide window the tabs stay together in the middle rather than spread edge to edge.
        RowLayout {
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width - 24, 560)
            spacing: 8
            Repeater {
                model: root.tabs
                delegate: Item {
                    id: tabButton
                    required property var modelData
                    required property int index
                    objectName: "tab-" + modelData.name
                    readonly property bool selected: root.model.selectedTab === index
                    readonly property bool searchRole: modelData.name === "search"
                    Layout.fillWidth: !searchRole
                    Layout.preferredWidth: searchRole ? 52 : -1
                    Layout.fillHeight: true
                    Layout.leftMargin: searchRole ? 8 : 0
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData.title
                    Rectangle {
                        anchors.centerIn: parent
                        width: tabButton.searchRole ? 48 : Math.min(parent.width - 8, 72)
                        height: 44
                        radius: 22
                        visible: tabButton.selected || tabButton.searchRole
                        color: tabButton.searchRole && !tabButton.selected ? Theme.material
                                                                           : Theme.purpleTint
                        border.color: tabButton.searchRole ? Theme.controlBorder : "transparent"
                    }
                    SymbolIcon {
                        anchors.centerIn: parent
                        symbol: tabButton.modelData.symbol
                        size: 26
                        color: tabButton.selected ? Theme.purpleText : Theme.secondaryText
                    }
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.model.selectedTab = tabButton.index
                    }
                }
            }
        }
    }

    // The stored reading state could not be read: said once, above everything, until dismissed.
    Rectangle {
        id: storageNoticeBanner
        objectName: "storageNotice"
        visible: root.model.storageNotice !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        height: noticeRow.implicitHeight + 24
        radius: 12
        color: Theme.cardBackground
        border.color: Theme.focusRing
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.model.storageNotice
        RowLayout {
            id: noticeRow
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            SymbolIcon {
                symbol: "exclamationmark.triangle"
                size: 22
                color: Theme.accentText
            }
            Text {
                Layout.fillWidth: true
                text: root.model.storageNotice
                wrapMode: Text.Wrap
                color: Theme.primaryText
                font.pixelSize: 14
            }
            AdaptiveButton {
                text: "OK"
                onClicked: root.model.dismissStorageNotice()
            }
        }
    }

    // The reading state could not be saved: said once per run of failed saves, until dismissed or
    // until a save works again.
    Rectangle {
        objectName: "saveNotice"
        visible: root.model.saveNotice !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: storageNoticeBanner.visible ? storageNoticeBanner.bottom : parent.top
        anchors.margins: 12
        height: saveNoticeRow.implicitHeight + 24
        radius: 12
        color: Theme.cardBackground
        border.color: Theme.focusRing
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.model.saveNotice
        RowLayout {
            id: saveNoticeRow
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            SymbolIcon {
                symbol: "exclamationmark.triangle"
                size: 22
                color: Theme.accentText
            }
            Text {
                Layout.fillWidth: true
                text: root.model.saveNotice
                wrapMode: Text.Wrap
                color: Theme.primaryText
                font.pixelSize: 14
            }
            AdaptiveButton {
                text: "OK"
                onClicked: root.model.dismissSaveNotice()
            }
        }
    }

    // Another device's newer state moved the reading position back behind the furthest page read:
    // said once, above the tab bar, with the way back to that page.
    Rectangle {
        id: placeNoticeBanner
        objectName: "placeNotice"
        visible: root.model.placeNotice !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: tabBar.visible ? tabBar.top : parent.bottom
        anchors.margins: 12
        height: placeNoticeRow.implicitHeight + 24
        radius: 12
        color: Theme.cardBackground
        border.color: Theme.focusRing
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.model.placeNotice
        RowLayout {
            id: placeNoticeRow
            anchors.fill: parent
            anchors.margins: 12
            spacing: 12
            SymbolIcon {
                symbol: "bookmark.fill"
                size: 22
                color: Theme.accentText
            }
            Text {
                objectName: "placeNoticeText"
                Layout.fillWidth: true
                text: root.model.placeNotice
                wrapMode: Text.Wrap
                color: Theme.primaryText
                font.pixelSize: 14
            }
            // Tab reaches both buttons; the notice does not take the keyboard from the page being read.
            AdaptiveButton {
                objectName: "placeReturn"
                text: root.model.placeReturnText
                Accessible.name: text
                Keys.onReturnPressed: event => { clicked(); event.accepted = true }
                Keys.onEnterPressed: event => { clicked(); event.accepted = true }
                onClicked: root.model.returnToFurthestPage()
            }
            AdaptiveButton {
                objectName: "placeDismiss"
                symbol: "xmark"
                Accessible.name: "Dismiss"
                Keys.onReturnPressed: event => { clicked(); event.accepted = true }
                Keys.onEnterPressed: event => { clicked(); event.accepted = true }
                Keys.onEscapePressed: event => { clicked(); event.accepted = true }
                onClicked: root.model.dismissPlaceNotice()
            }
        }
    }

    Loader {
        id: statisticsLoader
        objectName: "statisticsLoader"
        anchors.fill: parent
        z: 5
        active: root.statisticsOpen
        sourceComponent: StatisticsView {
            objectName: "statisticsView"
            preview: root.statisticsPreview
            onClosed: root.statisticsOpen = false
            onOpenReader: (chapter, page) => {
                root.statisticsOpen = false
                root.openReader(chapter, page)
            }
        }
    }
    // Esc closes the page wherever the keyboard's focus is.
    Shortcut {
        sequence: "Esc"
        enabled: root.statisticsOpen
        onActivated: root.statisticsOpen = false
    }

    // Ctrl+1 … Ctrl+5 pick a tab, as desktop apps with tabs do.
    Repeater {
        model: 5
        Item {
            required property int index
            Shortcut {
                sequence: "Ctrl+" + (index + 1)
                onActivated: root.model.selectedTab = index
            }
        }
    }
}
