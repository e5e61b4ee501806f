import QtQuick
import QtTest
import Inkvale

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: pickerComponent
        AppIconPicker {
            width: 360
        }
    }

    TestCase {
        name: "AppIconPicker"
        when: windowShown

        function findNamed(item, name) {
            if (item.objectName === name)
                return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findNamed(item.children[i], name)
                if (found)
                    return found
            }
            return null
        }

        function cleanup() {
            // Back to the default, so each test starts from it.
            const picker = createTemporaryObject(pickerComponent, root)
            verify(picker.viewModel.choose(""))
        }

        function test_showsTheThreeIconsWithTheDefaultChosen() {
            const picker = createTemporaryObject(pickerComponent, root)
            verify(picker.visible)
            verify(picker.implicitHeight > 60)
            const labels = picker.viewModel.icons.map(icon => icon.label)
            compare(labels, ["Classic", "Skill (Ch. 110)", "Ribbon"])
            compare(picker.viewModel.currentIcon, "")
            tryVerify(() => findNamed(picker, "appIcon-AppIcon-Ribbon") !== null)
            verify(findNamed(picker, "appIcon-Classic").chosen)
            verify(!findNamed(picker, "appIcon-AppIcon-Ribbon").chosen)
        }

        function test_clickChoosesAndMarks() {
            const picker = createTemporaryObject(pickerComponent, root)
            tryVerify(() => findNamed(picker, "appIcon-AppIcon-Ribbon") !== null)
            const ribbon = findNamed(picker, "appIcon-AppIcon-Ribbon")
            mouseClick(ribbon)
            compare(picker.viewModel.currentIcon, "AppIcon-Ribbon")
            verify(ribbon.chosen)
            verify(!findNamed(picker, "appIcon-Classic").chosen)
            // A new picker reads the stored choice.
            const later = createTemporaryObject(pickerComponent, root)
            compare(later.viewModel.currentIcon, "AppIcon-Ribbon")
        }

        function test_keyboardReachesAndChooses() {
            const picker = createTemporaryObject(pickerComponent, root)
            tryVerify(() => findNamed(picker, "appIcon-AppIcon-Skill") !== null)
            const classic = findNamed(picker, "appIcon-Classic")
            classic.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            const skill = findNamed(picker, "appIcon-AppIcon-Skill")
            verify(skill.activeFocus)
            keyClick(Qt.Key_Space)
            compare(picker.viewModel.currentIcon, "AppIcon-Skill")
        }
    }
}
