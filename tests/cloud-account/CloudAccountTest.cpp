/*
 * Tests the cloud account through its view model, the choice of synced folder, and the command
 * line program's form of that setting. Before each test and each data row, init() empties the
 * shared memory keyring and makes a new temporary folder and WebDAV server. The view model tests
 * build a device in that folder and a model on the device's settings; where they sign in, signIn()
 * turns the model's signals into one result. The command line test starts a separate process whose
 * home lies in the same temporary folder, so its runs share settings with one another but not with
 * the device.
 */
#include "cloud/CloudAccount.h"
#include "CloudDevice.h"
#include "MemoryKeyring.h"
#include "WebDavTestServer.h"
#include "cloud/SyncedFolderKeyValueStore.h"
#include "settings/CloudAccountViewModel.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A file that is missing or cannot be opened reads as empty, with no error reported.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class CloudAccountTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void wrongPasswordKeepsNothing();
    void rightPasswordIsKeptAndSyncs();
    void errorTexts_data();
    void errorTexts();
    void folderSetting();
    void cliFolder();

private:
    std::unique_ptr<CloudDevice> device();
    /// Signs in and waits for the answer; true when the account was kept.
    bool signIn(CloudAccountViewModel &model, const QString &address, const QString &password);
    // What one run of the program left behind. The exit code stays -1 when the process did not
    // start or did not finish in time.
    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run cli(const QStringList &arguments);

    // One keyring serves the whole run, since it is installed once in initTestCase(); init()
    // clears its entries instead of replacing it.
    MemoryKeyring m_keyring;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WebDavTestServer> m_server;
};

void CloudAccountTest::initTestCase()
{
    // Every password in this suite comes from the dialog and goes to the memory keyring: none from the
    // environment, and no way to reach a real keyring even on a desktop that runs one.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv(CloudAccount::passwordVariable);
    CloudAccount::replaceKeyringForTests(&m_keyring);
}

void CloudAccountTest::cleanupTestCase()
{
    // The installed keyring is a member of this object, so it is taken out before the object goes.
    CloudAccount::replaceKeyringForTests(nullptr);
}

void CloudAccountTest::init()
{
    m_keyring.entries.clear();
    // Replacing the pointer destroys the previous folder object, which deletes that test's files
    // from disk.
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<WebDavTestServer>();
    // A failed check here makes Qt Test skip the test function, so no test runs without a
    // listening server.
    QVERIFY(m_server->listen());
}

// The settings and the synced folder both lie in this test's temporary folder, and the clock
// stands still at noon UTC on 1 March 2026.
std::unique_ptr<CloudDevice> CloudAccountTest::device()
{
    // No server in the setup: the account is the dialog's to make.
    return std::make_unique<CloudDevice>(m_dir->filePath(u"device"_s),
                                         CloudDevice::Setup{.syncFolder = m_dir->filePath(u"synced"_s)},
                                         [] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC); });
}

bool CloudAccountTest::signIn(CloudAccountViewModel &model, const QString &address, const QString &password)
{
    // Both spies are connected before the call, so an answer given during signIn() itself is
    // counted too.
    QSignalSpy kept(&model, &CloudAccountViewModel::signedInWith);
    QSignalSpy failed(&model, &CloudAccountViewModel::failed);
    model.signIn(address, u"reader"_s, password);
    // The check is under way until the server has answered.
    if (!model.busy() && kept.isEmpty() && failed.isEmpty())
        return false;
    if (!QTest::qWaitFor([&] { return !kept.isEmpty() || !failed.isEmpty(); }, 30000))
        return false;
    // A signal alone is not enough: the model must also be idle again, with exactly one success
    // and no failure. False covers refusal and timeout alike, so callers look at errorText() for
    // the reason.
    return !model.busy() && kept.size() == 1 && failed.isEmpty();
}

void CloudAccountTest::wrongPasswordKeepsNothing()
{
    auto d = device();
    CloudAccountViewModel model(*d->defaults);
    QVERIFY(!signIn(model, m_server->baseUrl().toString(), u"wrong"_s));
    QCOMPARE(model.errorText(), u"The server refused the user name or password."_s);
    QVERIFY(m_keyring.entries.isEmpty());
    QVERIFY(!model.signedIn());
    QCOMPARE(model.accountText(), u"not signed in"_s);
    QVERIFY(m_server->authorizedRequests() > 0);
    // Settings are written out first, so that the search below sees what would stay on disk.
    d->defaults->synchronize();
    QVERIFY(!readFile(d->defaultsPath()).contains("wrong"));
}

void CloudAccountTest::rightPasswordIsKeptAndSyncs()
{
    auto d = device();
    CloudAccountViewModel model(*d->defaults);
    QSignalSpy account(&model, &CloudAccountViewModel::accountChanged);
    const QString address = m_server->baseUrl().toString();
    QVERIFY2(signIn(model, address, u"secret"_s), qPrintable(model.errorText()));
    QVERIFY(model.errorText().isEmpty());
    QCOMPARE(account.size(), 1);
    QVERIFY(model.signedIn());
    QCOMPARE(model.serverAddress(), address);
    QCOMPARE(model.userName(), u"reader"_s);
    QCOMPARE(model.accountText(), u"reader at "_s + address);
    QCOMPARE(m_keyring.entries.size(), 1);
    QCOMPARE(m_keyring.entries.cbegin().value(), u"secret"_s);
    d->defaults->synchronize();
    QVERIFY(!readFile(d->defaultsPath()).contains("secret"));

    // The sync manager finds the password where the dialog left it.
    d->sync();
    QCOMPARE(d->manager->statusMessage(), u"Synced with CloudKit"_s);
    // For a device id of abc the path must end in /primary_reader_state/abc.json; whatever folder
    // precedes that on the server is left open.
    const QString deviceFile = u"/primary_reader_state/"_s + d->deviceId() + u".json"_s;
    const QStringList paths = m_server->files().keys();
    QVERIFY2(
        std::any_of(paths.begin(), paths.end(), [&](const QString &p) { return p.endsWith(deviceFile); }),
        qPrintable(paths.join(u", "_s)));

    // The earlier spy already holds the change from signing in, so a new one is needed to see only
    // the sign-out.
    QSignalSpy signedOut(&model, &CloudAccountViewModel::accountChanged);
    model.signOut();
    // Signing out may finish later, so this runs the event loop until the signal comes or the
    // default wait ends.
    QTRY_VERIFY(!signedOut.isEmpty());
    QVERIFY(!model.signedIn());
    QVERIFY(m_keyring.entries.isEmpty());
}

void CloudAccountTest::errorTexts_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("text");

    // Port 0 lets the system pick a free port. Closing the listener again leaves a number where a
    // connection should be refused at once.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 nobody = closed.serverPort();
    closed.close();

    QTest::addRow("plain http elsewhere")
        << u"http://cloud.example/dav/"_s
        << u"Plain http is refused for cloud.example: the password would cross the network unprotected. "
           "Use an https address."_s;
    QTest::addRow("user in the address")
        << u"https://reader@cloud.example/dav/"_s << u"Leave the user name and password out of the address"_s;
    QTest::addRow("not an address") << u"ftp://cloud.example/"_s << u"Enter the server's address"_s;
    QTest::addRow("nothing listening")
        << u"http://127.0.0.1:%1/dav/"_s.arg(nobody) << u"127.0.0.1 did not accept the connection."_s;
    // The .invalid ending is reserved and never resolves, so this row needs no particular network.
    QTest::addRow("unknown host") << u"https://no-such-host.invalid/dav/"_s
                                  << u"No server named no-such-host.invalid was found."_s;
    // Rows are built before init() makes their server, so a placeholder stands for its address
    // until the test body fills it in.
    QTest::addRow("no folder there") << u"@server/missing/folder/"_s
                                     << u"There is no WebDAV folder at this address."_s;
}

void CloudAccountTest::errorTexts()
{
    QFETCH(QString, address);
    QFETCH(QString, text);
    address.replace(u"@server/"_s, m_server->baseUrl().toString());
    auto d = device();
    CloudAccountViewModel model(*d->defaults);
    const int before = m_server->requestCount();
    QVERIFY(!signIn(model, address, u"secret"_s));
    // Only the beginning is compared, so a row may leave out the rest of a longer message.
    QVERIFY2(model.errorText().startsWith(text), qPrintable(model.errorText()));
    QVERIFY(!model.signedIn());
    QVERIFY(m_keyring.entries.isEmpty());
    // Every row but the one with the placeholder points elsewhere and must leave the test server's
    // count unchanged.
    if (!address.startsWith(m_server->baseUrl().toString()))
        QCOMPARE(m_server->requestCount(), before);
}

void CloudAccountTest::folderSetting()
{
    auto d = device();
    CloudAccountViewModel model(*d->defaults);
    const QString first = model.folder();
    QVERIFY(!model.setFolder(u"relative/sync"_s));
    QVERIFY2(model.folderError().startsWith(u"The folder must be given as an absolute path"_s),
             qPrintable(model.folderError()));
    QCOMPARE(model.folder(), first);
    QVERIFY(!model.folderChangePending());

    const QString chosen = m_dir->filePath(u"Sync/inkvale"_s);
    QVERIFY(model.setFolderUrl(QUrl::fromLocalFile(chosen)));
    QVERIFY(model.folderError().isEmpty());
    QCOMPARE(model.folder(), chosen);
    // Nothing in the test creates Sync or inkvale, so setting the folder must have made both
    // levels.
    QVERIFY(QFileInfo(chosen).isDir());
    QVERIFY(model.folderChangePending());
    // Read back from the stored settings, where the sync store looks, and not just from the model.
    QCOMPARE(SyncedFolderKeyValueStore::configuredFolder(*d->defaults), chosen);
}

CloudAccountTest::Run CloudAccountTest::cli(const QStringList &arguments)
{
    const QString home = m_dir->filePath(u"home"_s);
    // The password variable is already absent here, because initTestCase() removed it from this
    // process.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
    env.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, home + u"/run"_s);
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(INKVALE_CLI_EXE), arguments);
    // With its input closed, a program that tries to read a password meets end of file and does
    // not wait for one.
    process.closeWriteChannel();
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void CloudAccountTest::cliFolder()
{
    Run run = cli({u"cloud"_s, u"folder"_s});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.trimmed().endsWith(u"/cloud-sync"_s), qPrintable(run.out + run.err));

    const QString chosen = m_dir->filePath(u"Sync/inkvale"_s);
    run = cli({u"cloud"_s, u"folder"_s, chosen});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.trimmed(), u"Synced folder: "_s + chosen);
    QVERIFY(QFileInfo(chosen).isDir());
    run = cli({u"cloud"_s, u"folder"_s});
    QCOMPARE(run.out.trimmed(), chosen);

    // Refusals leave the setting as it was.
    run = cli({u"cloud"_s, u"folder"_s, u"Sync/elsewhere"_s});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(u"cannot use the folder: the folder must be given as an absolute path"_s),
             qPrintable(run.err));
    const QString file = m_dir->filePath(u"a-file"_s);
    // Opening for writing creates the empty file, and the temporary object closes it at the end of
    // the statement.
    QVERIFY(QFile(file).open(QIODevice::WriteOnly));
    run = cli({u"cloud"_s, u"folder"_s, file});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(u"is a file, not a folder"_s), qPrintable(run.err));
    run = cli({u"cloud"_s, u"folder"_s, chosen, u"extra"_s});
    // Wrong usage exits with 2, while a folder that was refused exits with 1.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(u"usage: inkvale-cli cloud login"_s), qPrintable(run.err));
    run = cli({u"cloud"_s, u"folder"_s});
    QCOMPARE(run.out.trimmed(), chosen);
}

// The tests need an event loop for sockets and timers but no display, so a core application is
// enough.
QTEST_GUILESS_MAIN(CloudAccountTest)
#include "CloudAccountTest.moc"
