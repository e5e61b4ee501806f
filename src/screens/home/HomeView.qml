pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Basic
import Inkvale

// The home tab: where to pick up reading, the newest chapter, and the progress through the archive.
// Everything it shows comes from the model; its buttons only ask for the reader at a page.
Item {
    id: view
    // The root screen turns this into its reader position.
    signal openReader(string chapter, real page)
    // The archive card's link to the reading statistics.
    signal openStatistics()

    HomeViewModel {
        id: homeModel
        onOpenReader: (chapter, page) => view.openReader(chapter, page)
    }
    readonly property HomeViewModel viewModel: homeModel

    // Screenshots draw both forms of the banner whatever the tracker holds; any other scene, the
    // empty name included, goes back to following it.
    function screenshotScenes() { return ["first-time", "returning"] }
    function prepareScene(name) {
        homeModel.overrideBanner = name === "returning" ? "returning" : name === "first-time" ? "firstTime" : ""
    }

    // The banner changes form under the keyboard when the first page is read: the new form's button
    // takes the focus over, or it would stay on a hidden button and Tab would start from nowhere.
    readonly property bool returning: homeModel.returningVisitor
    onReturningChanged: {
        const from = returning ? startButton : resumeButton
        const to = returning ? resumeButton : startButton
        if (from.activeFocus)
            to.forceActiveFocus(Qt.TabFocusReason)
    }

    // Keeps the card whose button the keyboard moved to on screen.
    function reveal(item: Item) {
        const top = item.mapToItem(content, 0, 0).y + content.y
        const bottom = top + item.height
        if (top < scroller.contentY + Theme.spacing)
            scroller.contentY = Math.max(0, top - Theme.spacing)
        else if (bottom > scroller.contentY + scroller.height - Theme.spacing)
            scroller.contentY = Math.min(scroller.contentHeight - scroller.height,
                                         bottom - scroller.height + Theme.spacing)
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundColor
    }

    Flickable {
        id: scroller
        objectName: "homeScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 2 * Theme.spacing
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // Shown while scrolling or under the pointer, and only when there is something to scroll.
        Basic.ScrollBar.vertical: Basic.ScrollBar {}

        // One column, kept to a readable width and centred on a wide window.
        Column {
            id: content
            x: Math.round((scroller.width - width) / 2)
            y: Theme.spacing
            width: Math.min(scroller.width - 2 * Theme.spacing, 640)
            spacing: 20

            Text {
                objectName: "homeTitle"
                text: "inkvale"
                font.pixelSize: 34
                font.weight: Font.Bold
                color: Theme.primaryText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }

            // The resume banner: for a returning reader the last page viewed, else the very beginning.
            GlassCard {
                id: resumeBanner
                objectName: "resumeBanner"
                width: content.width
                // One column holding both forms: only the one shown takes up room.
                Column {
                    width: parent.width
                    Column {
                        width: parent.width
                        spacing: 14
                        visible: homeModel.returningVisitor

                        Row {
                            width: parent.width
                            spacing: 14
                            HomeThumbnail {
                                objectName: "bannerThumbnail"
                                anchors.verticalCenter: parent.verticalCenter
                                width: 56
                                height: 56
                                radius: 12
                                outlineWidth: 1.5
                                outlineColor: Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, 0.35)
                                url: homeModel.bannerIconUrl
                                fallbackText: homeModel.resumeChapter
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 56 - parent.spacing
                                spacing: 6
                                Item {
                                    width: parent.width
                                    height: Math.max(continueLabel.height, pageCapsule.height)
                                    // On a narrow window the label gives way: the page numbers matter more.
                                    Row {
                                        id: continueLabel
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: parent.width - pageCapsule.width - 8
                                        spacing: 4
                                        SymbolIcon {
                                            id: bookmark
                                            anchors.verticalCenter: parent.verticalCenter
                                            symbol: "bookmark.fill"
                                            size: 14
                                            color: Theme.purpleText
                                        }
                                        Text {
                                            anchors.verticalCenter: parent.verticalCenter
                                            width: Math.min(implicitWidth, continueLabel.width - bookmark.width - 4)
                                            elide: Text.ElideRight
                                            text: "continue? ;3"
                                            font.pixelSize: 12
                                            font.bold: true
                                            color: Theme.purpleText
                                        }
                                    }
                                    Rectangle {
                                        id: pageCapsule
                                        anchors.right: parent.right
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: pageText.implicitWidth + 16
                                        height: pageText.implicitHeight + 6
                                        radius: height / 2
                                        color: Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, 0.14)
                                        Text {
                                            id: pageText
                                            objectName: "bannerPageText"
                                            anchors.centerIn: parent
                                            text: homeModel.bannerPageText
                                            font.pixelSize: 11
                                            font.weight: Font.DemiBold
                                            color: Theme.purpleText
                                        }
                                    }
                                }
                                Text {
                                    objectName: "bannerTitle"
                                    width: parent.width
                                    elide: Text.ElideRight
                                    text: homeModel.bannerTitle
                                    font.pixelSize: 17
                                    font.bold: true
                                    color: Theme.primaryText
                                }
                                HomeProgressBar {
                                    objectName: "bannerProgress"
                                    width: parent.width
                                    value: homeModel.bannerProgress
                                    Accessible.name: homeModel.bannerPageText
                                }
                            }
                        }
                        HomeCardButton {
                            id: resumeButton
                            objectName: "resumeButton"
                            width: parent.width
                            symbol: "play.fill"
                            text: "Resume Reading"
                            subtitle: homeModel.resumeCaption
                            onClicked: homeModel.resume()
                            onFocusedByKeyboard: view.reveal(resumeBanner)
                        }
                        // Another device may have moved the resume position back; the furthest page
                        // read stays one press away.
                        HomeCardButton {
                            objectName: "furthestButton"
                            width: parent.width
                            visible: homeModel.showFurthest
                            symbol: "bookmark.fill"
                            text: homeModel.furthestCaption
                            titleSize: 14
                            onClicked: homeModel.openFurthest()
                            onFocusedByKeyboard: view.reveal(resumeBanner)
                        }
                    }
                    Column {
                        width: parent.width
                        spacing: 10
                        visible: !homeModel.returningVisitor

                        Row {
                            width: parent.width
                            spacing: 12
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: "sparkles"
                                size: 28
                                color: Theme.purpleText
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 40
                                spacing: 2
                                Text {
                                    width: parent.width
                                    wrapMode: Text.Wrap
                                    text: "New to Velvet Orchid Saga?"
                                    font.pixelSize: 17
                                    font.bold: true
                                    color: Theme.primaryText
                                }
                                Text {
                                    width: parent.width
                                    wrapMode: Text.Wrap
                                    text: "Start reading from the very beginning."
                                    font.pixelSize: 12
                                    color: Theme.secondaryText
                                }
                            }
                        }
                        HomeCardButton {
                            id: startButton
                            objectName: "startButton"
                            width: parent.width
                            symbol: "book.fill"
                            text: "Start from Chapter 1"
                            onClicked: homeModel.startFromBeginning()
                            onFocusedByKeyboard: view.reveal(resumeBanner)
                        }
                    }
                }
            }

            // The newest chapter of the catalogue; an empty catalogue has none to show. While it lies past
            // the furthest page read and spoiler-safe mode is on, its icon is veiled and its title and
            // summary say "Not read yet"; a click on them, or the Show button, uncovers it.
            GlassCard {
                id: newestCard
                objectName: "newestCard"
                width: content.width
                visible: homeModel.hasNewestChapter
                Column {
                    width: parent.width
                    spacing: 10
                    Item {
                        width: parent.width
                        height: Math.max(44, newestHeading.implicitHeight)
                        HomeThumbnail {
                            id: newestIcon
                            objectName: "newestIcon"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 44
                            height: 44
                            radius: 8
                            url: homeModel.newestIconUrl
                            fallbackText: homeModel.newestChapterID
                        }
                        SpoilerVeil {
                            objectName: "newestVeil"
                            anchors.fill: newestIcon
                            source: newestIcon
                            active: homeModel.newestHidden
                            radius: 8
                        }
                        Column {
                            id: newestHeading
                            anchors.verticalCenter: parent.verticalCenter
                            x: 44 + 12
                            width: parent.width - x - (showNewest.visible ? showNewest.width + 12 : 0)
                            spacing: 2
                            Text {
                                text: "Newest Release"
                                font.pixelSize: 12
                                font.bold: true
                                color: Theme.purpleText
                            }
                            Text {
                                objectName: "newestLabel"
                                width: parent.width
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                text: homeModel.newestLabel
                                font.pixelSize: 17
                                font.weight: Font.DemiBold
                                font.italic: homeModel.newestHidden
                                color: homeModel.newestHidden ? Theme.secondaryText : Theme.primaryText
                            }
                        }
                        MouseArea {
                            objectName: "revealNewestArea"
                            anchors.left: parent.left
                            anchors.right: newestHeading.right
                            anchors.top: parent.top
                            anchors.bottom: parent.bottom
                            visible: homeModel.newestHidden
                            cursorShape: Qt.PointingHandCursor
                            onClicked: homeModel.revealNewest()
                        }
                        AdaptiveButton {
                            id: showNewest
                            objectName: "showNewestButton"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            visible: homeModel.newestHidden
                            text: "Show"
                            padding: 6
                            horizontalPadding: 14
                            font.pixelSize: 13
                            Accessible.name: "Show the newest chapter"
                            Keys.onReturnPressed: event => { homeModel.revealNewest(); event.accepted = true }
                            Keys.onEnterPressed: event => { homeModel.revealNewest(); event.accepted = true }
                            onClicked: homeModel.revealNewest()
                        }
                    }
                    Text {
                        objectName: "newestSummary"
                        width: parent.width
                        visible: homeModel.newestSummary.length > 0
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        text: homeModel.newestSummary
                        font.pixelSize: 15
                        font.italic: homeModel.newestHidden
                        color: Theme.secondaryText
                        MouseArea {
                            anchors.fill: parent
                            visible: homeModel.newestHidden
                            cursorShape: Qt.PointingHandCursor
                            onClicked: homeModel.revealNewest()
                        }
                    }
                    HomeCardButton {
                        objectName: "newestButton"
                        width: parent.width
                        symbol: "book.pages.fill"
                        text: homeModel.newestButtonText
                        titleSize: 15
                        Accessible.description: homeModel.newestLabel
                        onClicked: homeModel.readNewest()
                        onFocusedByKeyboard: view.reveal(newestCard)
                    }
                }
            }

            // Progress through everything published; nothing to press here.
            GlassCard {
                id: archiveCard
                objectName: "archiveCard"
                width: content.width
                Column {
                    width: parent.width
                    spacing: 8
                    Item {
                        width: parent.width
                        height: Math.max(archiveLines.implicitHeight, completedCapsule.height)
                        Column {
                            id: archiveLines
                            anchors.left: parent.left
                            anchors.right: completedCapsule.left
                            anchors.rightMargin: 8
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            Text {
                                text: "Archive Progress"
                                font.pixelSize: 15
                                font.bold: true
                                color: Theme.primaryText
                            }
                            Text {
                                objectName: "archiveSummary"
                                width: parent.width
                                elide: Text.ElideRight
                                text: homeModel.archiveSummary
                                font.pixelSize: 12
                                color: Theme.secondaryText
                            }
                        }
                        Rectangle {
                            id: completedCapsule
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: completedText.implicitWidth + 16
                            height: completedText.implicitHeight + 6
                            radius: height / 2
                            color: Theme.greenTint
                            Text {
                                id: completedText
                                objectName: "completedText"
                                anchors.centerIn: parent
                                text: homeModel.completedText
                                font.pixelSize: 11
                                font.bold: true
                                color: Theme.teodricText
                            }
                        }
                    }
                    HomeProgressBar {
                        objectName: "archiveProgress"
                        width: parent.width
                        value: homeModel.archiveFraction
                        Accessible.name: homeModel.archiveSummary
                    }
                    HomeCardButton {
                        objectName: "statisticsLink"
                        width: parent.width
                        symbol: "book.fill"
                        text: "Reading Statistics"
                        titleSize: 15
                        onClicked: view.openStatistics()
                        onFocusedByKeyboard: view.reveal(archiveCard)
                    }
                }
            }
        }
    }
}
