import QtQuick
import QtQuick.Controls.Basic as Basic
import Inkvale

// Jump anywhere: Quick Jump entries while the search is empty, then every chapter the search finds.
SheetFrame {
    id: sheet
    required property ReaderViewModel model
    title: "Chapter Navigation"
    buttonText: "Close"

    // Every entry opens its page and closes the sheet.
    function open(chapter, page) {
        sheet.model.openChapter(chapter, page)
        sheet.dismiss()
    }

    Basic.TextField {
        id: search
        objectName: "chapterSearch"
        width: parent.width
        placeholderText: "Search chapter # or title..."
        placeholderTextColor: Theme.secondaryText
        color: Theme.primaryText
        font.pixelSize: 16
        text: sheet.model.chapterSearchQuery
        onTextEdited: sheet.model.chapterSearchQuery = text
        background: Rectangle { radius: 10; color: Qt.rgba(0.5, 0.5, 0.5, 0.15) }
    }
    Text {
        objectName: "quickJumpHeader"
        visible: sheet.model.quickJumpEntries.count > 0
        text: "Quick Jump"
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.secondaryText
    }
    Repeater {
        model: sheet.model.quickJumpEntries
        delegate: Rectangle {
            id: jump
            required property string title
            required property string chapter
            required property int page
            objectName: "quickJump"
            width: sheet.column.width
            height: 44
            radius: 10
            color: Theme.cardBackground
            Text {
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                width: parent.width - 24
                elide: Text.ElideRight
                text: jump.title
                font.pixelSize: 16
                color: Theme.purpleText
            }
            MouseArea {
                anchors.fill: parent
                onClicked: sheet.open(jump.chapter, jump.page)
            }
        }
    }
    Text {
        objectName: "allChaptersHeader"
        text: sheet.model.allChaptersTitle
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.secondaryText
    }
    Repeater {
        model: sheet.model.sheetChapters
        delegate: Rectangle {
            id: row
            required property string title
            required property string chapter
            required property bool current
            required property bool read
            required property int pages
            objectName: "chapterRow"
            width: sheet.column.width
            height: 44
            radius: 10
            color: Theme.cardBackground
            Text {
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                width: parent.width - 24 - mark.width - 8
                elide: Text.ElideRight
                text: row.title
                font.pixelSize: 16
                font.bold: row.current
                color: Theme.primaryText
            }
            Text {
                id: mark
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: 12
                text: row.read ? "\u2713 Read" : row.pages + "p"
                font.pixelSize: 12
                color: row.read ? Theme.teodricText : Theme.secondaryText
            }
            MouseArea {
                anchors.fill: parent
                onClicked: sheet.open(row.chapter, 1)
            }
        }
    }
}
