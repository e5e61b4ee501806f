import QtQuick
import Inkvale

// The translucent bar material in a rounded rectangle with a faint inner outline.
Rectangle {
    property real cornerRadius: 20
    property bool interactive: false
    radius: cornerRadius
    color: Theme.material
    border.color: Qt.rgba(1, 1, 1, 0.18)
    border.width: 1
}
