#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class UserDefaults;

/// The cloud account dialog's logic: who is signed in to which WebDAV server, signing in (checked
/// with the server before the password goes to the keyring, as `inkvale-cli cloud login` does),
/// signing out, and the folder the sync client keeps in step. The settings screen shows the
/// account through it too. The password passes through signIn() and is kept nowhere here.
class CloudAccountViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    Q_PROPERTY(bool signedIn READ signedIn NOTIFY accountChanged)
    /// The server's address; empty when nobody is signed in.
    Q_PROPERTY(QString serverAddress READ serverAddress NOTIFY accountChanged)
    /// The user name; empty when nobody is signed in.
    Q_PROPERTY(QString userName READ userName NOTIFY accountChanged)
    /// "reader at https://cloud.example/dav/", or "not signed in".
    Q_PROPERTY(QString accountText READ accountText NOTIFY accountChanged)
    /// True while the server is being asked about the account.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    /// Why the last sign-in or sign-out did not work, in a sentence; empty otherwise.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    /// The folder the sync client keeps in step.
    Q_PROPERTY(QString folder READ folder NOTIFY folderChanged)
    /// Why the last folder chosen was not taken; empty otherwise.
    Q_PROPERTY(QString folderError READ folderError NOTIFY folderChanged)
    /// The folder was changed in this run; the sync picks it up at the next start.
    Q_PROPERTY(bool folderChangePending READ folderChangePending NOTIFY folderChanged)

public:
    /// Made in QML: it works with the settings of the engine's core.
    explicit CloudAccountViewModel(QObject *parent = nullptr);
    explicit CloudAccountViewModel(UserDefaults &defaults, QObject *parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    [[nodiscard]] bool signedIn() const;
    [[nodiscard]] QString serverAddress() const;
    [[nodiscard]] QString userName() const;
    [[nodiscard]] QString accountText() const;
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] QString folder() const;
    [[nodiscard]] QString folderError() const { return m_folderError; }
    [[nodiscard]] bool folderChangePending() const { return m_folderChangePending; }

    /// Checks the account with the server and keeps it when the server accepts it; signedInWith()
    /// or failed() tells how it went. Ignored while a check runs.
    Q_INVOKABLE void signIn(const QString &address, const QString &user, const QString &password);
    Q_INVOKABLE void signOut();
    /// Takes the folder when it can be used (see folderError); true when it was taken.
    Q_INVOKABLE bool setFolder(const QString &path);
    /// The same for a folder dialog's answer, which is a file address.
    Q_INVOKABLE bool setFolderUrl(const QUrl &url);

Q_SIGNALS:
    void accountChanged();
    void busyChanged();
    void errorTextChanged();
    void folderChanged();
    /// The server accepted the account and it is kept.
    void signedInWith();
    /// The sign-in was refused; errorText says why.
    void failed();

private:
    void setBusy(bool busy);
    void setErrorText(const QString &text);

    UserDefaults *m_defaults = nullptr;
    bool m_busy = false;
    QString m_errorText;
    QString m_folderError;
    bool m_folderChangePending = false;
};
