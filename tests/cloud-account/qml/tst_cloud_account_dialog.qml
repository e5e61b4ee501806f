import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Inkvale

Item {
    id: top
    width: 100
    height: 100

    // The dialog sits in a window of its own so that its overlay is that window's.
    ApplicationWindow {
        id: window
        width: 480
        height: 720
        visible: true

        CloudAccountDialog {
            id: dialog
        }

        TestCase {
            name: "CloudAccountDialog"
            when: windowShown

            // Every item under the dialog's content, depth first, in the order the dialog lays them out.
            function descendants(item) {
                let found = [];
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i];
                    found.push(child);
                    found = found.concat(descendants(child));
                }
                return found;
            }
            function textFields() {
                return descendants(dialog.contentItem).filter(item => item instanceof TextField);
            }
            function button(label) {
                const buttons = descendants(dialog.contentItem).filter(
                                  item => item instanceof Button && item.text === label);
                verify(buttons.length === 1, "one button reads " + label);
                return buttons[0];
            }
            // The dialog's error line: the text it shows in red, under the fields.
            function errorLine() {
                const lines = descendants(dialog.contentItem).filter(
                                item => item instanceof Text && Qt.colorEqual(item.color, Theme.errorText)
                                && item.text === dialog.account.errorText);
                return lines.length > 0 ? lines[0] : null;
            }
            function typeInto(field, text) {
                mouseClick(field);
                tryVerify(() => field.activeFocus, 5000, "the field takes the focus");
                field.selectAll();
                keyClick(Qt.Key_Backspace);
                compare(field.text, "");
                for (let i = 0; i < text.length; ++i)
                    keyClick(text[i]);
                compare(field.text, text);
            }

            function initTestCase() {
                // The keys go to the active window's focus item, and the run's own window is shown
                // first.
                window.requestActivate();
                tryVerify(() => window.active, 5000, "the dialog's window is active");
            }

            function test_wrongThenRightPassword() {
                cloud.forgetKeyring();
                verify(!dialog.account.signedIn);
                dialog.open();
                tryVerify(() => dialog.opened, 5000, "the dialog opens");

                const fields = textFields();
                compare(fields.length, 3);
                const address = fields[0], user = fields[1], password = fields[2];
                compare(password.echoMode, TextInput.Password);

                // A wrong password: the server refuses it, the dialog says so and stays open, and the
                // keyring keeps nothing.
                typeInto(address, cloud.baseUrl);
                typeInto(user, cloud.user);
                typeInto(password, "wrong");
                mouseClick(button(qsTr("Sign In")));
                tryVerify(() => !dialog.account.busy && dialog.account.errorText.length > 0, 30000,
                          "the server's answer arrives");
                const line = errorLine();
                verify(line !== null, "the dialog shows the error");
                verify(line.visible);
                compare(line.text, "The server refused the user name or password.");
                verify(dialog.opened);
                verify(!dialog.account.signedIn);
                compare(cloud.keyringPasswords().length, 0);

                // The right password, sent with Enter from the password field: the dialog closes
                // and the keyring holds the password.
                typeInto(password, cloud.password);
                keyClick(Qt.Key_Return);
                tryVerify(() => !dialog.visible, 30000, "the dialog closes once the server accepts");
                verify(dialog.account.signedIn);
                compare(dialog.account.errorText, "");
                compare(dialog.account.userName, cloud.user);
                compare(cloud.keyringPasswords(), [cloud.password]);
                // The password leaves the field with the dialog.
                compare(password.text, "");
            }
        }
    }
}
