import QtQuick
import QtQuick.Window
import Inkvale

// The app's one window.
Window {
    id: window
    required property RootViewModel rootModel
    width: 430
    height: 860
    minimumWidth: 320
    minimumHeight: 480
    visible: true
    title: "inkvale"
    color: Theme.backgroundColor

    property alias rootView: rootView

    // The screenshot mode draws each scene in a chosen preset without touching the stored one.
    function setPreset(raw) { Theme.overridePreset = raw }

    ReadingActivity { window: window }
    RootView {
        id: rootView
        objectName: "rootView"
        anchors.fill: parent
        model: window.rootModel
    }

    Shortcut {
        sequence: "F11"
        onActivated: window.visibility = window.visibility === Window.FullScreen ? Window.Windowed : Window.FullScreen
    }
    // One sequence: the standard quit key is Ctrl+Q here, and naming it twice makes Qt call the
    // shortcut ambiguous and never fire it. Quitting closes the window as the window manager's close
    // does, so the app leaves by its one path: the size remembered, every save written.
    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: window.close()
    }
}
