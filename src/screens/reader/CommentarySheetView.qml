import QtQuick
import Inkvale

// The author commentary, one card per paragraph, each voice in its own colour.
SheetFrame {
    id: sheet
    // A list model with the roles hasAuthor, author, text.
    property var commentary: null
    property int page: 1
    title: "Author Commentary \u2014 Page " + page

    function voiceColor(author) {
        return (author || "").toLowerCase() === "marisel" ? Theme.mariselText : Theme.teodricText
    }

    SheetEmptyState {
        visible: !sheet.commentary || sheet.commentary.count === 0
        symbol: "pencil.and.outline"
        message: "No author commentary for this page."
    }
    Repeater {
        model: sheet.commentary
        delegate: Rectangle {
            id: card
            required property bool hasAuthor
            required property string author
            required property string text
            objectName: "commentaryCard"
            readonly property color voice: sheet.voiceColor(author)
            width: sheet.column.width
            height: inner.implicitHeight + 24
            radius: 12
            color: Qt.rgba(0.5, 0.5, 0.5, 0.08)
            Column {
                id: inner
                x: 12; y: 12
                width: parent.width - 24
                spacing: 6
                Row {
                    objectName: "authorLine"
                    visible: card.hasAuthor
                    spacing: 6
                    Rectangle {
                        width: 8; height: 8; radius: 4
                        anchors.verticalCenter: parent.verticalCenter
                        color: card.voice
                    }
                    Text {
                        objectName: "authorName"
                        text: card.author
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: card.voice
                    }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: card.text
                    font.pixelSize: 16
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 16 * 1.25 + 4
                    color: Theme.primaryText
                }
            }
        }
    }
}
