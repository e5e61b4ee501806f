import QtQuick
import Inkvale

// The next page's teaser: a header with the supporters' link, the preview image, the quote.
Rectangle {
    id: card
    property string previewURL
    property bool hasQuote: false
    property string quoteAuthor
    property string quoteText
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
            }
        }
        Row {
            objectName: "teaserQuote"
            visible: card.hasQuote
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
