import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Dialogs
import QtQuick.Layouts
import QtQuick.Templates as T
import Inkvale

// Signing in to the WebDAV storage the reading progress syncs through, and choosing the folder the
// sync client keeps in step. The password field is the only place the password is held; it is
// emptied whenever the dialog closes.
Basic.Dialog {
    id: dialog

    // The settings screen shows the account through the same model.
    readonly property CloudAccountViewModel account: model

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(440, parent ? parent.width - 32 : 440)
    modal: true
    focus: true
    padding: 20
    closePolicy: T.Popup.CloseOnEscape
    title: qsTr("Cloud Account")

    function signIn() {
        if (!model.busy)
            model.signIn(addressField.text, userField.text, passwordField.text);
    }

    onAboutToShow: {
        addressField.text = model.serverAddress;
        userField.text = model.userName;
        passwordField.text = "";
        (addressField.text.length > 0 ? passwordField : addressField).forceActiveFocus();
    }
    onClosed: passwordField.text = ""

    CloudAccountViewModel {
        id: model
        onSignedInWith: dialog.close()
        onFailed: passwordField.forceActiveFocus()
    }

    FolderDialog {
        id: folderDialog
        title: qsTr("Synced Folder")
        currentFolder: "file://" + model.folder
        onAccepted: model.setFolderUrl(selectedFolder)
    }

    background: Rectangle {
        radius: 16
        color: Theme.cardBackground
        border.color: Qt.rgba(1, 1, 1, 0.22)
    }

    header: Text {
        text: dialog.title
        padding: 20
        bottomPadding: 0
        font.pixelSize: 18
        font.weight: Font.DemiBold
        color: Theme.primaryText
    }

    contentItem: ColumnLayout {
        spacing: 10

        Text {
            Layout.fillWidth: true
            text: model.signedIn ? qsTr("Signed in as %1").arg(model.accountText) : qsTr("Not signed in")
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.secondaryText
        }

        Basic.TextField {
            id: addressField
            Layout.fillWidth: true
            placeholderText: qsTr("Server address (https://…)")
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            enabled: !model.busy
            KeyNavigation.tab: userField
            onAccepted: dialog.signIn()
        }
        Basic.TextField {
            id: userField
            Layout.fillWidth: true
            placeholderText: qsTr("User name")
            inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            enabled: !model.busy
            KeyNavigation.tab: passwordField
            KeyNavigation.backtab: addressField
            onAccepted: dialog.signIn()
        }
        Basic.TextField {
            id: passwordField
            Layout.fillWidth: true
            placeholderText: qsTr("Password")
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            enabled: !model.busy
            KeyNavigation.tab: signInButton
            KeyNavigation.backtab: userField
            onAccepted: dialog.signIn()
        }

        Text {
            Layout.fillWidth: true
            visible: model.errorText.length > 0
            text: model.errorText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.errorText
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Basic.BusyIndicator {
                running: model.busy
                visible: model.busy
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
            }
            Item {
                Layout.fillWidth: true
            }
            Basic.Button {
                text: qsTr("Sign Out")
                visible: model.signedIn
                enabled: !model.busy
                onClicked: model.signOut()
            }
            Basic.Button {
                id: cancelButton
                text: qsTr("Cancel")
                KeyNavigation.tab: chooseButton
                KeyNavigation.backtab: signInButton
                onClicked: dialog.close()
            }
            Basic.Button {
                id: signInButton
                text: qsTr("Sign In")
                highlighted: true
                enabled: !model.busy
                KeyNavigation.tab: cancelButton
                KeyNavigation.backtab: passwordField
                onClicked: dialog.signIn()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.topMargin: 6
            implicitHeight: 1
            color: Theme.secondaryText
            opacity: 0.3
        }

        Text {
            text: qsTr("Synced Folder")
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.primaryText
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Text {
                Layout.fillWidth: true
                text: model.folder
                elide: Text.ElideMiddle
                font.pixelSize: 13
                color: Theme.secondaryText
            }
            Basic.Button {
                id: chooseButton
                text: qsTr("Choose…")
                KeyNavigation.tab: addressField
                KeyNavigation.backtab: cancelButton
                onClicked: folderDialog.open()
            }
        }
        Text {
            Layout.fillWidth: true
            visible: model.folderError.length > 0 || model.folderChangePending
            text: model.folderError.length > 0 ? model.folderError
                                               : qsTr("The new folder is used from the next start.")
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: model.folderError.length > 0 ? Theme.errorText : Theme.secondaryText
        }
    }
}
