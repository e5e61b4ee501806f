import QtQuick
import Inkvale

// The next page's teaser: a header with the supporters' link, the preview image, the quote. While the
// page it previews is not read yet and spoiler-safe mode is on, the image is veiled and the quote kept
// back, until the reader asks to see them.
Rectangle {
    id: card
    property string previewURL
    property bool hasQuote: false
    property string quoteAuthor
    property string quoteText
    property bool hidden: false
    signal reveal()
    // Only web addresses are loaded: a page must not point the image loader at local files.
    readonly property bool loadable: /^https?:\/\//i.test(previewURL)

    implicitHeight: inner.implicitHeight + 32
    radius: 14
    color: Theme.material
    border.width: 1
    border.color: Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b, 0.2)

    Column {
        id: inner
        x: 16; y: 16
        width: parent.width - 32
        spacing: 12
        Item {
            width: parent.width
            height: 24
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                SymbolIcon { symbol: "sparkles"; size: 18; color: Theme.purpleText }
                Text {
                    text: "Next Page Teaser (Patreon)"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                }
            }
            Text {
                objectName: "patreonLink"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Patreon"
                font.pixelSize: 12
                color: Theme.purpleText
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: Qt.openUrlExternally("https://www.patreon.com/velvetorchidsaga")
                }
            }
        }
        Item {
            objectName: "teaserImage"
            visible: card.previewURL.length > 0 && preview.status !== Image.Error
            width: parent.width
            height: preview.status === Image.Ready ? width * preview.implicitHeight / Math.max(1, preview.implicitWidth)
                                                   : width * 111 / 640
            Rectangle {
                anchors.fill: parent
                visible: preview.status !== Image.Ready
                color: Qt.rgba(0.5, 0.5, 0.5, 0.1)
            }
            Rectangle {
                anchors.fill: parent
                radius: 8
                clip: true
                color: "transparent"
                Image {
                    id: preview
                    anchors.fill: parent
                    asynchronous: true
                    cache: false
                    fillMode: Image.PreserveAspectFit
                    source: card.loadable ? card.previewURL : ""
                }
                SpoilerVeil {
                    objectName: "teaserVeil"
                    anchors.fill: parent
                    source: preview
                    active: card.hidden
                    radius: 8
                    eyeSize: 28
                }
            }
        }
        Item {
            objectName: "teaserHiddenNote"
            visible: card.hidden
            width: parent.width
            height: Math.max(notYet.implicitHeight, showButton.implicitHeight)
            Text {
                id: notYet
                objectName: "notReadYet"
                anchors.left: parent.left
                anchors.right: showButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                wrapMode: Text.Wrap
                text: "Not read yet"
                font.italic: true
                font.pixelSize: 13
                color: Theme.secondaryText
            }
            AdaptiveButton {
                id: showButton
                objectName: "teaserShowButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Show"
                padding: 6
                horizontalPadding: 14
                font.pixelSize: 13
                Accessible.name: "Show the teaser"
                Keys.onReturnPressed: event => { card.reveal(); event.accepted = true }
                Keys.onEnterPressed: event => { card.reveal(); event.accepted = true }
                onClicked: card.reveal()
            }
        }
        Row {
            objectName: "teaserQuote"
            visible: card.hasQuote && !card.hidden
            width: parent.width
            spacing: 8
            Text {
                text: "\u201C"
                font.pixelSize: 34
                font.bold: true
                color: Theme.purpleText
            }
            Column {
                width: parent.width - 30
                spacing: 4
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: card.quoteText
                    font.italic: true
                    font.pixelSize: 13
                    color: Theme.primaryText
                }
                Text {
                    text: "\u2014 " + card.quoteAuthor
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: Theme.secondaryText
                }
            }
        }
    }
}
