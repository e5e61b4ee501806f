#pragma once

#include "CloudAccount.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

class UserDefaults;

/// Signing in to the WebDAV account and out of it, shared by `inkvale-cli cloud login|logout` and the
/// app's account dialog. The account is checked with the server before anything is kept, and what
/// goes wrong is said in words a reader can act on rather than in network error codes.
namespace CloudSignIn {

enum class Problem
{
    none,
    /// Not an http(s) address, or one that carries a user name or password.
    address,
    /// Plain http to a host other than this computer.
    plainHttp,
    /// The server refused the user name or the password.
    credentials,
    hostNotFound,
    /// Known host, but no answer: connection refused, timed out, network down.
    unreachable,
    certificate,
    /// The server answered, but not as a WebDAV folder does.
    server,
    /// The server accepted the password, but the keyring would not keep it.
    keyring,
};

struct Outcome
{
    Problem problem = Problem::none;
    /// One or two sentences for the person signing in; empty when it worked.
    QString message;
    [[nodiscard]] bool ok() const { return problem == Problem::none; }
};

/// What is wrong with this server address, or nothing. Checked before a password is asked for.
[[nodiscard]] std::optional<Outcome> checkAddress(const QUrl &url);

/// Checks the credentials with the server and only then keeps them: the password in the system
/// keyring (unless keepPassword is false because it came from the environment), the address and
/// the user name in the settings. Nothing is kept when any step fails.
QCoro::Task<Outcome> signIn(UserDefaults &defaults, CloudAccount::Credentials credentials, bool keepPassword);

/// Forgets the account and removes its password from the keyring. The account is forgotten even
/// when the keyring fails; the error then says the password is still there.
QCoro::Task<std::optional<CloudError>> signOut(UserDefaults &defaults);

} // namespace CloudSignIn
