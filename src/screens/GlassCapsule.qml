import QtQuick
import Inkvale

// A capsule background: filled with the tint when selected, the bar material otherwise.
Rectangle {
    property bool isSelected: false
    property color tint: Theme.purple
    radius: height / 2
    color: isSelected ? tint : Theme.material
    border.color: Theme.controlBorder
    border.width: 1
}
