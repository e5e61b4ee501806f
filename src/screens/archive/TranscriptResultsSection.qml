pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Basic
import Inkvale

// Below the chapters on the search tab: the cached pages whose transcript or commentary holds the
// search text, each with its matching line and the match in bold. A click or Enter opens the reader
// at that page; with spoiler-safe mode, a page not read yet shows "Not read yet" until the first click
// or Enter. It takes the height its rows need, up to the height it is given, and scrolls beyond.
Item {
    id: section
    objectName: "transcriptResults"
    required property TranscriptResultsModel results
    signal openHit(int row)

    function focusFirst() {
        if (hitList.count === 0)
            return
        hitList.currentIndex = 0
        hitList.forceActiveFocus(Qt.TabFocusReason)
    }

    visible: results.count > 0 || results.error.length > 0
    implicitHeight: visible ? heading.height + hitList.contentHeight + 14 : 0
    clip: true

    Column {
        id: heading
        width: section.width
        topPadding: 14
        bottomPadding: 4
        spacing: 4
        Text {
            x: 16
            width: parent.width - 32
            text: section.results.heading
            font.pixelSize: 13
            font.weight: Font.DemiBold
            font.capitalization: Font.AllUppercase
            color: Theme.secondaryText
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "transcriptError"
            x: 16
            width: parent.width - 32
            visible: section.results.error.length > 0
            text: section.results.error
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.errorText
        }
    }

    ListView {
        id: hitList
        objectName: "transcriptHits"
        y: heading.height
        width: section.width
        height: section.height - heading.height
        model: section.results
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        highlightMoveDuration: 0
        activeFocusOnTab: true
        Basic.ScrollBar.vertical: Basic.ScrollBar {}
        Accessible.role: Accessible.List
        Accessible.name: section.results.heading
        Keys.onReturnPressed: section.openHit(hitList.currentIndex)
        Keys.onEnterPressed: section.openHit(hitList.currentIndex)

        delegate: Rectangle {
            id: hitRow
            required property int index
            required property string place
            required property string lineMarkup
            required property bool hidden
            readonly property bool isCurrent: ListView.isCurrentItem && hitList.activeFocus
            objectName: "transcriptHit-" + index
            width: hitList.width
            height: hitText.implicitHeight + 16
            radius: 10
            color: isCurrent || hitMouse.containsMouse ? Theme.purpleTint : "transparent"
            border.color: isCurrent ? Theme.focusRing : "transparent"
            border.width: 2
            Accessible.role: Accessible.ListItem
            Accessible.name: place
            Accessible.description: hidden ? "Not read yet. Press Return or click to show the line" : ""

            Column {
                id: hitText
                x: 16
                y: 8
                width: parent.width - 32
                spacing: 2
                Text {
                    width: parent.width
                    text: hitRow.place
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.purpleText
                }
                Text {
                    width: parent.width
                    text: hitRow.lineMarkup
                    textFormat: hitRow.hidden ? Text.PlainText : Text.StyledText
                    font.italic: hitRow.hidden
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    font.pixelSize: 15
                    color: hitRow.hidden ? Theme.secondaryText : Theme.primaryText
                }
            }
            MouseArea {
                id: hitMouse
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: section.openHit(hitRow.index)
            }
        }
    }
}
