import QtQuick
import QtTest
import Inkvale

Item {
    id: top
    width: 390
    height: 844

    Component {
        id: searchComponent
        ArchiveView {
            anchors.fill: parent
            searchMode: true
        }
    }

    SignalSpy {
        id: opened
        signalName: "openReader"
    }

    TestCase {
        name: "TranscriptResults"
        when: windowShown

        function test_hitsFollowTheChaptersAndOpenTheReader() {
            const view = createTemporaryObject(searchComponent, top)
            opened.target = view
            opened.clear()
            const section = findChild(view, "transcriptResults")
            verify(section)
            verify(!section.visible)

            view.viewModel.searchText = "teap"
            tryCompare(section, "visible", true)
            tryCompare(view.viewModel.transcriptHits, "count", 2)
            // No chapter is called that, yet the screen is not empty: no placeholder.
            compare(view.viewModel.filteredChapters.count, 0)
            verify(!findChild(view, "archivePlaceholder").visible)

            // Reading order, and the markup of a line is shown as its text.
            tryVerify(() => findChild(view, "transcriptHit-1") !== null, 5000, "the second hit is drawn")
            const second = findChild(view, "transcriptHit-1")
            mouseClick(second)
            compare(opened.count, 1)
            compare(opened.signalArguments[0][0], "2")
            compare(opened.signalArguments[0][1], 5)

            // From the field, Down reaches the first hit and Enter opens it.
            findChild(view, "archiveSearch").forceActiveFocus()
            keyClick(Qt.Key_Down)
            const list = findChild(view, "transcriptHits")
            tryVerify(() => list.activeFocus)
            compare(list.currentIndex, 0)
            keyClick(Qt.Key_Return)
            compare(opened.count, 2)
            compare(opened.signalArguments[1][0], "1")
            compare(opened.signalArguments[1][1], 2)

            view.viewModel.searchText = ""
            compare(view.viewModel.transcriptHits.count, 0)
            verify(!section.visible)
        }

        // Nothing is read here, so with spoiler-safe mode every hit is covered: a click shows the
        // line and only the next one opens the reader; Return does the same from the keyboard.
        function test_spoilerSafeCoversHits() {
            const view = createTemporaryObject(searchComponent, top)
            opened.target = view
            opened.clear()
            spoilers.enabled = true
            try {
                view.viewModel.searchText = "teap"
                tryCompare(view.viewModel.transcriptHits, "count", 2)
                tryVerify(() => findChild(view, "transcriptHit-1") !== null, 5000, "the second hit is drawn")
                const second = findChild(view, "transcriptHit-1")
                verify(second.hidden)
                compare(second.lineMarkup, "Not read yet \u2022 Click to show")
                verify(second.place.indexOf("Paper Boats") < 0)
                mouseClick(second)
                compare(opened.count, 0)
                verify(!second.hidden)
                verify(second.lineMarkup.indexOf("<b>") >= 0)
                mouseClick(second)
                compare(opened.count, 1)

                findChild(view, "archiveSearch").forceActiveFocus()
                keyClick(Qt.Key_Down)
                const list = findChild(view, "transcriptHits")
                tryVerify(() => list.activeFocus)
                verify(findChild(view, "transcriptHit-0").hidden)
                keyClick(Qt.Key_Return)
                compare(opened.count, 1)
                verify(!findChild(view, "transcriptHit-0").hidden)
                keyClick(Qt.Key_Return)
                compare(opened.count, 2)
            } finally {
                spoilers.enabled = false
            }
        }
    }
}
