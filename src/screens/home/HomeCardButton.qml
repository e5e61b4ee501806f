pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Layouts
import Inkvale

// A home card's full-width button: a leading symbol, a title with an optional caption under it, and a
// chevron. A desktop button too: Tab reaches it, Return, Enter and Space press it, and it shows where
// the keyboard is.
Basic.Button {
    id: button
    property string symbol
    property string subtitle
    property int titleSize: 16
    // Asks the screen to scroll it into view when the keyboard lands on it.
    signal focusedByKeyboard()

    flat: true
    hoverEnabled: true
    padding: 12
    horizontalPadding: 16
    font.pixelSize: titleSize
    font.weight: Font.DemiBold
    Accessible.name: text
    Accessible.description: subtitle

    // Return and Enter press it as Space does, which the desktop expects of a focused button.
    Keys.onReturnPressed: event => { button.clicked(); event.accepted = true }
    Keys.onEnterPressed: event => { button.clicked(); event.accepted = true }
    onVisualFocusChanged: if (visualFocus) button.focusedByKeyboard()

    contentItem: RowLayout {
        spacing: 10
        SymbolIcon {
            Layout.preferredWidth: 24
            symbol: button.symbol
            size: 22
            color: Theme.purpleText
        }
        Column {
            Layout.fillWidth: true
            spacing: 2
            Text {
                width: parent.width
                elide: Text.ElideRight
                text: button.text
                font: button.font
                color: Theme.primaryText
            }
            Text {
                width: parent.width
                visible: button.subtitle.length > 0
                elide: Text.ElideRight
                text: button.subtitle
                font.pixelSize: 12
                color: Theme.secondaryText
            }
        }
        SymbolIcon {
            symbol: "chevron.right"
            size: 20
            color: Theme.secondaryText
        }
    }
    background: Rectangle {
        implicitHeight: 48
        radius: height / 2
        color: button.down ? Qt.darker(Theme.material, 1.15)
                           : button.hovered ? Qt.tint(Theme.material, Qt.rgba(Theme.purple.r, Theme.purple.g,
                                                                                Theme.purple.b, 0.14))
                                            : Theme.material
        border.color: button.visualFocus ? Theme.focusRing : Theme.controlBorder
        border.width: button.visualFocus ? 2 : 1
    }
}
