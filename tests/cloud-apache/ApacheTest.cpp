// Two installs of inkvale-cli syncing through Debian's Apache httpd with mod_dav and Basic
// authentication, started by the test on 127.0.0.1. A small relay between the programs and Apache
// stops the server the moment a push starts writing.

#include "cloud/CloudReaderSnapshot.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString apacheBinary = u"/usr/sbin/apache2"_s;
const QString moduleDir = u"/usr/lib/apache2/modules"_s;

// Binding to port 0 lets the kernel pick an unused port. The probe closes when it goes out of
// scope, so Apache can then bind the number that is returned.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

/// Passes bytes between the programs and Apache; armed, it stops Apache when a PUT arrives.
class Relay : public QObject
{
    Q_OBJECT

public:
    // Runs at most once per assignment, inside the relay's read handler, so the program's PUT
    // waits until it returns.
    std::function<void()> onPut;
    // Read anew for each incoming connection, so it must be set before the first program connects.
    quint16 upstream = 0;

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }

    Relay()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting clients, so the queue is
            // drained.
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                // The upstream socket is a child of the client socket, so deleting the client
                // further down frees both.
                auto *server = new QTcpSocket(client);
                server->connectToHost(QHostAddress::LocalHost, upstream);
                connect(server, &QTcpSocket::readyRead, client,
                        [client, server] { client->write(server->readAll()); });
                connect(server, &QTcpSocket::disconnected, client,
                        [client] { client->disconnectFromHost(); });
                // While Apache is down the connection attempt ends here, and the program sees a
                // dropped connection instead of waiting for an answer.
                connect(server, &QTcpSocket::errorOccurred, client, [client] { client->abort(); });
                connect(client, &QTcpSocket::readyRead, server, [this, client, server] {
                    const QByteArray bytes = client->readAll();
                    // Only the first bytes of each chunk read are compared, which is where a
                    // request line stands when a new request arrives.
                    if (bytes.startsWith("PUT ") && onPut) {
                        // The hook is taken out before it runs, so it cannot fire twice. A
                        // moved-from std::function has no guaranteed value, hence the explicit
                        // nullptr, which the test later reads as proof that a PUT came through.
                        auto stop = std::move(onPut);
                        onPut = nullptr;
                        stop();
                        // Nothing of this chunk has been forwarded, so Apache never receives the
                        // PUT. The program sees its connection break off without a reply.
                        client->abort();
                        return;
                    }
                    // The client may send before the upstream connection is up; QTcpSocket buffers
                    // the bytes until it is.
                    server->write(bytes);
                });
                connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            }
        });
    }

private:
    QTcpServer m_server;
};

// initTestCase builds a throwaway server tree and starts Apache behind the relay. The test then
// drives the command-line program through cli(), one process per step, with a separate home for
// each device. The Apache port, the relay port and the www directory stay the same throughout, so
// the server can be stopped and restarted without the devices signing in again.
class ApacheTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void twoInstallsSyncThroughApache();

private:
    struct Run
    {
        int exitCode = -1;
        QString out;
        QString err;
    };
    Run cli(const QString &device, const QStringList &arguments, const QByteArray &input = {},
            bool withPassword = true);
    bool startApache();
    void stopApache();
    QJsonObject state(const QString &device);

    // Declared before m_apache, so on destruction the server process is ended before the directory
    // is removed.
    QTemporaryDir m_dir;
    QString m_root;
    quint16 m_apachePort = 0;
    std::unique_ptr<QProcess> m_apache;
    Relay m_relay;
};

void ApacheTest::initTestCase()
{
    if (!QFile::exists(apacheBinary) || !QFile::exists(moduleDir + u"/mod_dav_fs.so"_s))
        QSKIP("Apache httpd with mod_dav is not installed (scripts/setup installs apache2)");
    QVERIFY(m_dir.isValid());
    m_root = m_dir.path();
    // Apache drops root for www-data, which must reach the tree.
    ::chmod(QFile::encodeName(m_root).constData(), 0755);
    QDir(m_root).mkpath(u"www"_s);
    QDir(m_root).mkpath(u"lock"_s);
    const bool root = ::geteuid() == 0;
    if (root) {
        // getpwnam returns a pointer to static storage, which must not be freed, or null when
        // there is no such user.
        const passwd *user = ::getpwnam("www-data");
        QVERIFY2(user, "running as root needs the www-data user for Apache");
        // Apache's workers write uploads under www and the lock database under lock, so their user
        // must own both.
        for (const QString &sub : {u"www"_s, u"lock"_s})
            QCOMPARE(::chown(QFile::encodeName(m_root + u'/' + sub).constData(), user->pw_uid, user->pw_gid),
                     0);
    }
    // Apache's {SHA} format wants the raw digest in Base64, not hex: 20 bytes become 28
    // characters. The password must match the one cli() puts in the environment.
    const QByteArray digest = QCryptographicHash::hash("secret", QCryptographicHash::Sha1).toBase64();
    QFile passwords(m_root + u"/htpasswd"_s);
    QVERIFY(passwords.open(QIODevice::WriteOnly));
    passwords.write("reader:{SHA}" + digest + "\n");
    passwords.close();

    m_apachePort = freePort();
    QString config;
    config +=
        u"ServerRoot \"%1\"\nServerName 127.0.0.1\nListen 127.0.0.1:%2\n"_s.arg(m_root).arg(m_apachePort);
    config += u"PidFile %1/httpd.pid\nErrorLog %1/error.log\n"_s.arg(m_root);
    // Each pair gives the symbol and the file name, so alias becomes "LoadModule alias_module
    // /usr/lib/apache2/modules/mod_alias.so". dav comes before dav_fs, which builds on it.
    for (const auto &[name, file] : QList<QPair<QString, QString>>{{u"mpm_event"_s, u"mpm_event"_s},
                                                                   {u"authz_core"_s, u"authz_core"_s},
                                                                   {u"authn_core"_s, u"authn_core"_s},
                                                                   {u"authn_file"_s, u"authn_file"_s},
                                                                   {u"auth_basic"_s, u"auth_basic"_s},
                                                                   {u"authz_user"_s, u"authz_user"_s},
                                                                   {u"dav"_s, u"dav"_s},
                                                                   {u"dav_fs"_s, u"dav_fs"_s},
                                                                   {u"alias"_s, u"alias"_s}})
        config += u"LoadModule %1_module %2/mod_%3.so\n"_s.arg(name, moduleDir, file);
    if (root)
        config += u"User www-data\nGroup www-data\n"_s;
    // The alias makes www answer under /dav, the path used in the login URL, and every request
    // there needs a valid login.
    config +=
        u"DAVLockDB %1/lock/DAVLock\nAlias /dav %1/www\n<Directory %1/www>\n  Dav On\n  AuthType Basic\n"
        u"  AuthName \"dav\"\n  AuthUserFile %1/htpasswd\n  Require valid-user\n</Directory>\n"_s.arg(m_root);
    QFile file(m_root + u"/httpd.conf"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(config.toUtf8());
    file.close();

    QVERIFY(startApache());
    m_relay.upstream = m_apachePort;
    QVERIFY(m_relay.listen());
}

void ApacheTest::cleanupTestCase()
{
    stopApache();
}

// Returns true once a TCP connection succeeds. With 100 tries of up to 100 ms plus a 50 ms pause,
// it gives up after about 15 seconds, or sooner if the process exits, and then prints Apache's
// error log.
bool ApacheTest::startApache()
{
    m_apache = std::make_unique<QProcess>();
    m_apache->setProcessChannelMode(QProcess::ForwardedChannels);
    // FOREGROUND keeps Apache from detaching, so state() and terminate() act on the server itself
    // and not on a launcher that has already exited.
    m_apache->start(apacheBinary, {u"-f"_s, m_root + u"/httpd.conf"_s, u"-DFOREGROUND"_s});
    if (!m_apache->waitForStarted(5000))
        return false;
    // Ready once it accepts connections.
    for (int i = 0; i < 100; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, m_apachePort);
        if (probe.waitForConnected(100))
            return true;
        if (m_apache->state() == QProcess::NotRunning)
            break;
        QTest::qWait(50);
    }
    qWarning() << readFile(m_root + u"/error.log"_s);
    return false;
}

// Returns only after the process has ended or the waits have run out, so a push held in the relay
// goes on with the server already gone. Does nothing if no server is running.
void ApacheTest::stopApache()
{
    if (!m_apache || m_apache->state() == QProcess::NotRunning)
        return;
    m_apache->terminate();
    if (!m_apache->waitForFinished(10000)) {
        m_apache->kill();
        m_apache->waitForFinished(5000);
    }
}

// Runs the program once, feeds it input, and collects its exit code and both output streams. All
// its home and XDG directories lie under devices/<device>, so the installs share nothing but the
// server.
ApacheTest::Run ApacheTest::cli(const QString &device, const QStringList &arguments, const QByteArray &input,
                                bool withPassword)
{
    const QString home = m_root + u"/devices/"_s + device;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"HOME"_s, home);
    env.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    env.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
    env.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
    env.insert(u"XDG_RUNTIME_DIR"_s, home + u"/run"_s);
    // Without this address, and with the runtime directory moved as well, the program finds no
    // session bus and so no keyring, which the login and logout checks rely on.
    env.remove(u"DBUS_SESSION_BUS_ADDRESS"_s);
    // The variable is removed explicitly because the test's own environment, which is copied
    // above, might hold it.
    if (withPassword)
        env.insert(u"INKVALE_CLOUD_PASSWORD"_s, u"secret"_s);
    else
        env.remove(u"INKVALE_CLOUD_PASSWORD"_s);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(INKVALE_CLI_EXE), arguments);
    process.write(input);
    // Gives the program end-of-file after the input, so a read from standard input cannot wait
    // forever.
    process.closeWriteChannel();
    // The relay lives on this thread, so the event loop must turn while the program runs.
    QSignalSpy finished(&process, &QProcess::finished);
    // A program that failed to start never emits finished, so waiting for it would cost the full
    // minute.
    if (process.state() != QProcess::NotRunning)
        finished.wait(60000);
    Run run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Output that is not JSON gives an empty object, so the page comparison fails with a readable
// difference.
QJsonObject ApacheTest::state(const QString &device)
{
    const Run run = cli(device, {u"state"_s});
    return QJsonDocument::fromJson(run.out.toUtf8()).object();
}

void ApacheTest::twoInstallsSyncThroughApache()
{
    // The URL names the relay's port, not Apache's, so that every request can be intercepted.
    const QString url = u"http://127.0.0.1:%1/dav/"_s.arg(m_relay.port());
    auto pages = [this](const QString &device) {
        QStringList list;
        for (const QJsonValue &v : state(device).value(u"uniquePagesRead"_s).toArray())
            list.append(v.toString());
        list.sort();
        return list;
    };

    if (!INKVALE_SIGNED_BUILD) {
        // A sideloaded build has no record store to sync through: it keeps only its backup file.
        const Run sideloaded = cli(u"a"_s, {u"sync"_s, u"--push"_s});
        QCOMPARE(sideloaded.out.trimmed(),
                 u"Saved snapshot (sideloaded build without CloudKit entitlement)"_s);
        QSKIP("the record store needs the signed build's entitlements");
    }

    // A wrong password is refused by the server, and nothing is kept.
    Run run =
        cli(u"a"_s, {u"cloud"_s, u"login"_s, u"--url"_s, url, u"--user"_s, u"reader"_s}, "wrong\n", false);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(u"refused the user name or password"_s), qPrintable(run.err));
    // The right one, typed on standard input, is checked and then needs the keyring, which this
    // machine does not run: a clear error, and nothing stored anywhere.
    run = cli(u"a"_s, {u"cloud"_s, u"login"_s, u"--url"_s, url, u"--user"_s, u"reader"_s}, "secret\n", false);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(u"the system keyring could not be used"_s), qPrintable(run.err));
    QVERIFY(run.err.contains(u"nothing was saved"_s));
    // This run does have the password in its environment, so "not signed in" shows that the failed
    // logins left no account behind.
    run = cli(u"a"_s, {u"cloud"_s, u"status"_s});
    QVERIFY2(run.out.contains(u"Account:         not signed in"_s), qPrintable(run.out));

    // Headless sign-in through the environment.
    for (const QString &device : {u"a"_s, u"b"_s}) {
        run = cli(device, {u"cloud"_s, u"login"_s, u"--url"_s, url, u"--user"_s, u"reader"_s});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.startsWith(u"Signed in as reader at "_s), qPrintable(run.out + run.err));
    }
    QDirIterator settings(m_root + u"/devices"_s, QDir::Files, QDirIterator::Subdirectories);
    while (settings.hasNext())
        QVERIFY2(!readFile(settings.next()).contains("secret"), qPrintable(settings.filePath()));

    QCOMPARE(cli(u"a"_s, {u"visit"_s, u"3"_s, u"1"_s}).exitCode, 0);
    QCOMPARE(cli(u"a"_s, {u"visit"_s, u"3"_s, u"2"_s}).exitCode, 0);
    run = cli(u"a"_s, {u"sync"_s});
    QCOMPARE(run.out.trimmed(), u"Synced with CloudKit"_s);
    QCOMPARE(cli(u"b"_s, {u"visit"_s, u"5"_s, u"1"_s}).exitCode, 0);
    run = cli(u"b"_s, {u"sync"_s});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.trimmed(), u"Synced with CloudKit"_s);
    // Device a synced before b had uploaded 5-1, so it needs this pull. Device b received 3-1 and
    // 3-2 in its own sync.
    run = cli(u"a"_s, {u"sync"_s, u"--pull"_s});
    QCOMPARE(run.out.trimmed(), u"Synced with CloudKit"_s);
    const QStringList both{u"3-1"_s, u"3-2"_s, u"5-1"_s};
    QCOMPARE(pages(u"a"_s), both);
    QCOMPARE(pages(u"b"_s), both);
    run = cli(u"b"_s, {u"cloud"_s, u"status"_s});
    QVERIFY2(run.out.contains(u"Server:          reachable, signed in"_s), qPrintable(run.out));

    // The server goes away in the middle of a push.
    QCOMPARE(cli(u"a"_s, {u"visit"_s, u"7"_s, u"1"_s}).exitCode, 0);
    // Read after the visit and before the push. The visit alone must already have put 7-1 in the
    // backup, since the comparison below expects the failed push to leave the content unchanged.
    const QByteArray backupBefore = readFile(m_root + u"/devices/a/data/inkvale/inkvale-cloud-backup.json"_s);
    // Fires while cli() is waiting in its event loop. Stopping Apache can take up to 15 seconds,
    // well within that call's 60.
    m_relay.onPut = [this] { stopApache(); };
    run = cli(u"a"_s, {u"sync"_s, u"--push"_s});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.startsWith(u"CloudKit push failed: "_s), qPrintable(run.out));
    QVERIFY(!m_relay.onPut);
    const auto backup = CloudReaderSnapshot::fromJson(
        readFile(m_root + u"/devices/a/data/inkvale/inkvale-cloud-backup.json"_s));
    QVERIFY(backup.ok());
    QVERIFY(backup->state.uniquePagesRead.contains(u"7-1"_s));
    // Both sides are parsed and written again, so only the content counts, not the formatting of
    // the file.
    QCOMPARE(backup->toJson(), CloudReaderSnapshot::fromJson(backupBefore)->toJson());
    QCOMPARE(pages(u"a"_s), (QStringList{u"3-1"_s, u"3-2"_s, u"5-1"_s, u"7-1"_s}));
    run = cli(u"a"_s, {u"sync"_s});
    QCOMPARE(run.out.trimmed(), u"iCloud account not signed in (4)"_s);

    QVERIFY(startApache());
    run = cli(u"a"_s, {u"sync"_s});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.trimmed(), u"Synced with CloudKit"_s);
    // Device a has to sync first: its push before the restart failed, so 7-1 reaches the server
    // only with the sync above.
    run = cli(u"b"_s, {u"sync"_s});
    QCOMPARE(run.out.trimmed(), u"Synced with CloudKit"_s);
    QCOMPARE(pages(u"b"_s), (QStringList{u"3-1"_s, u"3-2"_s, u"5-1"_s, u"7-1"_s}));

    // On the server: one file per device, each a record whose snapshot decodes.
    const QDir records(m_root + u"/www/iCloud.org.inkvale.app/primary_reader_state"_s);
    const QStringList files = records.entryList(QDir::Files);
    // Both devices have synced more than once, so two files also show that a later push replaces
    // the device's own file instead of adding another.
    QCOMPARE(files.size(), 2);
    for (const QString &name : files) {
        const QJsonObject record = QJsonDocument::fromJson(readFile(records.filePath(name))).object();
        QCOMPARE(record.value(u"recordType"_s).toString(), u"ReaderState"_s);
        QByteArray snapshot;
        for (const QJsonValue &field : record.value(u"fields"_s).toArray()) {
            // The snapshot travels as Base64 text inside the record's JSON and must be decoded
            // before it can be parsed.
            if (field.toObject().value(u"name"_s) == u"snapshotJSON"_s)
                snapshot = QByteArray::fromBase64(field.toObject().value(u"value"_s).toString().toLatin1());
        }
        QVERIFY(CloudReaderSnapshot::fromJson(snapshot).ok());
    }

    run = cli(u"a"_s, {u"cloud"_s, u"logout"_s});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(u"the system keyring could not be used"_s), qPrintable(run.err));
    // Logout exits with 1 because of the keyring, yet the account is gone: the push finds no
    // sign-in even with the password in the environment. The code is 3 here, against 4 when the
    // server was down.
    run = cli(u"a"_s, {u"sync"_s, u"--push"_s});
    QCOMPARE(run.out.trimmed(), u"iCloud account not signed in (3)"_s);
}

// Supplies a QCoreApplication, whose event loop the relay needs, without requiring a display.
QTEST_GUILESS_MAIN(ApacheTest)
#include "ApacheTest.moc"
