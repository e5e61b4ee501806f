import QtQuick
import Inkvale

// The page's transcript: actions, captions, dialogue in the speaker's colour, plain text.
SheetFrame {
    id: sheet
    // A list model with the roles kind, characterClass, speaker, text.
    property var transcript: null
    property string chapterTitle
    property int page: 1
    title: "Transcript \u2014 Page " + page

    SheetEmptyState {
        visible: !sheet.transcript || sheet.transcript.count === 0
        symbol: "text.bubble"
        message: "No transcript available for this page."
    }
    Repeater {
        model: sheet.transcript
        delegate: Item {
            id: row
            required property string kind
            required property string characterClass
            required property string speaker
            required property string text
            required property int index
            objectName: "transcriptRow"
            readonly property color speakerColor: Theme.characterColor(characterClass || "", Theme.isDark)
            width: sheet.column.width
            height: kind === "dialogue" ? bubble.height : line.implicitHeight
            Text {
                id: line
                visible: row.kind !== "dialogue"
                width: parent.width
                wrapMode: Text.Wrap
                text: row.text
                font.italic: row.kind === "action"
                font.pixelSize: row.kind === "caption" ? 13 : 16
                color: row.kind === "action" ? Theme.actionText
                     : row.kind === "caption" ? Theme.secondaryText : Theme.primaryText
            }
            Rectangle {
                id: bubble
                objectName: "dialogueBubble"
                visible: row.kind === "dialogue"
                width: parent.width
                height: speech.implicitHeight + 20
                radius: 10
                color: Qt.rgba(row.speakerColor.r, row.speakerColor.g, row.speakerColor.b, 0.1)
                Column {
                    id: speech
                    x: 10; y: 10
                    width: parent.width - 20
                    spacing: 2
                    Text {
                        objectName: "speaker"
                        text: row.speaker || ""
                        font.bold: true
                        font.pixelSize: 15
                        color: Theme.readable(row.speakerColor)
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: row.text
                        font.pixelSize: 16
                        color: Theme.primaryText
                    }
                }
            }
        }
    }
}
