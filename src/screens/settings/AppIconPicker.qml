pragma ComponentBehavior: Bound
import QtQuick
import Inkvale

// The app icon part of the appearance card: a divider, the "App Icon" caption and one button per icon,
// the chosen one outlined. Where the desktop does not let the app change its icon, the whole part
// (divider included) takes no room at all.
Item {
    id: picker
    objectName: "appIconPicker"
    readonly property AppIconViewModel viewModel: iconModel

    visible: iconModel.supportsAlternateIcons
    implicitWidth: visible ? column.implicitWidth : 0
    implicitHeight: visible ? column.implicitHeight : 0

    AppIconViewModel {
        id: iconModel
    }

    Column {
        id: column
        width: picker.width
        spacing: 12

        Rectangle {
            width: parent.width
            height: 1
            color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.3)
        }
        Text {
            text: "App Icon"
            font.pixelSize: 15
            color: Theme.primaryText
        }
        Row {
            spacing: 16
            Repeater {
                model: iconModel.icons
                delegate: Item {
                    id: iconButton
                    required property var modelData
                    readonly property bool chosen: modelData.name === iconModel.currentIcon
                    objectName: "appIcon-" + (modelData.name === "" ? "Classic" : modelData.name)
                    width: Math.max(preview.width, caption.implicitWidth)
                    height: buttonColumn.implicitHeight

                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.label
                    Accessible.checkable: true
                    Accessible.checked: chosen
                    Accessible.onPressAction: choose()
                    Keys.onSpacePressed: choose()
                    Keys.onReturnPressed: choose()
                    Keys.onEnterPressed: choose()

                    function choose() { iconModel.choose(modelData.name) }

                    Column {
                        id: buttonColumn
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 6
                        Item {
                            id: preview
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 60
                            height: 60
                            // The pictures are drawn with the icon's own rounded corners.
                            Image {
                                anchors.fill: parent
                                source: iconButton.modelData.preview
                                sourceSize: Qt.size(120, 120)
                                fillMode: Image.PreserveAspectFit
                                smooth: true
                            }
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: -1.5
                                radius: 13
                                color: "transparent"
                                border.width: 3
                                border.color: iconButton.chosen ? Theme.focusRing : "transparent"
                            }
                            // The keyboard's place, apart from the choice's outline.
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: -5
                                radius: 16
                                color: "transparent"
                                border.width: 1
                                border.color: Theme.secondaryText
                                visible: iconButton.activeFocus
                            }
                        }
                        Text {
                            id: caption
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: iconButton.modelData.label
                            font.pixelSize: 12
                            color: iconButton.chosen ? Theme.primaryText : Theme.secondaryText
                        }
                    }
                    TapHandler {
                        onTapped: iconButton.choose()
                    }
                }
            }
        }
    }
}
