import QtQuick
import Inkvale

// The reader tab's screen for the page it was built with.
Item {
    id: reader
    property string initialChapter
    property real initialPage: 1

    function screenshotScenes() { return [] }
    function prepareScene(name) {}
    function sceneReady() { return true }

    ComingSoonView {
        anchors.fill: parent
        title: "Chapter " + reader.initialChapter + ", page " + reader.initialPage
        symbol: "book.pages.fill"
    }
}
