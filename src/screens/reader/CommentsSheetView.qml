import QtQuick
import Inkvale

// Reader comments and replies; supporters' comments carry a badge and a tinted card.
SheetFrame {
    id: sheet
    property string heading
    // A list model with the roles author, date, body, isVOK, isReply.
    property var comments: null
    property int page: 1
    title: heading

    SheetEmptyState {
        visible: !sheet.comments || sheet.comments.count === 0
        symbol: "bubble.left.and.bubble.right"
        message: "No comments on this page."
    }
    Repeater {
        model: sheet.comments
        delegate: Item {
            id: entry
            required property string author
            required property string date
            required property string body
            required property bool isVOK
            required property bool isReply
            objectName: "commentCard"
            readonly property real indent: isReply ? 24 : 0
            width: sheet.column.width
            height: card.height
            Rectangle {
                id: card
                x: entry.indent
                width: parent.width - entry.indent
                height: inner.implicitHeight + 24
                radius: 12
                color: entry.isVOK ? Qt.rgba(Theme.vokBackground.r, Theme.vokBackground.g, Theme.vokBackground.b, 0.3)
                                              : Qt.rgba(0.5, 0.5, 0.5, 0.08)
                Column {
                    id: inner
                    x: 12; y: 12
                    width: parent.width - 24
                    spacing: 6
                    Item {
                        width: parent.width
                        height: Math.max(author.implicitHeight, badge.height)
                        Row {
                            spacing: 6
                            Text {
                                id: author
                                text: entry.author
                                font.pixelSize: 15
                                font.weight: Font.DemiBold
                                color: Theme.primaryText
                            }
                            Rectangle {
                                id: badge
                                objectName: "vokBadge"
                                visible: entry.isVOK
                                anchors.verticalCenter: author.verticalCenter
                                width: badgeText.implicitWidth + 12
                                height: badgeText.implicitHeight + 4
                                radius: height / 2
                                color: Theme.vokBackground
                                Text {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: "VOK Member"
                                    font.pixelSize: 10
                                    font.bold: true
                                    color: Theme.vokBadgeText
                                }
                            }
                        }
                        Text {
                            objectName: "commentDate"
                            visible: entry.date.length > 0
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: entry.date
                            font.pixelSize: 11
                            color: Theme.secondaryText
                        }
                    }
                    Text {
                        width: parent.width
                        wrapMode: Text.Wrap
                        text: entry.body
                        font.pixelSize: 16
                        lineHeightMode: Text.FixedHeight
                        lineHeight: 16 * 1.25 + 3
                        color: Theme.primaryText
                    }
                }
            }
        }
    }
}
