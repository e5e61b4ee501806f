import QtQuick
import QtQuick.Controls.Basic as Basic
import Inkvale

// A sheet's navigation bar (inline title, one trailing button) above a vertically scrolling column.
Rectangle {
    id: frame
    property string title
    property string buttonText: "Done"
    property Item header: null
    default property alias content: column.data
    readonly property alias column: column
    signal dismiss()

    color: Theme.backgroundColor
    radius: 14

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 52
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 6
            width: 36; height: 5; radius: 2.5
            color: Qt.rgba(0.5, 0.5, 0.5, 0.4)
        }
        Text {
            objectName: "sheetTitle"
            anchors.centerIn: parent
            width: parent.width - 2 * (done.width + 12)
            horizontalAlignment: Text.AlignHCenter
            // A long title on a narrow sheet gets smaller before anything is cut, and then loses its
            // middle: the page number at its end stays.
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 12
            elide: Text.ElideMiddle
            text: frame.title
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        Basic.Button {
            id: done
            objectName: "sheetButton"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            text: frame.buttonText
            onClicked: frame.dismiss()
            contentItem: Text {
                text: done.text
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.purpleText
            }
            background: Item {}
        }
    }
    Flickable {
        id: body
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Column {
            id: column
            x: 16
            y: 8
            width: body.width - 32
            spacing: 12
        }
    }
}
