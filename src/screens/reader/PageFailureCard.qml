import QtQuick
import QtQuick.Controls.Basic as Basic
import Inkvale

// Why the page is not shown, and "Retry".
Rectangle {
    id: card
    property string title
    property string detail
    readonly property alias retryButton: retryButton
    signal retry()

    height: content.implicitHeight + 40
    radius: 14
    color: Theme.cardBackground
    border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
    border.width: 1

    Column {
        id: content
        anchors.centerIn: parent
        width: parent.width - 40
        spacing: 10
        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            symbol: "exclamationmark.triangle"
            size: 30
            color: Theme.secondaryText
        }
        Text {
            objectName: "failureText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: card.title
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        Text {
            objectName: "failureDetail"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            visible: text.length > 0
            text: card.detail
            font.pixelSize: 13
            color: Theme.secondaryText
        }
        Basic.Button {
            id: retryButton
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Retry"
            activeFocusOnTab: true
            padding: 8
            horizontalPadding: 20
            onClicked: card.retry()
            Keys.onReturnPressed: card.retry()
            Keys.onEnterPressed: card.retry()
            contentItem: Text {
                text: "Retry"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.onFill
                horizontalAlignment: Text.AlignHCenter
            }
            background: Rectangle {
                radius: 8
                color: retryButton.down ? Qt.lighter(Theme.purple, 1.1) : Theme.purple
                border.width: retryButton.activeFocus ? 2 : 0
                border.color: Theme.focusRing
            }
        }
    }
}
