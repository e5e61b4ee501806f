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
        visible: sheet.model.quickJumpEntries.length > 0
        text: "Quick Jump"
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: Theme.secondaryText
    }
    Repeater {
        model: sheet.model.quickJumpEntries
        delegate: Rectangle {
            required property var modelData
            objectName: "quickJump"
            property string title: modelData.title
            width: sheet.column.width
            height: 44
            radius: 10
            color: Theme.cardBackground
            Text {
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                width: parent.width - 24
                elide: Text.ElideRight
                text: parent.modelData.title
                font.pixelSize: 16
                color: Theme.purple
            }
            MouseArea {
                anchors.fill: parent
                onClicked: sheet.open(parent.modelData.chapter, parent.modelData.page)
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
            required property var modelData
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
                text: row.modelData.label
                font.pixelSize: 16
                font.bold: row.modelData.current
                color: Theme.primaryText
            }
            Text {
                id: mark
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: parent.right
                anchors.rightMargin: 12
                text: row.modelData.read ? "\u2713 Read" : row.modelData.pages + "p"
                font.pixelSize: 12
                color: row.modelData.read ? Theme.teodric : Theme.secondaryText
            }
            MouseArea {
                anchors.fill: parent
                onClicked: sheet.open(row.modelData.id, 1)
            }
        }
    }
}
