/*
 * Signs the reader in to and out of a cloud account and sets the synced folder, keeping the busy
 * state and error texts a dialog can show. Account and folder are read afresh from the
 * UserDefaults on each call, so the change signals only tell listeners to read again. Signing in
 * and out run as coroutines that report back through a callback, and m_busy lets one of them run
 * at a time. Until a UserDefaults is set, by constructor or classBegin(), the getters return empty
 * values and the actions do nothing.
 */
#include "CloudAccountViewModel.h"

#include "CoreAccess.h"
#include "cloud/CloudAccount.h"
#include "cloud/CloudSignIn.h"
#include "cloud/SyncedFolderKeyValueStore.h"
#include "core/InkvaleCore.h"
#include "platform/UserDefaults.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// Messages made for the command line start in lower case; the dialog shows sentences.
QString sentence(QString text)
{
    // Indexing the first character needs a non-empty text; "no such folder" becomes "No such
    // folder."
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    if (!text.endsWith(u'.'))
        text += u'.';
    return text;
}

// A bare host name means https: nobody should end up on plain http by leaving the scheme out.
QUrl addressFrom(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    // A scheme that was typed, even http, is kept; strict parsing makes a malformed address an
    // invalid URL instead of repairing it.
    return QUrl(text.contains(u"://"_s) ? text : u"https://"_s + text, QUrl::StrictMode);
}

// The credentials and callback are taken by value because the coroutine can outlive the call that
// started it; the defaults are only referenced and must outlive it. The callback captures the raw
// view model, so it may run only after the QPointer check.
QCoro::Task<> signInWith(QPointer<CloudAccountViewModel> model, UserDefaults &defaults,
                         CloudAccount::Credentials credentials,
                         std::function<void(const CloudSignIn::Outcome &)> done)
{
    const CloudSignIn::Outcome outcome = co_await CloudSignIn::signIn(defaults, credentials, true);
    // The dialog may be gone by now; the account is kept all the same, as the reader asked.
    if (model)
        done(outcome);
}

QCoro::Task<> signOutWith(QPointer<CloudAccountViewModel> model, UserDefaults &defaults,
                          std::function<void(const std::optional<CloudError> &)> done)
{
    const auto error = co_await CloudSignIn::signOut(defaults);
    if (model)
        done(error);
}

} // namespace

CloudAccountViewModel::CloudAccountViewModel(QObject *parent)
    : QObject(parent)
{}

CloudAccountViewModel::CloudAccountViewModel(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(&defaults)
{}

void CloudAccountViewModel::classBegin()
{
    // Defaults handed to the constructor win over those of the engine's core.
    if (m_defaults)
        return;
    InkvaleCore &core = CoreAccess::of(this);
    m_defaults = &core.defaults();
}

bool CloudAccountViewModel::signedIn() const
{
    return m_defaults && CloudAccount(*m_defaults).isConfigured();
}

QString CloudAccountViewModel::serverAddress() const
{
    return signedIn() ? CloudAccount(*m_defaults).serverUrl().toString() : QString();
}

QString CloudAccountViewModel::userName() const
{
    return signedIn() ? CloudAccount(*m_defaults).userName() : QString();
}

QString CloudAccountViewModel::accountText() const
{
    if (!signedIn())
        return u"not signed in"_s;
    return u"%1 at %2"_s.arg(userName(), serverAddress());
}

QString CloudAccountViewModel::folder() const
{
    return m_defaults ? SyncedFolderKeyValueStore::configuredFolder(*m_defaults) : QString();
}

void CloudAccountViewModel::signIn(const QString &address, const QString &user, const QString &password)
{
    if (m_busy || !m_defaults)
        return;
    setErrorText({});
    // Set before the coroutine starts, since it runs at once up to its first suspension and its
    // callback clears the flag.
    setBusy(true);
    const CloudAccount::Credentials credentials{addressFrom(address), user.trimmed(), password};
    auto task = signInWith(this, *m_defaults, credentials, [this](const CloudSignIn::Outcome &outcome) {
        setBusy(false);
        if (!outcome.ok()) {
            setErrorText(outcome.message);
            Q_EMIT failed();
            return;
        }
        Q_EMIT accountChanged();
        Q_EMIT signedInWith();
    });
    // Dropping the task does not cancel the coroutine; it runs on to its end.
    Q_UNUSED(task);
}

void CloudAccountViewModel::signOut()
{
    if (m_busy || !m_defaults)
        return;
    setErrorText({});
    setBusy(true);
    auto task = signOutWith(this, *m_defaults, [this](const std::optional<CloudError> &error) {
        setBusy(false);
        // Emitted even when an error came back, which here only adds a message about the keyring.
        Q_EMIT accountChanged();
        if (error)
            setErrorText(u"Signed out, but the password could not be removed from the system keyring."_s);
    });
    Q_UNUSED(task);
}

bool CloudAccountViewModel::setFolder(const QString &path)
{
    if (!m_defaults)
        return false;
    const QString before = folder();
    const auto problem = SyncedFolderKeyValueStore::setConfiguredFolder(*m_defaults, path);
    m_folderError = problem ? sentence(*problem) : QString();
    // Comparing what the store reports before and after means that setting the same folder again
    // marks nothing as pending.
    if (!problem && folder() != before)
        m_folderChangePending = true;
    Q_EMIT folderChanged();
    return !problem;
}

bool CloudAccountViewModel::setFolderUrl(const QUrl &url)
{
    // A URL that is not a local file is passed on as an empty path.
    return setFolder(url.isLocalFile() ? url.toLocalFile() : QString());
}

void CloudAccountViewModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void CloudAccountViewModel::setErrorText(const QString &text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}
