/*
 * Checks an account with the server and saves it only after the server has agreed. The address is
 * tested locally first, then empty fields are turned away, then a temporary record store puts the
 * credentials to the server. Its reply is turned into an Outcome, whose default value means
 * success. Saving goes keyring first and settings second, so a keyring failure leaves the settings
 * as they were. Signing out works the other way round: settings first, keyring second.
 */
#include "CloudSignIn.h"

#include "CloudSyncManager.h"
#include "WebDavRecordStore.h"
#include "platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace CloudSignIn {

namespace {

Outcome outcome(Problem problem, const QString &message)
{
    return Outcome{problem, message};
}

// The server's answer to the account check, told the way someone at the sign-in form can act on.
Outcome judge(const WebDavRecordStore::Reply &reply, const QUrl &url)
{
    const QString host = url.host();
    // A default Outcome carries Problem::none, so ok() is true for it.
    if (reply.status == 207 || reply.status == 200)
        return {};
    if (reply.status == 401 || reply.status == 403)
        return outcome(Problem::credentials, u"The server refused the user name or password."_s);
    // Tested ahead of the catch-all for other statuses below, which would otherwise hide the
    // redirect behind a general message.
    if (reply.redirectRefused)
        return outcome(Problem::server,
                       u"The server sent the sign-in on to another address, which is not followed. "
                       "Enter the address it leads to."_s);
    if (reply.status == 404)
        return outcome(Problem::server, u"There is no WebDAV folder at this address. Check the address."_s);
    if (reply.status >= 500)
        return outcome(Problem::server, u"The server at %1 ran into a problem. Try again later."_s.arg(host));
    // Any status not handled above ends here, for example 405. Below this point the status is 0,
    // so there is no HTTP answer to judge and the network error has to explain the failure.
    if (reply.status != 0)
        return outcome(
            Problem::server,
            u"The server at %1 did not answer as WebDAV storage does. Check the address."_s.arg(host));
    switch (reply.error) {
    case QNetworkReply::HostNotFoundError:
        return outcome(
            Problem::hostNotFound,
            u"No server named %1 was found. Check the address and the network connection."_s.arg(host));
    case QNetworkReply::SslHandshakeFailedError:
        return outcome(
            Problem::certificate,
            u"The certificate of %1 is not trusted by this computer, so the password was not sent."_s.arg(
                host));
    case QNetworkReply::ConnectionRefusedError:
        return outcome(
            Problem::unreachable,
            u"%1 did not accept the connection. Check the address and its port number."_s.arg(host));
    case QNetworkReply::TimeoutError:
        return outcome(
            Problem::unreachable,
            u"%1 did not answer in time. Check the address and the network connection."_s.arg(host));
    default:
        return outcome(Problem::unreachable,
                       u"%1 could not be reached. Check the address and the network connection."_s.arg(host));
    }
}

} // namespace

std::optional<Outcome> checkAddress(const QUrl &url)
{
    // An address the account accepts leaves here, whatever its scheme, so the tests below see
    // refused addresses alone.
    if (!CloudAccount::refusalFor(url))
        return std::nullopt;
    // The account decides what is refused; here it is only told apart, so the rule lives in one place.
    if (!url.isValid() || url.host().isEmpty())
        return outcome(Problem::address, u"Enter the server's address, starting with https://."_s);
    if (!url.userInfo().isEmpty())
        return outcome(
            Problem::address,
            u"Leave the user name and password out of the address; they have fields of their own."_s);
    // The scheme by itself is not the reason for refusal: an http address gets this far only if
    // the account turned it down.
    if (url.scheme().compare(u"http"_s, Qt::CaseInsensitive) == 0)
        return outcome(Problem::plainHttp,
                       u"Plain http is refused for %1: the password would cross the network unprotected. "
                       "Use an https address."_s.arg(url.host()));
    // Whatever else the account refuses gets the general hint, so a refusal is never lost for want
    // of a matching case.
    return outcome(Problem::address, u"Enter the server's address, starting with https://."_s);
}

// The credentials are taken by value, so the coroutine owns them across its suspensions. defaults
// is a reference and must outlive the task.
QCoro::Task<Outcome> signIn(UserDefaults &defaults, CloudAccount::Credentials credentials, bool keepPassword)
{
    if (const auto refused = checkAddress(credentials.url))
        co_return *refused;
    if (credentials.user.isEmpty())
        co_return outcome(Problem::credentials, u"Enter the user name."_s);
    if (credentials.password.isEmpty())
        co_return outcome(Problem::credentials, u"Enter the password."_s);

    // This store serves the one check. It lives in the coroutine's frame, so it stays alive while
    // the reply is awaited.
    WebDavRecordStore::Options options;
    options.account = std::make_shared<CloudAccount>(defaults);
    options.state = &defaults;
    options.containerIdentifier = CloudSyncManager::containerIdentifier();
    WebDavRecordStore store(std::move(options));
    const WebDavRecordStore::Reply reply = co_await store.checkAccount(credentials);
    const Outcome checked = judge(reply, credentials.url);
    if (!checked.ok())
        co_return checked;

    // Without keepPassword the keyring is skipped, but the address and user name are still saved
    // below.
    if (keepPassword) {
        if (const auto error =
                co_await CloudAccount::storePassword(credentials.url, credentials.user, credentials.password))
            co_return outcome(
                Problem::keyring,
                u"The server accepted the password, but %1, so nothing was saved."_s.arg(error->description));
    }
    // Reached once the server has agreed and the keyring step has succeeded or was not wanted; an
    // earlier return leaves the stored account alone.
    CloudAccount(defaults).setAccount(credentials.url, credentials.user);
    co_return Outcome{};
}

QCoro::Task<std::optional<CloudError>> signOut(UserDefaults &defaults)
{
    CloudAccount account(defaults);
    if (!account.isConfigured())
        co_return std::nullopt;
    // Copied before the account is cleared, because the keyring entry is found by these two
    // values.
    const QUrl url = account.serverUrl();
    const QString user = account.userName();
    account.clearAccount();
    co_return co_await CloudAccount::deletePassword(url, user);
}

} // namespace CloudSignIn
