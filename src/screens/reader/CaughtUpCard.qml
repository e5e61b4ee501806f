import QtQuick
import QtQuick.Controls.Basic as Basic
import Inkvale

// The end of a chapter still being published: how much is out, how much is to come, when the last
// page came, a check for new pages and the way on to the next chapter.
Rectangle {
    id: card
    required property ReaderViewModel model

    height: content.implicitHeight + 48
    radius: 16
    color: Theme.cardBackground
    border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
    border.width: 1

    component CardButton: Basic.Button {
        id: button
        property bool filled: false
        activeFocusOnTab: true
        padding: 10
        horizontalPadding: 18
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        contentItem: Text {
            text: button.text
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: button.filled ? Theme.onFill : Theme.purpleText
            horizontalAlignment: Text.AlignHCenter
        }
        background: Rectangle {
            radius: 10
            color: button.filled ? (button.down ? Qt.lighter(Theme.purple, 1.1) : Theme.purple) : "transparent"
            border.width: button.activeFocus ? 2 : (button.filled ? 0 : 1)
            border.color: button.activeFocus ? Theme.focusRing : Theme.controlBorder
        }
    }

    Column {
        id: content
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 10
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "checkmark.circle.fill"
            size: 40
            color: Theme.greenText
        }
        Text {
            objectName: "caughtUpTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "You're caught up"
            font.pixelSize: 22
            font.bold: true
            color: Theme.primaryText
        }
        Text {
            objectName: "caughtUpSummary"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: card.model.caughtUpSummary + " · " + card.model.caughtUpToCome
            font.pixelSize: 14
            color: Theme.primaryText
        }
        Text {
            objectName: "caughtUpLastPosted"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            visible: text.length > 0
            text: card.model.caughtUpLastPosted
            font.pixelSize: 13
            color: Theme.secondaryText
        }
        Text {
            objectName: "caughtUpStatus"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: text.length > 0
            text: card.model.caughtUpStatus
            font.pixelSize: 13
            color: Theme.secondaryText
        }
        Item { width: 1; height: 4 }
        CardButton {
            id: checkButton
            objectName: "checkForPagesButton"
            anchors.horizontalCenter: parent.horizontalCenter
            filled: true
            enabled: !card.model.checkingForPages
            text: "Check for new pages"
            onClicked: card.model.checkForNewPages()
        }
        CardButton {
            objectName: "nextChapterButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: card.model.nextChapterTitle.length > 0
            text: card.model.nextChapterTitle
            onClicked: card.model.openNextChapter()
        }
    }
}
