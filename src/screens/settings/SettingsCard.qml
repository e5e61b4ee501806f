import QtQuick
import Inkvale

// A settings card: a header row of a symbol and a headline, then the card's rows in a column.
GlassCard {
    id: card
    property string symbol
    property color symbolColor: Theme.purpleText
    property string title
    default property alias rows: column.data
    property alias spacing: column.spacing

    Column {
        id: column
        width: card.width - 2 * card.padding
        spacing: 12
        Row {
            spacing: 8
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                symbol: card.symbol
                size: 20
                color: card.symbolColor
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: card.title
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.primaryText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
    }
}
