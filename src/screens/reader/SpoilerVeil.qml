import QtQuick
import Inkvale

// Covers a picture of a page not read yet: the picture drawn from a handful of pixels and scaled up
// smoothly, which keeps its colours and loses every shape, under a crossed-out eye. The picture itself
// is not drawn while the veil is up. Multi-pass blur effects are not in the Qt this builds against,
// and this costs one tiny texture.
Item {
    id: veil
    // The picture to cover; a sibling, so that the veil can stand in its place.
    property Item source: null
    property bool active: false
    property real radius: 0
    property real eyeSize: 16

    visible: active
    ShaderEffectSource {
        anchors.fill: parent
        sourceItem: veil.active ? veil.source : null
        hideSource: veil.active
        textureSize: Qt.size(6, 6)
        smooth: true
    }
    Rectangle {
        anchors.fill: parent
        radius: veil.radius
        color: Qt.rgba(0.5, 0.5, 0.5, 0.35)
    }
    Text {
        objectName: "spoilerEye"
        anchors.centerIn: parent
        // The icon font's "visibility off".
        text: "\ue8f5"
        font.family: Symbols.fontFamily
        font.pixelSize: veil.eyeSize
        color: "white"
        style: Text.Outline
        styleColor: Qt.rgba(0, 0, 0, 0.35)
    }
}
