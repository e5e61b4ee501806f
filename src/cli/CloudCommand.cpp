/*
 * Runs the account and sync subcommands of the command line tool. cloud() picks a subcommand from
 * the first argument and hands the rest on, while sync() stands beside it and drives the core's
 * sync manager directly. Settings come from the core's UserDefaults, which the sign-in, sign-out,
 * status and folder paths share. Malformed arguments go to the usage callback supplied by the
 * owner, and operations that fail go through fail() or, for sync, are judged from the manager's
 * status text.
 */
#include "CloudCommand.h"
#include "Options.h"

#include "cloud/CloudAccount.h"
#include "cloud/CloudSignIn.h"
#include "cloud/CloudSyncManager.h"
#include "cloud/SyncedFolderKeyValueStore.h"
#include "cloud/WebDavRecordStore.h"
#include "core/InkvaleCore.h"
#include "platform/UserDefaults.h"

#include <QFile>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// One line of standard input; on a terminal the typing is not echoed.
std::optional<QString> readPassword(QTextStream &err)
{
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    termios saved{};
    // Prompt and echo changes apply only to a terminal, so a password piped in by a script is read
    // without either. The prompt goes to the error stream, which keeps standard output free for
    // results.
    if (terminal) {
        err << "Password: ";
        err.flush();
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // Only the echo bit changes. TCSAFLUSH also discards anything typed before the prompt, so
        // stray keys do not become part of the password.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QFile in;
    std::optional<QString> password;
    if (in.open(stdin, QIODevice::ReadOnly)) {
        QByteArray line = in.readLine();
        // A blank line still holds its newline and gives an empty password, while end of input
        // gives no value at all. login() refuses both.
        if (!line.isEmpty() || !in.atEnd()) {
            // Strips the line ending in either style: "secret\r\n" becomes "secret". Spaces are
            // kept, as they may belong to the password.
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            password = QString::fromUtf8(line);
        }
    }
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed either, so the cursor is still on the prompt's line.
        err << "\n";
        err.flush();
    }
    return password;
}

// The outcome is judged by the start of the manager's message, and any other text counts as
// success. These prefixes must stay in step with the wording the manager uses, or a failed sync
// would exit with success.
bool succeeded(const QString &status)
{
    return !status.startsWith(u"CloudKit push failed"_s) &&
           !status.startsWith(u"iCloud account not signed in"_s);
}

// The options hold a plain pointer to the defaults, so the defaults must outlive the returned
// store.
std::unique_ptr<WebDavRecordStore> storeFor(UserDefaults &defaults)
{
    WebDavRecordStore::Options options;
    options.account = std::make_shared<CloudAccount>(defaults);
    options.state = &defaults;
    options.containerIdentifier = CloudSyncManager::containerIdentifier();
    return std::make_unique<WebDavRecordStore>(std::move(options));
}

} // namespace

CloudCommand::CloudCommand(InkvaleCore &core, QTextStream &out, QTextStream &err, UsageError usageError)
    : m_core(core)
    , m_out(out)
    , m_err(err)
    , m_usageError(std::move(usageError))
{}

ExitCode CloudCommand::fail(const QString &message)
{
    m_err << "inkvale-cli: " << message << "\n";
    m_err.flush();
    return ExitCode::failure;
}

// The arguments are taken by value so that the coroutine owns its copy and can consume it, even
// across a suspension.
QCoro::Task<ExitCode> CloudCommand::cloud(QStringList args)
{
    if (args.isEmpty())
        co_return m_usageError(u"cloud"_s, u"cloud needs login, logout, status or folder"_s);
    const QString what = args.takeFirst();
    if (what == u"login"_s)
        co_return co_await login(args);
    if (what == u"logout"_s && args.isEmpty())
        co_return co_await logout();
    if (what == u"status"_s && args.isEmpty())
        co_return co_await status();
    if (what == u"folder"_s && args.size() <= 1)
        co_return folder(args);
    // The subcommand was already taken off the list and is put back for the message: "cloud logout
    // now" reports unexpected "logout now".
    co_return m_usageError(u"cloud"_s, u"unexpected \"%1\""_s.arg((QStringList{what} + args).join(u' ')));
}

QCoro::Task<ExitCode> CloudCommand::login(QStringList args)
{
    // Whatever is left after both options are taken is unexpected, so a stray argument is refused
    // along with a missing or empty option.
    const auto urlText = takeOption(args, u"--url"_s);
    const auto user = takeOption(args, u"--user"_s);
    if (!urlText || urlText->isEmpty() || !user || user->isEmpty() || !args.isEmpty())
        co_return m_usageError(u"cloud"_s, u"cloud login needs --url and --user"_s);
    const QUrl url(*urlText, QUrl::StrictMode);
    // Before the password is asked for: a refused address needs none.
    if (const auto refused = CloudSignIn::checkAddress(url))
        co_return fail(refused->message);

    // A password from the environment wins and skips the prompt, which lets scripts sign in
    // without a terminal.
    const auto fromEnvironment = CloudAccount::passwordFromEnvironment();
    const auto password = fromEnvironment ? fromEnvironment : readPassword(m_err);
    if (!password || password->isEmpty())
        co_return fail(u"no password given"_s);

    // Named first: g++ 12 mishandles temporaries that live across a co_await.
    const CloudAccount::Credentials credentials{url, *user, *password};
    // The last argument is true only for a password that was read from input; one from the
    // environment is reported below as not stored.
    const auto signedIn = co_await CloudSignIn::signIn(m_core.defaults(), credentials, !fromEnvironment);
    if (!signedIn.ok())
        co_return fail(u"cannot sign in: "_s + signedIn.message);
    m_out << "Signed in as " << *user << " at " << url.toString() << "\n";
    if (fromEnvironment)
        m_out << "The password comes from " << CloudAccount::passwordVariable << " and was not stored.\n";
    co_return ExitCode::success;
}

QCoro::Task<ExitCode> CloudCommand::logout()
{
    UserDefaults &defaults = m_core.defaults();
    CloudAccount account(defaults);
    if (!account.isConfigured()) {
        m_out << "Not signed in\n";
        co_return ExitCode::success;
    }
    // Address and user name are read before signing out, because the closing message still needs
    // them afterwards.
    const QUrl url = account.serverUrl();
    const QString user = account.userName();
    if (const auto error = co_await CloudSignIn::signOut(defaults))
        co_return fail(u"signed out, but the stored password could not be removed: "_s + error->description);
    m_out << "Signed out " << user << " at " << url.toString() << "\n";
    co_return ExitCode::success;
}

QCoro::Task<ExitCode> CloudCommand::status()
{
    UserDefaults &defaults = m_core.defaults();
    CloudAccount account(defaults);
    const auto transports = CloudEntitlements::decide(CloudEntitlements::readSignedEntitlements(),
                                                      CloudSyncManager::containerIdentifier());
    m_out << "Account:         "
          << (account.isConfigured() ? account.userName() + u" at "_s + account.serverUrl().toString()
                                     : u"not signed in"_s)
          << "\n";
    m_out << "Record store:    " << (transports.cloudKit ? "entitled" : "not entitled") << "\n";
    m_out << "Key-value store: "
          << (transports.keyValueStore ? SyncedFolderKeyValueStore::configuredFolder(defaults)
                                       : u"not entitled"_s)
          << "\n";
    m_out << "Backup file:     " << CloudSyncManager::defaultBackupPath() << "\n";
    m_out << "Device:          " << WebDavRecordStore::deviceIdentifier(defaults) << "\n";
    const auto last = defaults.date(CloudSyncManager::lastSyncedAtKey);
    m_out << "Last synced:     " << (last ? last->toUTC().toString(Qt::ISODate) : u"never"_s) << "\n";
    m_out << "Automatic sync:  "
          << (defaults.boolean(CloudSyncManager::autoSyncKey).value_or(true) ? "on" : "off") << "\n";
    // The server is asked only when the record store is entitled and an account is set up;
    // otherwise the line is left out. An unreachable server is part of the report and does not
    // change the exit code, which is success here.
    if (transports.cloudKit && account.isConfigured()) {
        auto store = storeFor(defaults);
        const auto state = co_await store->accountStatus();
        m_out << "Server:          "
              << (!state.ok()                                    ? state.error().description
                  : state.value() == CloudRecordStore::available ? u"reachable, signed in"_s
                  : state.value() == CloudRecordStore::noAccount
                      ? u"refused the credentials or no password stored"_s
                      : u"unreachable"_s)
              << "\n";
    }
    co_return ExitCode::success;
}

ExitCode CloudCommand::folder(const QStringList &args)
{
    UserDefaults &defaults = m_core.defaults();
    if (args.isEmpty()) {
        m_out << SyncedFolderKeyValueStore::configuredFolder(defaults) << "\n";
        return ExitCode::success;
    }
    if (const auto problem = SyncedFolderKeyValueStore::setConfiguredFolder(defaults, args.first()))
        return fail(u"cannot use the folder: "_s + *problem);
    // Prints the folder as read back from the settings, not the text of the argument.
    m_out << "Synced folder: " << SyncedFolderKeyValueStore::configuredFolder(defaults) << "\n";
    return ExitCode::success;
}

QCoro::Task<ExitCode> CloudCommand::sync(QStringList args)
{
    // removeOne takes out a single occurrence, so "sync --push --push" leaves one behind and is
    // refused as a usage error, just like --push together with --pull.
    const bool push = args.removeOne(u"--push"_s);
    const bool pull = args.removeOne(u"--pull"_s);
    if (!args.isEmpty() || (push && pull))
        co_return m_usageError(u"sync"_s, u"sync takes --push or --pull or nothing"_s);
    CloudSyncManager &manager = m_core.sync();
    if (push)
        co_await manager.pushToCloud();
    else if (pull)
        co_await manager.pullAndMergeFromCloud();
    else
        co_await manager.syncNow();
    m_out << manager.statusMessage() << "\n";
    co_return succeeded(manager.statusMessage()) ? ExitCode::success : ExitCode::failure;
}
