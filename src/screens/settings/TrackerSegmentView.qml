pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Inkvale

// The settings screen's second segment: the reading-time figures, the counters of the run, the mirror
// of the site's cookies, the importer and the reading time per chapter. It sizes itself to its column
// so the settings screen can scroll it with its own frame; everything it shows comes from the model.
Item {
    id: view
    // The settings screen hands this on to the root, which turns it into its reader position.
    signal openReader(string chapter, real page)
    // Charts of the same figures, on a page of their own.
    signal openStatistics()

    implicitWidth: 390
    implicitHeight: column.implicitHeight

    TrackerSegmentViewModel {
        id: segmentModel
        onOpenReader: (chapter, page) => view.openReader(chapter, page)
    }
    readonly property TrackerSegmentViewModel viewModel: segmentModel

    // A figure of the statistics card: the number over its label.
    component StatItem: Column {
        id: stat
        required property string value
        required property string label
        property color valueColor: Theme.primaryText
        spacing: 2
        Accessible.role: Accessible.StaticText
        Accessible.name: label + ": " + value
        Text {
            width: stat.width
            horizontalAlignment: Text.AlignHCenter
            text: stat.value
            font.pixelSize: 22
            font.bold: true
            color: stat.valueColor
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 12
        }
        Text {
            width: stat.width
            horizontalAlignment: Text.AlignHCenter
            text: stat.label
            font.pixelSize: 11
            color: Theme.secondaryText
            elide: Text.ElideRight
        }
    }

    // One cookie of the inspector: its name, and its value as the site would receive it.
    component CookieRow: RowLayout {
        id: cookie
        required property string name
        required property string value
        spacing: 8
        Accessible.role: Accessible.StaticText
        Accessible.name: name + " " + value
        Text {
            text: cookie.name
            font.family: "monospace"
            font.pixelSize: 12
            color: Theme.primaryText
        }
        Item { Layout.fillWidth: true }
        Text {
            Layout.maximumWidth: cookie.width / 2
            elide: Text.ElideLeft
            text: cookie.value
            font.family: "monospace"
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.purpleText
        }
    }

    // A plain button that the keyboard can press with Return and Enter as well as Space.
    component PlainButton: Basic.Button {
        id: plain
        flat: true
        hoverEnabled: true
        Accessible.name: text
        Keys.onReturnPressed: event => { plain.clicked(); event.accepted = true }
        Keys.onEnterPressed: event => { plain.clicked(); event.accepted = true }
    }

    Column {
        id: column
        width: view.width
        spacing: 20

        // The reading-time figures and the counters of the run.
        GlassCard {
            objectName: "trackerStatsCard"
            width: column.width
            Column {
                width: parent.width
                spacing: 14
                Item {
                    width: parent.width
                    height: Math.max(totalColumn.height, sessionColumn.height)
                    Column {
                        id: totalColumn
                        spacing: 2
                        Text {
                            text: "Active Reading Time"
                            font.pixelSize: 15
                            color: Theme.secondaryText
                        }
                        Text {
                            objectName: "trackerTotalTime"
                            text: segmentModel.totalReadingText
                            font.pixelSize: 26
                            font.bold: true
                            color: Theme.purpleText
                        }
                    }
                    Column {
                        id: sessionColumn
                        anchors.right: parent.right
                        spacing: 2
                        Text {
                            anchors.right: parent.right
                            text: "Session Time"
                            font.pixelSize: 15
                            color: Theme.secondaryText
                        }
                        Text {
                            objectName: "trackerSessionTime"
                            anchors.right: parent.right
                            text: segmentModel.sessionText
                            font.pixelSize: 26
                            font.bold: true
                            color: Theme.greenText
                        }
                    }
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
                }
                Row {
                    id: figures
                    width: parent.width
                    StatItem {
                        width: figures.width / 4
                        value: String(segmentModel.uniquePages)
                        label: "Unique Pages"
                    }
                    StatItem {
                        width: figures.width / 4
                        value: String(segmentModel.chaptersRead)
                        label: "Chapters Read"
                        valueColor: Theme.teodricText
                    }
                    StatItem {
                        objectName: "trackerStreak"
                        width: figures.width / 4
                        value: String(segmentModel.streak)
                        label: "Streak"
                        valueColor: Theme.readable(segmentModel.streakColor)
                    }
                    StatItem {
                        width: figures.width / 4
                        value: String(segmentModel.bestStreak)
                        label: "Best Streak"
                    }
                }
                SettingsButton {
                    objectName: "statisticsButton"
                    width: parent.width
                    text: "Statistics"
                    onClicked: view.openStatistics()
                }
            }
        }

        // The mirror of the site's tracking cookies.
        GlassCard {
            objectName: "trackerCookieCard"
            width: column.width
            Column {
                width: parent.width
                spacing: 10
                RowLayout {
                    width: parent.width
                    spacing: 8
                    SymbolIcon {
                        symbol: "shield.lefthalf.filled"
                        size: 20
                        color: Theme.purpleText
                    }
                    Text {
                        Layout.fillWidth: true
                        elide: Text.ElideRight
                        text: "Velvet Orchid Saga Cookies"
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: Theme.primaryText
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    PlainButton {
                        id: copyButton
                        objectName: "trackerCopyButton"
                        text: "Copy"
                        padding: 6
                        horizontalPadding: 12
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        onClicked: segmentModel.copyCookies()
                        contentItem: Row {
                            spacing: 4
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: "doc.on.doc"
                                size: 14
                                color: Theme.purpleText
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: copyButton.text
                                font: copyButton.font
                                color: Theme.purpleText
                            }
                        }
                        background: Rectangle {
                            radius: height / 2
                            color: Qt.rgba(Theme.purple.r, Theme.purple.g, Theme.purple.b,
                                           copyButton.down ? 0.3 : 0.15)
                            border.color: Theme.focusRing
                            border.width: copyButton.visualFocus ? 2 : 0
                        }
                    }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: segmentModel.syncCaption
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
                Rectangle {
                    width: parent.width
                    height: cookieRows.implicitHeight + 20
                    radius: 8
                    color: Qt.rgba(0.5, 0.5, 0.5, 0.08)
                    Column {
                        id: cookieRows
                        x: 10
                        y: 10
                        width: parent.width - 20
                        spacing: 6
                        CookieRow {
                            width: cookieRows.width
                            name: "VOSLastPageViewed"
                            value: segmentModel.cookieLastPageViewed
                        }
                        CookieRow {
                            width: cookieRows.width
                            name: "VOSPagesRead"
                            value: segmentModel.cookiePagesRead
                        }
                        CookieRow {
                            width: cookieRows.width
                            name: "VOSConsecutivePages"
                            value: segmentModel.cookieConsecutivePages
                        }
                        CookieRow {
                            objectName: "trackerRetinaRow"
                            width: cookieRows.width
                            name: "HTTP_IS_RETINA"
                            value: segmentModel.cookieRetina
                        }
                    }
                }
            }
        }

        // The importer: a browser's cookie string, a page address, a chapter-page id or a whole state.
        GlassCard {
            objectName: "trackerImportCard"
            width: column.width
            Column {
                width: parent.width
                spacing: 10
                Text {
                    text: "Import Cookies from Browser"
                    font.pixelSize: 17
                    font.weight: Font.DemiBold
                    color: Theme.primaryText
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "Paste your Cookie header string from Safari / Chrome DevTools:"
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
                Basic.TextField {
                    id: importField
                    objectName: "trackerImportField"
                    width: parent.width
                    placeholderText: "VOSLastPageViewed=24-1; VOSPagesRead=42..."
                    font.pixelSize: 12
                    color: Theme.primaryText
                    placeholderTextColor: Theme.secondaryText
                    selectByMouse: true
                    Accessible.name: "Cookie string"
                    // The model holds the text: a success empties it there and the field follows.
                    text: segmentModel.importInput
                    onTextEdited: segmentModel.importInput = text
                    onAccepted: segmentModel.importCookies()
                    background: Rectangle {
                        implicitHeight: 32
                        radius: 6
                        color: Theme.cardBackground
                        border.color: importField.activeFocus ? Theme.focusRing : Qt.rgba(0.5, 0.5, 0.5, 0.4)
                        border.width: importField.activeFocus ? 2 : 1
                    }
                }
                Basic.Switch {
                    id: markToggle
                    objectName: "trackerMarkPriorToggle"
                    width: parent.width
                    text: "Mark all prior chapters as read on import"
                    font.pixelSize: 14
                    checked: segmentModel.markPriorRead
                    onToggled: segmentModel.markPriorRead = checked
                    Accessible.name: text
                    Keys.onReturnPressed: event => { segmentModel.markPriorRead = !segmentModel.markPriorRead; event.accepted = true }
                    Keys.onEnterPressed: event => { segmentModel.markPriorRead = !segmentModel.markPriorRead; event.accepted = true }
                    contentItem: Text {
                        leftPadding: markToggle.indicator.width + markToggle.spacing
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.Wrap
                        text: markToggle.text
                        font: markToggle.font
                        color: Theme.primaryText
                    }
                }
                PlainButton {
                    id: importButton
                    objectName: "trackerImportButton"
                    width: parent.width
                    text: "Import Cookies"
                    padding: 10
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    onClicked: segmentModel.importCookies()
                    contentItem: Item {
                        implicitHeight: importLabel.implicitHeight
                        Row {
                            id: importLabel
                            anchors.centerIn: parent
                            spacing: 6
                            SymbolIcon {
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: "arrow.down.doc.fill"
                                size: 18
                                color: Theme.onFill
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: importButton.text
                                font: importButton.font
                                color: Theme.onFill
                            }
                        }
                    }
                    background: Rectangle {
                        radius: 10
                        color: importButton.down ? Qt.lighter(Theme.purple, 1.1) : Theme.purple
                        border.color: Theme.primaryText
                        border.width: importButton.visualFocus ? 2 : 0
                    }
                }
                Text {
                    objectName: "trackerImportMessage"
                    width: parent.width
                    visible: segmentModel.importMessage.length > 0
                    wrapMode: Text.Wrap
                    text: segmentModel.importMessage
                    font.pixelSize: 12
                    color: Theme.readable(segmentModel.importMessageColor)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        // The reading time per chapter, longest first; each row opens the reader at that chapter.
        Column {
            width: column.width
            spacing: 10
            Text {
                text: "Chapter Reading Times"
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.primaryText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "trackerNoChapterTimes"
                width: parent.width
                visible: segmentModel.chapterTimes.count === 0
                wrapMode: Text.Wrap
                text: "No chapter reading times recorded yet. Read pages in the Reader tab to track time!"
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            GlassCard {
                objectName: "trackerChapterTimesCard"
                width: parent.width
                visible: segmentModel.chapterTimes.count > 0
                padding: 6
                Column {
                    id: timeRows
                    width: parent.width
                    Repeater {
                        model: segmentModel.chapterTimes
                        PlainButton {
                            id: timeRow
                            required property int index
                            required property string title
                            required property string durationText
                            objectName: "trackerChapterTime" + index
                            width: timeRows.width
                            padding: 8
                            horizontalPadding: 10
                            text: title
                            Accessible.description: durationText
                            onClicked: segmentModel.openChapterTime(index)
                            contentItem: RowLayout {
                                spacing: 8
                                Column {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Text {
                                        width: parent.width
                                        elide: Text.ElideRight
                                        text: timeRow.title
                                        font.pixelSize: 15
                                        color: Theme.primaryText
                                    }
                                    Text {
                                        width: parent.width
                                        elide: Text.ElideRight
                                        text: timeRow.durationText
                                        font.pixelSize: 11
                                        color: Theme.secondaryText
                                    }
                                }
                                SymbolIcon {
                                    symbol: "chevron.right"
                                    size: 16
                                    color: Theme.secondaryText
                                }
                            }
                            background: Rectangle {
                                radius: 12
                                color: timeRow.down ? Qt.rgba(0.5, 0.5, 0.5, 0.18)
                                                    : timeRow.hovered ? Qt.rgba(0.5, 0.5, 0.5, 0.08) : "transparent"
                                border.color: Theme.focusRing
                                border.width: timeRow.visualFocus ? 2 : 0
                            }
                        }
                    }
                }
            }
        }
    }

    // "Cookies Copied": shown while the model says so; OK, Escape or a click outside closes it, and the
    // model hears of every way it closes.
    Connections {
        target: segmentModel
        function onShowCopiedAlertChanged() {
            if (segmentModel.showCopiedAlert)
                copiedAlert.open()
            else
                copiedAlert.close()
        }
    }
    Basic.Popup {
        id: copiedAlert
        objectName: "trackerCopiedAlert"
        parent: T.Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(300, (parent ? parent.width : 300) - 40)
        modal: true
        focus: true
        padding: 20
        closePolicy: Basic.Popup.CloseOnEscape | Basic.Popup.CloseOnPressOutside
        onClosed: segmentModel.showCopiedAlert = false
        onOpened: okButton.forceActiveFocus(Qt.PopupFocusReason)
        background: Rectangle {
            radius: 14
            color: Theme.cardBackground
            border.color: Qt.rgba(0.5, 0.5, 0.5, 0.3)
        }
        contentItem: Column {
            spacing: 12
            Accessible.role: Accessible.AlertMessage
            Accessible.name: "Cookies Copied"
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Cookies Copied"
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.primaryText
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: "VOS first-party cookie string has been copied to your clipboard."
                font.pixelSize: 13
                color: Theme.primaryText
            }
            PlainButton {
                id: okButton
                objectName: "trackerCopiedOk"
                width: parent.width
                text: "OK"
                font.pixelSize: 17
                font.weight: Font.DemiBold
                onClicked: copiedAlert.close()
                contentItem: Text {
                    horizontalAlignment: Text.AlignHCenter
                    text: okButton.text
                    font: okButton.font
                    color: Theme.purpleText
                }
                background: Rectangle {
                    radius: 8
                    color: okButton.down ? Qt.rgba(0.5, 0.5, 0.5, 0.15) : "transparent"
                    border.color: Theme.focusRing
                    border.width: okButton.visualFocus ? 2 : 0
                }
            }
        }
    }
}
