import QtQuick
import QtTest
import Inkvale

// The app's window as the app loads it.
TestCase {
    id: testCase
    name: "AppWindow"
    when: windowShown

    Component {
        id: appWindow
        AppWindow {
            rootModel: RootViewModel {}
        }
    }

    SignalSpy {
        id: closing
        signalName: "closing"
    }

    SignalSpy {
        id: ambiguous
        signalName: "activatedAmbiguously"
    }

    // Ctrl+Q leaves the way a window manager's close does, so the app's one quit path runs: the last
    // window closes, the event loop ends, the window size and every pending save are written. It is
    // an application shortcut, so the key reaches it from another window too (the test's own, where
    // the test's key presses land).
    function test_ctrlQClosesTheWindow() {
        const window = createTemporaryObject(appWindow, testCase)
        verify(window)
        tryVerify(() => window.visible)
        closing.target = window
        closing.clear()
        const quitShortcut = findChild(window, "quitShortcut")
        verify(quitShortcut, "quitShortcut")
        ambiguous.target = quitShortcut
        ambiguous.clear()

        keyClick(Qt.Key_Q, Qt.ControlModifier)
        compare(ambiguous.count, 0)
        tryCompare(closing, "count", 1)
        tryVerify(() => !window.visible)
    }
}
