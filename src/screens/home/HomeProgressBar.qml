import QtQuick
import Inkvale

// A thin bar filled to a fraction, tinted purple.
Rectangle {
    id: bar
    // 0 to 1; anything beyond shows as a full bar.
    property real value: 0
    implicitHeight: 6
    radius: height / 2
    color: Qt.rgba(0.5, 0.5, 0.5, 0.22)
    Accessible.role: Accessible.ProgressBar
    Rectangle {
        objectName: "fill"
        width: bar.width * Math.min(1, Math.max(0, bar.value))
        height: parent.height
        radius: parent.radius
        color: Theme.purple
    }
}
