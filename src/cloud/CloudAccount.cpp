/*
 * Keeps the address and user name in the settings and the password in the system keyring, and
 * joins them into credentials on request. The password calls are coroutines that each run one
 * keyring job, unless a test keyring is installed, which answers at once. Settings and keyring are
 * changed by separate calls, so a caller has to keep the two in step.
 */
#include "CloudAccount.h"

#include "platform/UserDefaults.h"

#include <QCoro/QCoroSignal>
#include <QHostAddress>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace {

// Shared by the whole process and not owned: whoever installs one must keep it alive until it is
// replaced or reset to nullptr.
CloudAccount::Keyring *testKeyring = nullptr;

// Leaves out user info and a trailing slash, so an address typed with or without the final slash
// finds the same entry. Changing this form would leave passwords already stored under names that
// are no longer looked up.
QString keyringKey(const QUrl &url, const QString &user)
{
    return user + u'@' + url.toString(QUrl::RemoveUserInfo | QUrl::StripTrailingSlash);
}

CloudError keyringError(const QKeychain::Job &job)
{
    return CloudError{CloudError::Kind::account,
                      u"the system keyring could not be used (%1)"_s.arg(job.errorString())};
}

template<typename Job> QCoro::Task<> finished(Job *job)
{
    // The callers own the job through a unique_ptr and read its error and text after it finishes,
    // so it must not delete itself.
    job->setAutoDelete(false);
    // Never let a missing keyring push the password into a settings file.
    job->setInsecureFallback(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

} // namespace

CloudAccount::CloudAccount(UserDefaults &defaults)
    : m_defaults(defaults)
{}

// A missing or malformed setting gives an invalid URL, which isConfigured treats as no account.
QUrl CloudAccount::serverUrl() const
{
    return QUrl(m_defaults.string(serverUrlKey).value_or(QString()), QUrl::StrictMode);
}

QString CloudAccount::userName() const
{
    return m_defaults.string(userNameKey).value_or(QString());
}

bool CloudAccount::isConfigured() const
{
    return serverUrl().isValid() && !serverUrl().isEmpty() && !userName().isEmpty();
}

void CloudAccount::setAccount(const QUrl &url, const QString &user)
{
    m_defaults.setString(serverUrlKey, url.toString());
    m_defaults.setString(userNameKey, user);
    m_defaults.synchronize();
}

// Forgets the settings only. The keyring entry stays until deletePassword is called with the same
// address and user name, so a caller that wants both gone must still have them at hand.
void CloudAccount::clearAccount()
{
    m_defaults.remove(serverUrlKey);
    m_defaults.remove(userNameKey);
    m_defaults.synchronize();
}

// A variable that is set but empty still counts as a password, and the keyring is then not asked.
std::optional<QString> CloudAccount::passwordFromEnvironment()
{
    if (!qEnvironmentVariableIsSet(passwordVariable))
        return std::nullopt;
    return qEnvironmentVariable(passwordVariable);
}

std::optional<QString> CloudAccount::refusalFor(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return u"the server address is not a valid http or https address"_s;
    if (!url.userInfo().isEmpty())
        return u"the server address must not carry a user name or password; use --user"_s;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https"_s)
        return std::nullopt;
    if (scheme != u"http"_s)
        return u"the server address is not a valid http or https address"_s;
    const QString host = url.host();
    // Only a literal IP address parses here. Any host name except localhost gives a null address
    // and is refused over plain http, even one that would resolve to this machine.
    const QHostAddress address(host);
    if (host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || (!address.isNull() && address.isLoopback()))
        return std::nullopt;
    return u"plain http is refused for %1: the password would cross the network in the clear; use https"_s
        .arg(host);
}

QCoro::Task<Result<std::optional<CloudAccount::Credentials>, CloudError>> CloudAccount::credentials() const
{
    if (!isConfigured())
        co_return std::optional<Credentials>();
    // Both are read once, before the wait, so the password returned belongs to the address and
    // user beside it even if the settings change meanwhile.
    const QUrl url = serverUrl();
    const QString user = userName();
    if (const auto password = passwordFromEnvironment())
        co_return std::optional<Credentials>(Credentials{url, user, *password});
    const auto stored = co_await readPassword(url, user);
    if (!stored.ok())
        co_return stored.error();
    if (!stored.value())
        co_return std::optional<Credentials>();
    co_return std::optional<Credentials>(Credentials{url, user, *stored.value()});
}

void CloudAccount::replaceKeyringForTests(Keyring *keyring)
{
    testKeyring = keyring;
}

QCoro::Task<Result<std::optional<QString>, CloudError>> CloudAccount::readPassword(QUrl url, QString user)
{
    if (testKeyring)
        co_return testKeyring->read(keyringKey(url, user));
    auto job = std::make_unique<QKeychain::ReadPasswordJob>(QString(keyringService));
    job->setKey(keyringKey(url, user));
    co_await finished(job.get());
    // No entry is a normal answer, kept apart from a keyring that failed, so credentials can
    // report "no password" without an error.
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::optional<QString>();
    if (job->error() != QKeychain::NoError)
        co_return keyringError(*job);
    co_return std::optional<QString>(job->textData());
}

// An empty result means the password was stored; a value is the reason it was not.
QCoro::Task<std::optional<CloudError>> CloudAccount::storePassword(QUrl url, QString user, QString password)
{
    if (testKeyring)
        co_return testKeyring->write(keyringKey(url, user), password);
    auto job = std::make_unique<QKeychain::WritePasswordJob>(QString(keyringService));
    job->setKey(keyringKey(url, user));
    job->setTextData(password);
    co_await finished(job.get());
    if (job->error() != QKeychain::NoError)
        co_return keyringError(*job);
    co_return std::nullopt;
}

QCoro::Task<std::optional<CloudError>> CloudAccount::deletePassword(QUrl url, QString user)
{
    if (testKeyring)
        co_return testKeyring->remove(keyringKey(url, user));
    auto job = std::make_unique<QKeychain::DeletePasswordJob>(QString(keyringService));
    job->setKey(keyringKey(url, user));
    co_await finished(job.get());
    // An entry that is already gone counts as deleted, so the call can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return keyringError(*job);
    co_return std::nullopt;
}
