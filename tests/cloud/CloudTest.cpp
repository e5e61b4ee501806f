// Snapshot and merge, the sync manager's transports and status texts, and the two stores against the
// in-process WebDAV server and a real folder.

#include "CloudDevice.h"
#include "RootViewModel.h"
#include "WebDavTestServer.h"
#include "cloud/CloudReaderSnapshot.h"
#include "model/ReferenceDate.h"
#include "platform/Entitlements.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The start of the shared clock. It falls on a whole second, so conversions to seconds since the
// epoch lose nothing and the tests can compare change times exactly.
const QDateTime t0 = QDateTime(QDate(2026, 3, 14), QTime(12, 0), Qt::UTC);

// A file that cannot be opened gives the same empty result as an empty file. Callers that need the
// file to exist must check that its content parses, or test for existence separately.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds a snapshot with a value in each field that is saved. Several differ from what a new
// device holds, such as the dracula theme and the false retina flag, so a field that is lost or
// left at its default shows up in a comparison.
CloudReaderSnapshot sampleSnapshot()
{
    CloudReaderSnapshot s;
    s.updatedAt = t0;
    s.state.vosPagesRead = 12;
    s.state.vosConsecutivePages = 3;
    s.state.bestConsecutivePages = 9;
    s.state.vosLastPageViewed = u"4-2"_s;
    s.state.vosBreakingReadthrough = u"one"_s;
    s.state.vosReturningVisitor = true;
    s.state.httpIsRetina = false;
    s.state.readerModeRaw = u"verticalScroll"_s;
    s.state.themePresetRaw = u"dracula"_s;
    s.state.totalReadingSeconds = 95.5;
    s.state.favorites = {PageKey::raw(u"3"_s, 1)};
    s.state.history = {PageVisitRecord{PageKey::raw(u"4"_s, 2), u"Four"_s, t0, 0}};
    s.state.dailyReadingSeconds = {{u"2026-03-14"_s, 95.5}};
    s.state.dailyPagesRead = {{u"2026-03-14"_s, 12}};
    s.state.chapterReadingSeconds = {{u"4"_s, 95.5}};
    s.state.uniquePagesRead = {u"4-1"_s, u"4-2"_s};
    return s;
}

} // namespace

/// Accepts TLS with a self-signed certificate and counts what arrives after the handshake.
class TlsServer : public QTcpServer
{
public:
    // The key and the certificate are kept by value and given to each socket as it arrives, so one
    // server can take several connections from a client that tries again.
    TlsServer(QSslKey key, QSslCertificate certificate)
        : m_key(std::move(key))
        , m_certificate(std::move(certificate))
    {}
    // Counts connections for which encryption was started, including those the client then breaks
    // off because of the certificate.
    int handshakes = 0;
    // Counts reads that brought decrypted data, not parsed requests. For the certificate test,
    // only zero or more than zero matters.
    int requestsSeen = 0;

protected:
    void incomingConnection(qintptr descriptor) override
    {
        // The socket belongs to the server but is deleted earlier, when it disconnects. It is not
        // queued as a pending connection, so everything it does is wired up here.
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        // The key and the certificate must be set before encryption starts, since the handshake
        // presents them to the client.
        socket->setPrivateKey(m_key);
        socket->setLocalCertificate(m_certificate);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] {
            // Bytes count only once the handshake is complete, so the handshake's own traffic
            // cannot pass for a request.
            if (socket->isEncrypted() && !socket->readAll().isEmpty())
                ++requestsSeen;
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        ++handshakes;
        socket->startServerEncryption();
    }

private:
    QSslKey m_key;
    QSslCertificate m_certificate;
};

// Runs whole devices against one local server and one synced folder per test. Each test builds its
// devices with the helper below, drives their trackers and managers, and then looks at the status
// text, the files on disk and the server's tree. Time that is stored in snapshots comes from the
// shared clock, while quiet times, settling and timeouts run in real time.
class CloudTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void snapshotRoundTrip();
    void snapshotRefusesIncompleteDocuments_data();
    void snapshotRefusesIncompleteDocuments();
    void mergeRules();
    void mergeIsIdempotentAndLeavesHistory();
    void freshTrackerStampsNow();
    void entitlementScan_data();
    void entitlementScan();
    void signedExecutableEntitlements();
    void launchSync_data();
    void launchSync();
    void externalChangePulls();
    void transportTable_data();
    void transportTable();
    void accountStates_data();
    void accountStates();
    void firstPushCreatesTheRecord();
    void tieBetweenTransportsGoesToTheRecord();
    void undecodableValueAndFailedFetchMergeNothing();
    void syncNowTwiceReturnsAtOnce();
    void debounce_data();
    void debounce();
    void quittingFlushesAPendingPush_data();
    void quittingFlushesAPendingPush();
    void newDeviceDefaultsWinTheLastWriterFields();
    void recordStoreCopesWithServerQuirks_data();
    void recordStoreCopesWithServerQuirks();
    void sharedDeviceIdIsReported();
    void credentialsNeverFollowARedirectElsewhere();
    void anEndlessAnswerFailsCleanly();
    void certificateErrorsAreNeverIgnored();
    void keyringFailureIsAnError();
    void keyValueFolderMergesConflictCopies();
    void keyValueFolderReportsOtherDevicesChanges();
    void placeMovedBackByAMerge_data();
    void placeMovedBackByAMerge();

private:
    // Makes a new device in its own folder. The offset is added to the shared clock at each
    // reading, so a device can run ahead of the others or behind them for the whole test.
    std::unique_ptr<CloudDevice> device(const CloudDevice::Setup &setup, qint64 clockOffsetSecs = 0);
    /// The snapshot in the device's file on the WebDAV server, if it wrote one.
    [[nodiscard]] std::optional<CloudReaderSnapshot> onServer(const CloudDevice &d) const;

    // Holds the files of the devices and the synced folder. Replacing it before the next test
    // removes the old folder, so devices must not outlive the test that made them.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<WebDavTestServer> m_server;
    // The devices read this through their clocks on each call, so changing it moves time for those
    // that already exist as well as for new ones.
    QDateTime m_now;
    int m_devices = 0;
};

void CloudTest::initTestCase()
{
    // No keyring here, even on a desktop that runs one: the suite must never touch the user's.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // This matches the password the server expects by default, so devices can sign in without a
    // keyring. The keyring test takes it away for a moment and must put it back.
    qputenv(CloudAccount::passwordVariable, "secret");
}

void CloudTest::init()
{
    // The folder and the server are both new for each test, and data row, so files, quirks, faults
    // and request counts do not carry over.
    m_dir = std::make_unique<QTemporaryDir>();
    m_server = std::make_unique<WebDavTestServer>();
    QVERIFY(m_server->listen());
    m_now = t0;
    m_devices = 0;
}

std::unique_ptr<CloudDevice> CloudTest::device(const CloudDevice::Setup &setup, qint64 clockOffsetSecs)
{
    CloudDevice::Setup s = setup;
    // Devices of one test share this folder unless the setup names another. That is how their
    // key-value stores find each other's entries.
    if (s.syncFolder.isEmpty())
        s.syncFolder = m_dir->filePath(u"synced"_s);
    // The counter gives device1, device2 and so on, so two devices never load each other's state
    // or settings within a test.
    return std::make_unique<CloudDevice>(m_dir->filePath(u"device%1"_s.arg(++m_devices)), s,
                                         [this, clockOffsetSecs] { return m_now.addSecs(clockOffsetSecs); });
}

std::optional<CloudReaderSnapshot> CloudTest::onServer(const CloudDevice &d) const
{
    const QString path = u"/dav/iCloud.org.inkvale.app/primary_reader_state/"_s + d.deviceId() + u".json"_s;
    // A path that is not on the server gives empty bytes, which do not decode, so a device that
    // has not pushed ends in the empty result below.
    const auto record = WebDavRecordStore::decodeDeviceFile(m_server->files().value(path));
    if (!record)
        return std::nullopt;
    return CloudSyncManager::snapshotFrom(*record);
}

void CloudTest::snapshotRoundTrip()
{
    const CloudReaderSnapshot s = sampleSnapshot();
    const QByteArray json = s.toJson();
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    // The 17 keys are the update time and the 16 state fields filled in by the sample. A field
    // added to the document must raise this number.
    QCOMPARE(object.size(), 17);
    // The time travels as a number of seconds in the reference date's scale, not as text, so both
    // sides must convert it the same way.
    QCOMPARE(object.value(u"updatedAt"_s).toDouble(), ReferenceDate::toSeconds(t0));
    const auto decoded = CloudReaderSnapshot::fromJson(json);
    QVERIFY(decoded.ok());
    QVERIFY(decoded.value() == s);
}

void CloudTest::snapshotRefusesIncompleteDocuments_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    const QJsonObject full = QJsonDocument::fromJson(sampleSnapshot().toJson()).object();
    // The rows are made from the keys the encoder really writes, so a new field gets its own row
    // without a change here. An undefined value marks the key for removal.
    for (const QString &key : full.keys())
        QTest::addRow("without %s", qPrintable(key)) << key << QJsonValue(QJsonValue::Undefined);
    // The remaining rows keep the key but give it a wrong type. A document must be refused as a
    // whole, since a value read as zero or empty could be merged as if a device had sent it.
    QTest::addRow("fractional count") << u"vosPagesRead"_s << QJsonValue(2.5);
    QTest::addRow("count as text") << u"bestConsecutivePages"_s << QJsonValue(u"2"_s);
    QTest::addRow("boolean as number") << u"httpIsRetina"_s << QJsonValue(1);
    QTest::addRow("null text") << u"themePresetRaw"_s << QJsonValue(QJsonValue::Null);
    QTest::addRow("history as object") << u"history"_s << QJsonValue(QJsonObject());
    QTest::addRow("page number in set") << u"uniquePagesRead"_s << QJsonValue(QJsonArray{1});
    QTest::addRow("text in day map") << u"dailyPagesRead"_s
                                     << QJsonValue(QJsonObject{{u"2026-03-14"_s, u"3"_s}});
    QTest::addRow("bookmark without page")
        << u"favorites"_s << QJsonValue(QJsonArray{QJsonObject{{u"chapter"_s, u"1"_s}}});
}

void CloudTest::snapshotRefusesIncompleteDocuments()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    // Each row starts from a complete document and changes one key, so a refusal can have no other
    // cause.
    QJsonObject object = QJsonDocument::fromJson(sampleSnapshot().toJson()).object();
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    QVERIFY(!CloudReaderSnapshot::fromJson(QJsonDocument(object).toJson()).ok());
}

void CloudTest::mergeRules()
{
    auto d = device({.cloudKit = false, .keyValueStore = false});
    // What this device holds from an earlier run, last changed at t0.
    TrackerState local;
    // The numbers are chosen so that neither side is larger throughout: local leads in pages read,
    // 10 to 7, while the snapshot leads in the best run, 60 to 50. A merge that simply took one
    // side would fail.
    local.vosPagesRead = 10;
    local.vosConsecutivePages = 50;
    local.bestConsecutivePages = 50;
    local.vosReturningVisitor = true;
    local.themePresetRaw = u"vosDark"_s;
    // The chapter ids 12.5 and 12dot5 are different raw keys. The merge has to keep them as two
    // favorites and not treat one as a spelling of the other.
    local.favorites = {PageKey::raw(u"B"_s, 1), PageKey::raw(u"12.5"_s, 3)};
    local.dailyPagesRead = {{u"D1"_s, 5}};
    local.uniquePagesRead = {u"1-1"_s};
    local.localStateUpdatedAt = static_cast<double>(t0.toSecsSinceEpoch());
    // The state goes in through the files, not through tracker calls, because a change made in
    // this run would ask for a push and spoil the last check of the test.
    QVERIFY(d->store(local));
    ReaderTracker &t = *d->tracker;
    QCOMPARE(t.state(), local);

    CloudReaderSnapshot in = sampleSnapshot();
    in.state.vosPagesRead = 7;
    in.state.vosConsecutivePages = 3;
    in.state.bestConsecutivePages = 60;
    in.state.vosReturningVisitor = false;
    // The first key is there twice to show that a repeated favorite is added once.
    in.state.favorites = {PageKey::raw(u"A"_s, 1), PageKey::raw(u"B"_s, 1), PageKey::raw(u"A"_s, 1),
                          PageKey::raw(u"12dot5"_s, 3)};
    in.state.dailyPagesRead = {{u"D1"_s, 3}, {u"D2"_s, 4}};
    in.state.uniquePagesRead = {u"2-2"_s};

    // Same time as local: only the combined values move.
    in.updatedAt = t0;
    in.mergeInto(t);
    // Counts that only grow take the larger side: 10 against 7 stays 10, and the best run goes
    // from 50 to 60. The current run is not such a count and keeps its 50, because the snapshot is
    // no newer.
    QCOMPARE(t.vosPagesRead(), 10);
    QCOMPARE(t.vosConsecutivePages(), 50);
    QCOMPARE(t.bestConsecutivePages(), 60);
    QCOMPARE(t.themePresetRaw(), u"vosDark"_s);
    QVERIFY(t.vosReturningVisitor());
    // The local favorites keep their places, and the incoming ones that are missing follow in
    // their own order.
    QCOMPARE(t.favorites(), (QList<PageKey>{PageKey::raw(u"B"_s, 1), PageKey::raw(u"12.5"_s, 3),
                                            PageKey::raw(u"A"_s, 1), PageKey::raw(u"12dot5"_s, 3)}));
    // Day counts take the larger value for each day and are not added up: D1 keeps 5 against 3,
    // and D2 comes in with 4. Adding would count the same pages again at each sync.
    QCOMPARE(t.dailyPagesRead(), (QMap<QString, qint64>{{u"D1"_s, 5}, {u"D2"_s, 4}}));
    QCOMPARE(t.uniquePagesRead(), (QSet<QString>{u"1-1"_s, u"2-2"_s}));
    QCOMPARE(t.localStateUpdatedAt(), static_cast<double>(t0.toSecsSinceEpoch()));

    // An older snapshot leaves the run alone; a newer one brings its last-writer values and its time.
    in.updatedAt = t0.addSecs(-5);
    in.mergeInto(t);
    QCOMPARE(t.vosConsecutivePages(), 50);
    in.updatedAt = t0.addSecs(30);
    // Raised above the local 10, so the larger value now comes from the snapshot.
    in.state.vosPagesRead = 12;
    in.mergeInto(t);
    QCOMPARE(t.vosPagesRead(), 12);
    // The current run falls from 50 to 3, which shows that it follows the last writer and not the
    // maximum.
    QCOMPARE(t.vosConsecutivePages(), 3);
    QCOMPARE(t.themePresetRaw(), u"dracula"_s);
    QCOMPARE(t.readerModeRaw(), u"verticalScroll"_s);
    QCOMPARE(t.vosLastPageViewed(), u"4-2"_s);
    QVERIFY(!t.httpIsRetina());
    // The snapshot is newer and says false, yet the flag stays true: once either side has set it,
    // a merge does not clear it.
    QVERIFY(t.vosReturningVisitor());
    QCOMPARE(t.localStateUpdatedAt(), static_cast<double>(t0.addSecs(30).toSecsSinceEpoch()));

    // The merge is saved to the reader state file, and asked for no push of its own.
    t.flush();
    const auto onDisk = ExtraState::fromJson(readFile(d->statePath()));
    QVERIFY(onDisk.ok());
    QCOMPARE(onDisk->uniquePagesRead, t.uniquePagesRead());
    QVERIFY(!d->manager->hasPendingDebouncedPush());
}

void CloudTest::mergeIsIdempotentAndLeavesHistory()
{
    auto d = device({.cloudKit = false, .keyValueStore = false});
    ReaderTracker &t = *d->tracker;
    // Gives the tracker a history of its own, so the test can tell whether the merge adds to it,
    // replaces it or leaves it alone.
    t.recordPageVisit(PageKey(u"2"_s, 1), u"Two"_s);
    const QList<PageVisitRecord> history = t.history();
    CloudReaderSnapshot in = sampleSnapshot();
    // The snapshot is a minute newer than the local visit, so its last-writer values are taken and
    // the first merge really changes the state.
    in.updatedAt = m_now.addSecs(60);
    for (int i = 0; i < 200; ++i)
        in.state.history.append(PageVisitRecord{PageKey::raw(u"9"_s, i + 1), u"Nine"_s, t0, 0});
    in.mergeInto(t);
    // The state after one merge is kept as JSON. The second merge must give the same bytes, which
    // also covers the order of lists and the change time.
    const QByteArray once = d->snapshot().toJson();
    in.mergeInto(t);
    QCOMPARE(d->snapshot().toJson(), once);
    QCOMPARE(t.history(), history);

    // A reset gets the grown values back from the next snapshot that still holds them.
    t.clearAllData();
    // After the reset the tracker has nothing larger or newer, so the snapshot's counts, pages and
    // favorites come back whole. The history stays empty, as it does not take part in the merge.
    in.mergeInto(t);
    QCOMPARE(t.vosPagesRead(), in.state.vosPagesRead);
    QCOMPARE(t.uniquePagesRead(), in.state.uniquePagesRead);
    QCOMPARE(t.favorites(), in.state.favorites);
    QVERIFY(t.history().isEmpty());
}

void CloudTest::freshTrackerStampsNow()
{
    auto d = device({.cloudKit = false, .keyValueStore = false});
    // Zero means that nothing has changed yet. The snapshot then has no change time to send and
    // takes the current time instead.
    QCOMPARE(d->tracker->localStateUpdatedAt(), 0.0);
    QCOMPARE(d->snapshot().updatedAt, m_now);
    // This change is stamped with t0. The clock then moves on by 100 seconds, and the snapshot
    // must still carry t0, or an idle device would look newer each time it pushed.
    d->tracker->addReadingTime(5, u"3"_s);
    m_now = m_now.addSecs(100);
    QCOMPARE(d->snapshot().updatedAt, t0);
    // The change time travels as the update time alone.
    QCOMPARE(d->snapshot().state.localStateUpdatedAt, 0.0);
}

void CloudTest::entitlementScan_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("found");
    const QByteArray plist =
        R"(<?xml version="1.0"?><plist version="1.0"><dict><key>com.apple.developer.ubiquity-kvstore-identifier</key><string>x</string></dict></plist>)";
    const QByteArray real = Entitlements::blob(plist);
    // The length field claims far more bytes than follow. The scan has to step past this false
    // start and still find the real blob behind it.
    QByteArray nonsense = Entitlements::magic() + QByteArray("\xff\xff\xff\xff", 4);
    // The size is passed explicitly because the length bytes contain zeros, at which a plain C
    // string would end.
    QByteArray tooShort = Entitlements::magic() + QByteArray("\x00\x00\x00\x08", 4) + "abcd";
    QByteArray notADictionary =
        Entitlements::blob(R"(<?xml version="1.0"?><plist version="1.0"><array/></plist>)");
    QTest::addRow("nothing") << QByteArray("plain program bytes") << false;
    QTest::addRow("the blob") << QByteArray(100, 'x') + real + QByteArray(10, 'y') << true;
    QTest::addRow("nonsense length first") << nonsense + QByteArray(50, 'z') + real << true;
    QTest::addRow("length 8 first") << tooShort + real << true;
    QTest::addRow("an array first") << notADictionary + real << true;
    QTest::addRow("magic in the last 7 bytes")
        << QByteArray(40, 'x') + Entitlements::magic() + "abc" << false;
    // With one byte missing, the stated length runs past the end of the data, so the blob must not
    // be accepted.
    QTest::addRow("cut short") << real.left(real.size() - 1) << false;
}

void CloudTest::entitlementScan()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, found);
    const QVariantMap map = CloudEntitlements::entitlementsIn(bytes);
    // The property list names only the key-value identifier, so that transport alone shows whether
    // it was read. The container passed here has no part in the result.
    QCOMPARE(CloudEntitlements::decide(map, u"iCloud.x"_s).keyValueStore, found);
}

void CloudTest::signedExecutableEntitlements()
{
    // This test program carries the build's blob exactly when the build is signed.
    const auto transports = CloudEntitlements::decide(CloudEntitlements::readSignedEntitlements(),
                                                      CloudSyncManager::containerIdentifier());
    // Both transports follow the same build flag, so a signed build must carry the entitlements
    // for both and an unsigned one for neither.
    QCOMPARE(transports.cloudKit, bool(INKVALE_SIGNED_BUILD));
    QCOMPARE(transports.keyValueStore, bool(INKVALE_SIGNED_BUILD));
}

void CloudTest::launchSync_data()
{
    QTest::addColumn<bool>("autoSync");
    QTest::addRow("automatic sync on") << true;
    QTest::addRow("automatic sync off") << false;
}

void CloudTest::launchSync()
{
    QFETCH(bool, autoSync);
    auto d = device({.server = m_server->baseUrl()});
    // The choice is saved in the device's settings before its objects are dropped. The manager
    // built below has to find it there, as after a restart.
    d->manager->setAutoSyncEnabled(autoSync);
    d->unload();
    // Built as the app builds it: with automatic sync on, a full sync follows on the event loop.
    d->defaults = std::make_unique<UserDefaults>(d->defaultsPath());
    d->tracker = std::make_unique<ReaderTracker>(ReaderTracker::Environment{.defaults = d->defaults.get(),
                                                                            .storagePath = d->statePath(),
                                                                            .catalogue = d->catalogue.get(),
                                                                            .now = d->now,
                                                                            .watchFiles = false});
    // This starts from the app's own environment, because the device's helper turns the launch
    // sync off. The backup path, entitlements and clock are then replaced to keep the test within
    // its own folder and time.
    CloudSyncManager::Environment env = CloudSyncManager::userEnvironment(*d->tracker, *d->defaults, true);
    env.backupPath = d->backupPath();
    // With no transport, a sync still writes the backup file, which makes that file the sign that
    // a sync has run.
    env.entitlements = CloudDevice::entitlements(false, false);
    env.now = d->now;
    d->manager = std::make_unique<CloudSyncManager>(std::move(env));
    QSignalSpy finished(d->manager.get(), &CloudSyncManager::operationFinished);
    // Building the manager must not sync by itself. Until the event loop runs, the status is the
    // initial one and there is no backup.
    QCOMPARE(d->manager->statusMessage(), u"Ready to sync with iCloud"_s);
    QVERIFY(!QFile::exists(d->backupPath()));
    if (autoSync) {
        QVERIFY(finished.wait(10000));
        QVERIFY(QFile::exists(d->backupPath()));
        QCOMPARE(d->manager->lastSyncedAt(), m_now);
    } else {
        // The launch sync would have been queued when the manager was built: by the time a call
        // queued now runs, it would have started.
        bool turned = false;
        QTimer::singleShot(0, d->manager.get(), [&turned] { turned = true; });
        // Waits until the marker call has run. Without that turn of the event loop, the checks
        // below would pass even if a launch sync were queued.
        QTRY_VERIFY_WITH_TIMEOUT(turned, 10000);
        QCOMPARE(finished.count(), 0);
        QCOMPARE(d->manager->runningOperations(), 0);
        QVERIFY(!QFile::exists(d->backupPath()));
        QVERIFY(!d->manager->lastSyncedAt().isValid());
    }
}

void CloudTest::externalChangePulls()
{
    // Two devices share one synced folder; b hears of a's push without asking.
    CloudDevice::Setup setup{.cloudKit = false, .settle = std::chrono::milliseconds(200)};
    auto a = device(setup);
    auto b = device(setup);
    a->tracker->recordPageVisit(PageKey(u"6"_s, 2), u"Six"_s);
    a->push();
    // The other device makes no call of its own. The folder has to be quiet for 200 ms before the
    // change is reported, and the pull comes after that, so the result is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(b->tracker->uniquePagesRead(), QSet<QString>{u"6-2"_s}, 5000);
    QCOMPARE(b->manager->statusMessage(), u"Synced with iCloud"_s);
    // The pull must have ended before the devices are destroyed at the end of the test.
    QTRY_COMPARE(b->manager->runningOperations(), 0);
}

void CloudTest::transportTable_data()
{
    // The first column is what the build is entitled to, and the two flags are the transports the
    // manager should offer for it. The status texts are those after a push on one device and a
    // pull on another.
    QTest::addColumn<QVariantMap>("entitlements");
    QTest::addColumn<bool>("cloudKit");
    QTest::addColumn<bool>("keyValueStore");
    QTest::addColumn<QString>("pushStatus");
    QTest::addColumn<QString>("pullStatus");

    const QString ck = u"Synced with CloudKit"_s;
    const auto with = [](bool c, bool k) { return CloudDevice::entitlements(c, k); };
    QTest::addRow("none") << with(false, false) << false << false
                          << u"Saved snapshot (sideloaded build without CloudKit entitlement)"_s
                          << u"Saved snapshot (sideloaded build without CloudKit entitlement)"_s;
    // The two texts differ here: a push names the key-value store, while a pull that used it says
    // only iCloud.
    QTest::addRow("key-value store") << with(false, true) << false << true
                                     << u"Synced with iCloud Key-Value Store"_s << u"Synced with iCloud"_s;
    QTest::addRow("record") << with(true, false) << true << false << ck << ck;
    QTest::addRow("both") << with(true, true) << true << true << ck << ck;

    QVariantMap otherContainer = with(true, false);
    // The service is still granted, but the container is not the app's own, so the record
    // transport must stay off.
    otherContainer.insert(QString::fromLatin1(CloudEntitlements::containerIdentifiersKey),
                          QVariantList{u"iCloud.org.someone.else"_s});
    QTest::addRow("another container") << otherContainer << false << false
                                       << u"Saved snapshot (sideloaded build without CloudKit entitlement)"_s
                                       << u"Saved snapshot (sideloaded build without CloudKit entitlement)"_s;
    QVariantMap noService = with(true, true);
    // The container is right, but the CloudKit service is not in the list. The key-value store
    // does not depend on either and stays on.
    noService.insert(QString::fromLatin1(CloudEntitlements::servicesKey), QVariantList{u"CloudDocuments"_s});
    QTest::addRow("no CloudKit service")
        << noService << false << true << u"Synced with iCloud Key-Value Store"_s << u"Synced with iCloud"_s;
    QVariantMap numberId = with(true, false);
    // The identifier must be text. A number under the right key does not turn the key-value store
    // on.
    numberId.insert(QString::fromLatin1(CloudEntitlements::kvStoreIdentifierKey), qint64(7));
    QTest::addRow("key-value id as a number") << numberId << true << false << ck << ck;
}

void CloudTest::transportTable()
{
    QFETCH(QVariantMap, entitlements);
    QFETCH(bool, cloudKit);
    QFETCH(bool, keyValueStore);
    QFETCH(QString, pushStatus);
    QFETCH(QString, pullStatus);

    // Device a pushes; device b, entitled the same way, pulls what a wrote.
    CloudDevice::Setup setup{.server = m_server->baseUrl()};
    auto a = device(setup);
    auto b = device(setup, 60);
    // The devices first load with both transports off. Their own managers are then replaced below
    // by ones with the table's entitlements.
    for (CloudDevice *d : {a.get(), b.get()}) {
        d->setup.cloudKit = false;
        d->setup.keyValueStore = false;
        d->load();
    }
    // Install the table's entitlements directly.
    for (CloudDevice *d : {a.get(), b.get()}) {
        // The environment is filled in by hand, because the setup has just two switches and cannot
        // express rows such as another container or a number as the identifier.
        CloudSyncManager::Environment env;
        env.tracker = d->tracker.get();
        env.defaults = d->defaults.get();
        env.backupPath = d->backupPath();
        env.entitlements = entitlements;
        env.now = d->now;
        env.syncAtLaunch = false;
        // The store factories keep this pointer, so the settings must outlive the manager. The
        // device drops its manager first for the same reason.
        UserDefaults *store = d->defaults.get();
        const QString folder = d->setup.syncFolder;
        env.recordStore = [store] {
            WebDavRecordStore::Options options;
            options.account = std::make_shared<CloudAccount>(*store);
            options.state = store;
            options.containerIdentifier = CloudSyncManager::containerIdentifier();
            return std::make_unique<WebDavRecordStore>(std::move(options));
        };
        env.keyValueStore = [store, folder] {
            SyncedFolderKeyValueStore::Options options;
            options.folder = folder;
            options.deviceId = WebDavRecordStore::deviceIdentifier(*store);
            return std::make_unique<SyncedFolderKeyValueStore>(std::move(options));
        };
        d->manager = std::make_unique<CloudSyncManager>(std::move(env));
        QCOMPARE(d->manager->cloudKitAvailable(), cloudKit);
        QCOMPARE(d->manager->kvStoreAvailable(), keyValueStore);
        QCOMPARE(d->manager->statusMessage(), u"Ready to sync with iCloud"_s);
    }

    a->tracker->recordPageVisit(PageKey(u"5"_s, 3), u"Five"_s);
    a->push();
    QCOMPARE(a->manager->statusMessage(), pushStatus);
    QVERIFY(a->manager->lastSyncedAt().isValid());
    // The backup is written in each row, including the one without any transport.
    QVERIFY(CloudReaderSnapshot::fromJson(readFile(a->backupPath())).ok());
    const QString kvFile =
        a->setup.syncFolder + u"/inkvale_cloud_reader_snapshot_v1/"_s + a->deviceId() + u".json"_s;
    // The key-value file appears when that transport is on, even if the record transport is on
    // too. A push writes to both and does not choose between them.
    QCOMPARE(QFile::exists(kvFile), keyValueStore);
    // Only the first device has pushed, and a device has one file on the server, so one file is
    // the most there can be.
    QCOMPARE(m_server->files().size(), cloudKit ? 1 : 0);

    b->pull();
    if (cloudKit || keyValueStore) {
        QCOMPARE(b->tracker->uniquePagesRead(), QSet<QString>{u"5-3"_s});
        QCOMPARE(b->manager->statusMessage(), pullStatus);
    } else {
        // Nothing to read: no merge, no status, no time.
        QVERIFY(b->tracker->uniquePagesRead().isEmpty());
        QCOMPARE(b->manager->statusMessage(), u"Ready to sync with iCloud"_s);
        QVERIFY(!b->manager->lastSyncedAt().isValid());
    }
}

void CloudTest::accountStates_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("status");

    QTest::addRow("no account") << QString() << QString() << u"iCloud account not signed in (3)"_s;
    // The word server is a marker that the test replaces with the running server's address, which
    // is not known when the rows are made.
    QTest::addRow("refused password")
        << u"server"_s << u"intruder"_s << u"iCloud account not signed in (3)"_s;
    QTest::addRow("server down") << u"http://127.0.0.1:1/dav/"_s << u"reader"_s
                                 << u"iCloud account not signed in (4)"_s;
    // Plain http is accepted for the loopback address used by the other tests but refused for any
    // other host here. The refusal comes with its own text instead of a signed-out status.
    QTest::addRow("plain http elsewhere")
        << u"http://cloud.example/dav/"_s << u"reader"_s
        << u"CloudKit push failed: plain http is refused for cloud.example: the password would cross the network in the clear; use https"_s;
}

void CloudTest::accountStates()
{
    QFETCH(QString, url);
    QFETCH(QString, user);
    QFETCH(QString, status);
    auto d = device({});
    // An empty address leaves the device without an account, since the setup names no server
    // either.
    if (!url.isEmpty())
        CloudAccount(*d->defaults).setAccount(url == u"server"_s ? m_server->baseUrl() : QUrl(url), user);
    d->tracker->recordPageVisit(PageKey(u"2"_s, 2), u"Two"_s);
    d->push();
    QCOMPARE(d->manager->statusMessage(), status);
    // The backup and the key-value entry were written first; the time of the last sync stays.
    QVERIFY(CloudReaderSnapshot::fromJson(readFile(d->backupPath())).ok());
    QVERIFY(QFile::exists(d->setup.syncFolder + u"/inkvale_cloud_reader_snapshot_v1/"_s + d->deviceId() +
                          u".json"_s));
    QVERIFY(!d->manager->lastSyncedAt().isValid());
    // In the refused-password row the server did get requests, but none may have changed its tree.
    QVERIFY(m_server->files().isEmpty());
}

void CloudTest::firstPushCreatesTheRecord()
{
    auto d = device({.server = m_server->baseUrl()});
    d->tracker->recordPageVisit(PageKey(u"3"_s, 4), u"Three"_s);
    d->push();
    QCOMPARE(d->manager->statusMessage(), u"Synced with CloudKit"_s);
    // The path is made of the container, the record name and the device id, so each device writes
    // a file of its own and two devices do not overwrite each other.
    const QString path = u"/dav/iCloud.org.inkvale.app/primary_reader_state/"_s + d->deviceId() + u".json"_s;
    QVERIFY2(m_server->files().contains(path), qPrintable(m_server->files().keys().join(u' ')));
    const auto record = WebDavRecordStore::decodeDeviceFile(m_server->files().value(path));
    QVERIFY(record);
    QCOMPARE(record->recordType(), u"ReaderState"_s);
    QCOMPARE(record->recordName(), u"primary_reader_state"_s);
    QStringList names;
    for (const auto &field : record->fields())
        names.append(field.first);
    // The order counts as well as the names. Favorites, history, day maps and page sets have no
    // field of their own and travel only inside the JSON in the last field.
    QCOMPARE(names,
             (QStringList{u"updatedAt"_s, u"vosPagesRead"_s, u"vosConsecutivePages"_s,
                          u"bestConsecutivePages"_s, u"vosLastPageViewed"_s, u"vosBreakingReadthrough"_s,
                          u"vosReturningVisitor"_s, u"httpIsRetina"_s, u"readerModeRaw"_s,
                          u"themePresetRaw"_s, u"totalReadingSeconds"_s, u"snapshotJSON"_s}));
    // The record keeps a boolean as the integer 1 or 0, so the reading side has to convert it
    // back.
    QCOMPARE(record->value(u"httpIsRetina"_s), QVariant(qint64(1)));
    // The record and the backup hold the same bytes, so a backup shows exactly what was sent.
    QCOMPARE(record->value(u"snapshotJSON"_s).toByteArray(), readFile(d->backupPath()));
    const QDateTime synced = d->manager->lastSyncedAt();
    QCOMPARE(synced, m_now);
    // The date shares the tracker's settings file and is written with its save.
    d->tracker->flush();
    QCOMPARE(d->defaults->date(CloudSyncManager::lastSyncedAtKey), synced);
}

void CloudTest::tieBetweenTransportsGoesToTheRecord()
{
    auto d = device({.server = m_server->baseUrl()});
    auto writer = device({.server = m_server->baseUrl()});
    // Both snapshots have the update time t0 and differ in the theme alone, so the theme shows
    // which transport won the tie.
    CloudReaderSnapshot viaRecord = sampleSnapshot();
    viaRecord.state.themePresetRaw = u"tokyoNight"_s;
    CloudReaderSnapshot viaFolder = sampleSnapshot();
    viaFolder.state.themePresetRaw = u"dracula"_s;

    CloudRecord record(u"ReaderState"_s, u"primary_reader_state"_s);
    CloudSyncManager::populateRecord(record, viaRecord, viaRecord.toJson());
    // The file is named after another device, so the key-value store under test sees it as an
    // entry from elsewhere.
    AtomicFile::write(d->setup.syncFolder + u"/inkvale_cloud_reader_snapshot_v1/other.json"_s,
                      viaFolder.toJson());
    // Give the record a home on the server through a real store, as another device would.
    WebDavRecordStore::Options options;
    options.account = std::make_shared<CloudAccount>(*writer->defaults);
    // The settings of the second device are used here, so the record is saved under that device's
    // id and the pulling device meets it as someone else's.
    options.state = writer->defaults.get();
    options.containerIdentifier = CloudSyncManager::containerIdentifier();
    WebDavRecordStore store(std::move(options));
    QVERIFY(awaitResult(store.saveRecord(record)).ok());

    d->pull();
    QCOMPARE(d->tracker->themePresetRaw(), u"tokyoNight"_s);
    QCOMPARE(d->manager->statusMessage(), u"Synced with CloudKit"_s);

    // A later key-value entry beats an older record.
    auto e = device({.server = m_server->baseUrl()});
    // One second is enough to break the tie. The record from before is still on the server with
    // time t0.
    viaFolder.updatedAt = t0.addSecs(1);
    AtomicFile::write(e->setup.syncFolder + u"/inkvale_cloud_reader_snapshot_v1/other.json"_s,
                      viaFolder.toJson());
    e->pull();
    QCOMPARE(e->tracker->themePresetRaw(), u"dracula"_s);
}

void CloudTest::undecodableValueAndFailedFetchMergeNothing()
{
    // Nothing is expected to answer at this address, so the record fetch fails. The key-value
    // entry below is valid JSON but no snapshot, so neither transport has anything to merge.
    auto d = device({.server = QUrl(u"http://127.0.0.1:1/dav/"_s)});
    AtomicFile::write(d->setup.syncFolder + u"/inkvale_cloud_reader_snapshot_v1/other.json"_s, "{\"not\":1}");
    d->pull();
    // A pull that found nothing leaves the first status text in place and reports neither success
    // nor failure.
    QCOMPARE(d->manager->statusMessage(), u"Ready to sync with iCloud"_s);
    QVERIFY(!d->manager->lastSyncedAt().isValid());
    QCOMPARE(d->tracker->localStateUpdatedAt(), 0.0);
}

void CloudTest::syncNowTwiceReturnsAtOnce()
{
    auto d = device({.server = m_server->baseUrl()});
    QSignalSpy syncing(d->manager.get(), &CloudSyncManager::isSyncingChanged);
    // The task runs up to its first wait inside this call, so the syncing flag and the status are
    // set before the event loop gets a turn.
    auto first = d->manager->syncNow();
    QVERIFY(d->manager->isSyncing());
    QCOMPARE(d->manager->statusMessage(), u"Syncing with iCloud..."_s);
    auto second = d->manager->syncNow();
    // The second call finds a sync running and ends at once. It neither waits for the first nor
    // starts another.
    QVERIFY(second.isReady());
    QVERIFY(!first.isReady());
    const int requestsBefore = m_server->requestCount();
    QCoro::waitFor(std::move(first));
    QVERIFY(!d->manager->isSyncing());
    // One change to true and one to false. A third would mean that the second call had touched the
    // flag.
    QCOMPARE(syncing.count(), 2);
    QCOMPARE(d->manager->statusMessage(), u"Synced with CloudKit"_s);
    QVERIFY(m_server->requestCount() > requestsBefore);
}

void CloudTest::debounce_data()
{
    QTest::addColumn<bool>("autoSync");
    QTest::addColumn<int>("maxPushDelayMs");
    QTest::addColumn<bool>("pushedWhileReading");
    // The reader keeps reading: a second of reading time every 100 ms for 3 s, so the quiet time of
    // 250 ms never passes until they stop. Only the longest wait can bring a push before that.
    QTest::addRow("the longest wait pushes while reading") << true << 1500 << true;
    // One hour cannot pass within the test, so the first push has to wait for 250 quiet
    // milliseconds after the last change. In the row above, 1500 ms end about halfway through the
    // 3 seconds of reading.
    QTest::addRow("without a longest wait") << true << 3600 * 1000 << false;
    QTest::addRow("automatic sync off") << false << 1500 << false;
}

void CloudTest::debounce()
{
    QFETCH(bool, autoSync);
    QFETCH(int, maxPushDelayMs);
    QFETCH(bool, pushedWhileReading);
    // At one change every 100 ms this gives the 3 seconds of reading. As each change adds one
    // second, the complete total is also 30.
    constexpr int changes = 30;
    // With the record transport alone, what a push carried can be read from one file on the
    // server.
    auto d = device({.keyValueStore = false,
                     .server = m_server->baseUrl(),
                     .debounce = std::chrono::milliseconds(250),
                     .maxPushDelay = std::chrono::milliseconds(maxPushDelayMs)});
    d->manager->setAutoSyncEnabled(autoSync);
    QSignalSpy pushes(d->manager.get(), &CloudSyncManager::operationFinished);
    // Gives 0 as long as the device has no file on the server, so the value can be polled before
    // the first push.
    const auto pushedSeconds = [&] {
        const auto pushed = onServer(*d);
        return pushed ? pushed->state.totalReadingSeconds : 0.0;
    };

    int made = 0;
    QTimer reader;
    reader.setInterval(100);
    connect(&reader, &QTimer::timeout, this, [&] {
        d->tracker->addReadingTime(1, u"3"_s);
        if (++made == changes)
            reader.stop();
    });
    reader.start();

    if (!autoSync) {
        QTRY_VERIFY_WITH_TIMEOUT(!reader.isActive(), 30000);
        // No change asked for anything, so nothing is left for the quit either.
        QVERIFY(!d->manager->hasPendingDebouncedPush());
        // With nothing pending and nothing running there is nothing to wait for, and the call
        // reports success without pushing.
        QVERIFY(d->manager->finishBeforeQuit(std::chrono::seconds(2)));
        QCOMPARE(pushes.count(), 0);
        QVERIFY(!QFile::exists(d->backupPath()));
        QVERIFY(m_server->files().isEmpty());
        // The direct push still works.
        d->push();
        // Switching automatic sync off stops only the pushes that changes ask for. A direct call
        // still sends everything read so far.
        QCOMPARE(pushedSeconds(), double(changes));
        return;
    }

    // What the first push carried tells when it was taken: part of the reading means while the
    // changes were still coming, all of it means only once they stopped.
    QVERIFY(pushes.wait(30000));
    const double first = pushedSeconds();
    if (pushedWhileReading) {
        // At least 1 shows that a push really carried data, and less than 30 shows that it was
        // taken while changes were still coming.
        QVERIFY2(first >= 1 && first < changes, qPrintable(QString::number(first)));
    } else {
        QCOMPARE(first, double(changes));
    }
    // The reading after an early push follows it once the reader stops.
    QTRY_COMPARE_WITH_TIMEOUT(pushedSeconds(), double(changes), 30000);
    // The server can hold the new file before the push has finished its own work, so the end of
    // the operation is waited for before the rest is checked.
    QTRY_COMPARE_WITH_TIMEOUT(d->manager->runningOperations(), 0, 10000);
    QVERIFY(!d->manager->hasPendingDebouncedPush());
    QCOMPARE(CloudReaderSnapshot::fromJson(readFile(d->backupPath()))->state.totalReadingSeconds,
             double(changes));
}

void CloudTest::quittingFlushesAPendingPush_data()
{
    QTest::addColumn<bool>("serverAnswers");
    QTest::addColumn<int>("limitMs");
    QTest::addRow("the server answers") << true << 2000;
    // The limit is far below the store's timeout of 2000 ms, so the wait must end with the push
    // still running.
    QTest::addRow("the server never answers") << false << 300;
}

void CloudTest::quittingFlushesAPendingPush()
{
    QFETCH(bool, serverAnswers);
    QFETCH(int, limitMs);
    // The fault is set before the device exists, so no request of this row can get an answer.
    if (!serverAnswers)
        m_server->setFaults(
            [](const WebDavTestServer::Request &) { return WebDavTestServer::Fault::timeout; });
    // The store gives up long after the quit's limit, so only the limit can end the wait.
    auto d = device(
        {.keyValueStore = false, .server = m_server->baseUrl(), .timeout = std::chrono::milliseconds(2000)});
    QSignalSpy finished(d->manager.get(), &CloudSyncManager::operationFinished);
    d->tracker->recordPageVisit(PageKey(u"8"_s, 3), u"Eight"_s);
    // Nothing has returned to the event loop, so the quiet time cannot have passed.
    QVERIFY(d->manager->hasPendingDebouncedPush());

    // The call returns true when the push ended within the limit and false when time ran out. In
    // both cases the pending push has been turned into a running one, so none is left waiting.
    QCOMPARE(d->manager->finishBeforeQuit(std::chrono::milliseconds(limitMs)), serverAnswers);
    QVERIFY(!d->manager->hasPendingDebouncedPush());
    // The backup is written before the network is asked: the change is kept either way.
    const auto backup = CloudReaderSnapshot::fromJson(readFile(d->backupPath()));
    QVERIFY(backup.ok());
    QVERIFY(backup->state.uniquePagesRead.contains(u"8-3"_s));
    if (serverAnswers) {
        QCOMPARE(finished.count(), 1);
        QCOMPARE(d->manager->runningOperations(), 0);
        QCOMPARE(d->manager->statusMessage(), u"Synced with CloudKit"_s);
        const auto pushed = onServer(*d);
        QVERIFY(pushed);
        // The backup and the server hold the same snapshot, so the quit sent the state it had
        // saved.
        QCOMPARE(pushed->toJson(), backup->toJson());
    } else {
        QCOMPARE(finished.count(), 0);
        // Reaching the limit does not cancel the push; it still counts as running.
        QCOMPARE(d->manager->runningOperations(), 1);
        QVERIFY(m_server->files().isEmpty());
        // The push goes on after the limit, and ends when the store gives up.
        QVERIFY(finished.wait(30000));
        QCOMPARE(d->manager->runningOperations(), 0);
        // The push has ended, but without success, so no time of a last sync is recorded.
        QVERIFY(!d->manager->lastSyncedAt().isValid());
    }
}

void CloudTest::newDeviceDefaultsWinTheLastWriterFields()
{
    // Device a has chosen a theme and read on; a brand-new device b pushes before it ever pulls. b's
    // snapshot carries the current time, so its defaults are the newest last-writer values.
    auto a = device({.server = m_server->baseUrl()});
    // These changes are stamped with t0, ten minutes before the second device makes its snapshot.
    a->tracker->setThemePresetRaw(u"dracula"_s);
    a->tracker->recordPageVisit(PageKey(u"7"_s, 5), u"Seven"_s);
    a->push();
    m_now = m_now.addSecs(600);
    auto b = device({.server = m_server->baseUrl()});
    b->push();
    a->pull();
    QCOMPARE(a->tracker->themePresetRaw(), u"vosLight"_s);
    QCOMPARE(a->tracker->vosLastPageViewed(), u"1-1"_s);
    // A new device has read no pages, and the larger count wins whichever side is newer, so this
    // value survives. The page set survives as well, because sets are joined.
    QCOMPARE(a->tracker->vosPagesRead(), 1);
    QCOMPARE(a->tracker->uniquePagesRead(), QSet<QString>{u"7-5"_s});
}

void CloudTest::recordStoreCopesWithServerQuirks_data()
{
    QTest::addColumn<WebDavTestServer::Quirk>("quirk");
    QTest::addRow("strict") << WebDavTestServer::Quirk::strict;
    QTest::addRow("If-Match ignored") << WebDavTestServer::Quirk::ifMatchIgnored;
    QTest::addRow("weak tags") << WebDavTestServer::Quirk::weakTagsWithinSecond;
    QTest::addRow("suffixed tags") << WebDavTestServer::Quirk::suffixedTags;
    QTest::addRow("no tag on PUT") << WebDavTestServer::Quirk::noTagOnPut;
    QTest::addRow("reply lost") << WebDavTestServer::Quirk::replyLostAfterWrite;
}

void CloudTest::recordStoreCopesWithServerQuirks()
{
    QFETCH(WebDavTestServer::Quirk, quirk);
    m_server->setQuirk(quirk);
    // The shorter timeout limits how long a request without an answer can hold up a row.
    auto a = device({.server = m_server->baseUrl(), .timeout = std::chrono::milliseconds(2000)});
    auto b = device({.server = m_server->baseUrl(), .timeout = std::chrono::milliseconds(2000)});
    const bool repliesLost = quirk == WebDavTestServer::Quirk::replyLostAfterWrite;
    // Several rounds are needed because a first write has no earlier tag to send. From the second
    // round on, each device replaces a file that it wrote before.
    for (int round = 0; round < 4; ++round) {
        for (CloudDevice *d : {a.get(), b.get()}) {
            // Each visit gets a later time than the one before, so the newest state is never in
            // doubt. The server's own clock is separate and moves with its requests.
            m_now = m_now.addSecs(1);
            // The first device visits page 1 and the second page 2 of the round's chapter, so no
            // two visits share a page.
            d->tracker->recordPageVisit(PageKey(u"%1"_s.arg(round + 1), d == a.get() ? 1 : 2), u"C"_s);
            d->sync();
            // The write is applied but its answer is lost, so the push has to report a failure.
            // The next round must still be able to replace that file.
            if (repliesLost)
                QVERIFY2(d->manager->statusMessage().startsWith(u"CloudKit push failed: "_s),
                         qPrintable(d->manager->statusMessage()));
            else
                QCOMPARE(d->manager->statusMessage(), u"Synced with CloudKit"_s);
        }
    }
    // Whatever the server did with the tags, each device's file holds its newest state.
    for (CloudDevice *d : {a.get(), b.get()}) {
        const QString path =
            u"/dav/iCloud.org.inkvale.app/primary_reader_state/"_s + d->deviceId() + u".json"_s;
        const auto record = WebDavRecordStore::decodeDeviceFile(m_server->files().value(path));
        QVERIFY(record);
        // The snapshot is stamped with the device's last change and not with the current time, so
        // its bytes still match although the clock has moved on.
        QCOMPARE(record->value(u"snapshotJSON"_s).toByteArray(), d->snapshot().toJson());
    }
    a->pull();
    // Four rounds with two different pages each make 8. A lost or overwritten file would leave
    // fewer.
    QCOMPARE(a->tracker->uniquePagesRead().size(), 8);
}

void CloudTest::sharedDeviceIdIsReported()
{
    auto a = device({.server = m_server->baseUrl()});
    auto twin = device({.server = m_server->baseUrl()});
    // This gives the second install the same id, as a copied settings file would. It has to be
    // loaded again so that its stores start with that id.
    twin->defaults->setString(WebDavRecordStore::deviceIdKey, a->deviceId());
    twin->load();
    a->tracker->recordPageVisit(PageKey(u"1"_s, 2), u"One"_s);
    a->push();
    QCOMPARE(a->manager->statusMessage(), u"Synced with CloudKit"_s);
    twin->tracker->recordPageVisit(PageKey(u"9"_s, 9), u"Nine"_s);
    twin->push();
    // Both installs would write to the same file on the server. The second one has to stop with an
    // error, or it would replace the first one's state.
    QVERIFY2(twin->manager->statusMessage().startsWith(
                 u"CloudKit push failed: another install with this device id"_s),
             qPrintable(twin->manager->statusMessage()));
    // a's data is still there, untouched.
    a->pull();
    QCOMPARE(a->tracker->uniquePagesRead(), QSet<QString>{u"1-2"_s});
}

void CloudTest::credentialsNeverFollowARedirectElsewhere()
{
    WebDavTestServer elsewhere;
    QVERIFY(elsewhere.listen());
    // The new address names the same machine but has another host name and port, which makes it
    // another origin.
    m_server->setRedirectTo(QUrl(u"http://localhost:%1"_s.arg(elsewhere.port())));
    auto d = device({.server = m_server->baseUrl()});
    d->push();
    QVERIFY2(d->manager->statusMessage().startsWith(u"CloudKit push failed: the server redirected"_s),
             qPrintable(d->manager->statusMessage()));
    // Not even a request without credentials may arrive there: the push ends at the redirect.
    QCOMPARE(elsewhere.requestCount(), 0);
}

namespace {

/// Resident memory of this process, in bytes; 0 where /proc is not there.
qint64 residentBytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // A line such as "VmRSS: 12345 kB" leaves 12345 after the split. The kernel counts in
        // units of 1024 bytes, so the result is 12641280.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

} // namespace

void CloudTest::anEndlessAnswerFailsCleanly()
{
    // A listing that never ends: the store stops reading at its cap instead of buffering gigabytes.
    m_server->setFaults([](const WebDavTestServer::Request &request) {
        // Only listings are endless. Other methods work as usual, so the failure can come from
        // nothing but the listing.
        return request.method == "PROPFIND" ? WebDavTestServer::Fault::endlessBody
                                            : WebDavTestServer::Fault::none;
    });
    // Measured before the device is made, so the allowance below covers the device as well as the
    // buffered answer.
    const qint64 before = residentBytes();
    auto d = device({.server = m_server->baseUrl()});
    d->push();
    QVERIFY2(d->manager->statusMessage().contains(u"larger than"_s), qPrintable(d->manager->statusMessage()));
    // The cut answer's connection is closed, not left reading the endless body in the background.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 0, 10000);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed blocks in quarantine (256 MB by default) to catch use after free,
    // so what the reads let go of stays resident for a while.
    constexpr qint64 allowance = (100LL + 256) * 1024 * 1024;
#else
    constexpr qint64 allowance = 100LL * 1024 * 1024;
#endif
    // Where resident memory cannot be read, both values are 0 and this check passes without
    // measuring anything.
    QVERIFY2(residentBytes() - before < allowance,
             qPrintable(QString::number((residentBytes() - before) / 1024 / 1024) + u" MB more"_s));
    // Nothing was taken as the server's state: with the server right again, the push goes through.
    m_server->setFaults({});
    // The same device is used again, so this also shows that the failed listing left nothing
    // behind in the store that would block a later push.
    d->push();
    QCOMPARE(d->manager->statusMessage(), u"Synced with CloudKit"_s);
}

void CloudTest::certificateErrorsAreNeverIgnored()
{
    // A server with a certificate nobody vouches for: the push must fail, never talk to it.
    const QString key = m_dir->filePath(u"key.pem"_s);
    const QString cert = m_dir->filePath(u"cert.pem"_s);
    QProcess openssl;
    // Makes a self-signed certificate for the loopback address, valid for two days. The key is
    // written without a passphrase, so it can be loaded below without asking for one.
    openssl.start(u"openssl"_s, {u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-keyout"_s,
                                 key, u"-out"_s, cert, u"-days"_s, u"2"_s, u"-subj"_s, u"/CN=127.0.0.1"_s});
    // A missing or failing tool skips the test and does not fail it, since the certificate is only
    // a means to set up the server.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        QSKIP("openssl could not make a certificate (scripts/setup installs it)");
    QFile keyFile(key);
    QFile certFile(cert);
    QVERIFY(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
    TlsServer server(QSslKey(&keyFile, QSsl::Rsa), QSslCertificate(&certFile));
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    auto d = device({.server = QUrl(u"https://127.0.0.1:%1/dav/"_s.arg(server.serverPort()))});
    d->push();
    QVERIFY2(d->manager->statusMessage().startsWith(u"CloudKit push failed: "_s),
             qPrintable(d->manager->statusMessage()));
    // The text must name the cause. A refused connection or a timeout would also fail the push,
    // but would prove nothing about certificates.
    QVERIFY2(d->manager->statusMessage().contains(u"SSL"_s, Qt::CaseInsensitive) ||
                 d->manager->statusMessage().contains(u"certificate"_s, Qt::CaseInsensitive),
             qPrintable(d->manager->statusMessage()));
    // The client really connected, so the zero below means that it turned back at the handshake
    // and not that it never tried.
    QVERIFY(server.handshakes > 0);
    QCOMPARE(server.requestsSeen, 0);
}

void CloudTest::keyringFailureIsAnError()
{
    // No keyring daemon runs here: with no password in the environment the account must fail
    // loudly rather than fall back to anything stored in the clear.
    qunsetenv(CloudAccount::passwordVariable);
    auto d = device({.server = m_server->baseUrl()});
    const auto result = awaitResult(CloudAccount(*d->defaults).credentials());
    // The variable is put back before the checks, because a failed check leaves the function at
    // once and the later tests need the password.
    qputenv(CloudAccount::passwordVariable, "secret");
    QVERIFY(!result.ok());
    QVERIFY2(result.error().description.startsWith(u"the system keyring could not be used"_s),
             qPrintable(result.error().description));
    // The settings file belongs to the account's device, so this shows that the password was not
    // written next to the address and the user name.
    QVERIFY(!readFile(d->defaults->filePath()).contains("secret"));
}

void CloudTest::keyValueFolderMergesConflictCopies()
{
    const QString folder = m_dir->filePath(u"kv"_s);
    // The store's device id is mine, so its own entry is mine.json and the other names in the
    // folder are entries of other devices or copies of one.
    SyncedFolderKeyValueStore store({folder, u"mine"_s, {}, std::chrono::milliseconds(1000)});
    CloudReaderSnapshot mine = sampleSnapshot();
    store.setData(u"key"_s, mine.toJson());
    CloudReaderSnapshot theirs = sampleSnapshot();
    theirs.state.uniquePagesRead = {u"8-8"_s};
    // Five seconds newer than the other snapshots, so the last-writer fields must come from this
    // one.
    theirs.updatedAt = t0.addSecs(5);
    theirs.state.themePresetRaw = u"oledBlack"_s;
    CloudReaderSnapshot conflicted = sampleSnapshot();
    conflicted.state.favorites = {PageKey::raw(u"6"_s, 6)};
    AtomicFile::write(folder + u"/key/theirs.json"_s, theirs.toJson());
    // The names follow two habits of sync clients: a note in brackets for a copy of this device's
    // file, and a sync-conflict part for a copy of the other one's. The second copy is damaged,
    // and the last file is an unfinished transfer.
    AtomicFile::write(folder + u"/key/mine (conflicted copy 2026-03-14 120000).json"_s, conflicted.toJson());
    AtomicFile::write(folder + u"/key/theirs.sync-conflict-20260314-120000-ABCDEFG.json"_s, "damaged");
    AtomicFile::write(folder + u"/key/.syncthing.theirs.json.tmp"_s, "partial");

    const auto value = store.data(u"key"_s);
    QVERIFY(value);
    const auto combined = CloudReaderSnapshot::fromJson(*value);
    QVERIFY(combined.ok());
    // The pages of both devices are joined. The favorite from the conflict copy appears next to
    // the original one, so that copy was read and not just deleted.
    QCOMPARE(combined->state.uniquePagesRead, (QSet<QString>{u"4-1"_s, u"4-2"_s, u"8-8"_s}));
    QCOMPARE(combined->state.favorites, (QList<PageKey>{PageKey::raw(u"3"_s, 1), PageKey::raw(u"6"_s, 6)}));
    QCOMPARE(combined->state.themePresetRaw, u"oledBlack"_s);
    // Both conflict copies are gone, even the damaged one. The other device's file is left to its
    // owner, and the hidden temporary file to the sync client that is still writing it.
    QCOMPARE(QDir(folder + u"/key"_s).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{u".syncthing.theirs.json.tmp"_s, u"mine.json"_s, u"theirs.json"_s}));
    // The copies' content lives on in this device's own file.
    QCOMPARE(readFile(folder + u"/key/mine.json"_s), *value);
    // A key becomes a folder name, so one that would lead out of the synced folder gets no value.
    QVERIFY(!store.data(u"../escape"_s));
}

void CloudTest::keyValueFolderReportsOtherDevicesChanges()
{
    const QString folder = m_dir->filePath(u"kv"_s);
    SyncedFolderKeyValueStore store({folder, u"mine"_s, {}, std::chrono::milliseconds(300)});
    // The store's own entry is written before the spy is attached, so the key's folder exists when
    // the other device's file arrives.
    store.setData(u"key"_s, sampleSnapshot().toJson());
    QSignalSpy changed(&store, &CloudKeyValueStore::didChangeExternally);

    // A sync client brings another device's file in several writes, each well within the settle
    // time of the one before: one notice, once the folder is quiet.
    int writes = 0;
    QTimer client;
    // Six writes 25 ms apart take about 150 ms, half of the 300 ms settle time, so the folder is
    // not quiet until the last one is done.
    client.setInterval(25);
    connect(&client, &QTimer::timeout, this, [&] {
        // The content is just a number, not a snapshot. The notice depends on the file having
        // changed, not on whether it can be decoded.
        AtomicFile::write(folder + u"/key/theirs.json"_s, QByteArray::number(++writes));
        if (writes == 6)
            client.stop();
    });
    client.start();
    QVERIFY(changed.wait(10000));
    // All six writes were done when the notice came, so it was held back until the folder had
    // settled.
    QCOMPARE(writes, 6);
    QCOMPARE(changed.count(), 1);

    // A rename over the watched file is seen too.
    AtomicFile::write(folder + u"/key/theirs.json"_s, "two");
    QVERIFY(changed.wait(10000));
    QCOMPARE(changed.count(), 2);

    // This device's own writes are no news. A store of another device, settling more slowly, hears
    // of the write; by the time it does, this store has settled on the same write and kept quiet.
    SyncedFolderKeyValueStore other({folder, u"theirs"_s, {}, std::chrono::milliseconds(1500)});
    QSignalSpy otherChanged(&other, &CloudKeyValueStore::didChangeExternally);
    store.setData(u"key"_s, "mine again");
    QVERIFY(otherChanged.wait(10000));
    QCOMPARE(changed.count(), 2);
}

void CloudTest::placeMovedBackByAMerge_data()
{
    QTest::addColumn<PageKey>("otherPage");
    QTest::addColumn<qint64>("otherLaterSecs");
    QTest::addColumn<QString>("notice"); // empty: none

    // Being newer decides whether the position is taken over, and being behind decides whether the
    // reader is told. Only this row has both, so only it expects a notice.
    QTest::addRow("a newer device behind: moved back")
        << PageKey(u"4"_s, 2) << qint64(600) << u"Your place moved back to 4-2 by another device"_s;
    // Pages are ordered by chapter first: 9-1 comes after 8-9 although its page number is smaller.
    QTest::addRow("a newer device ahead: moved on") << PageKey(u"9"_s, 1) << qint64(600) << QString();
    QTest::addRow("an older device behind: the position stays")
        << PageKey(u"4"_s, 2) << qint64(-600) << QString();
}

void CloudTest::placeMovedBackByAMerge()
{
    QFETCH(PageKey, otherPage);
    QFETCH(qint64, otherLaterSecs);
    QFETCH(QString, notice);

    // This device read to 8-9; the other one is at another page, earlier or later.
    auto here = device({.server = m_server->baseUrl()});
    here->tracker->recordPageVisit(PageKey(u"8"_s, 9), u"Chapter 8"_s);
    // The offset of 600 seconds either way makes this device's visit newer or older than the one
    // above, without moving the shared clock.
    auto other = device({.server = m_server->baseUrl()}, otherLaterSecs);
    other->tracker->recordPageVisit(otherPage, u"Other"_s);
    other->push();

    // The view model is built before the pull, while the tracker is still at 8-9, so it can notice
    // the move and offer the way back.
    RootViewModel root(*here->tracker);
    QSignalSpy noticeChanged(&root, &RootViewModel::placeNoticeChanged);
    here->pull();
    QCOMPARE(here->manager->statusMessage(), u"Synced with CloudKit"_s);
    QCOMPARE(root.placeNotice(), notice);
    if (notice.isEmpty()) {
        // A merge without a notice must not signal one either, or a view would refresh for
        // nothing.
        QCOMPARE(noticeChanged.count(), 0);
        return;
    }
    // The position really moved; the notice tells of a change that has been made and does not ask
    // for permission.
    QCOMPARE(here->tracker->vosLastPageViewed(), otherPage.id());
    QCOMPARE(root.placeReturnText(), u"Return to 8-9"_s);

    // Said once: the same state merged again moves nothing.
    here->pull();
    // The second pull finds the position already at the other page, so the count stays at the one
    // change from the first pull.
    QCOMPARE(noticeChanged.count(), 1);

    // Going back clears the notice and opens the reader at the old place, chapter 8 and page 9.
    root.returnToFurthestPage();
    QCOMPARE(root.placeNotice(), QString());
    QCOMPARE(root.selectedTab(), AppTab::reader);
    QCOMPARE(root.readerChapter(), u"8"_s);
    QCOMPARE(root.readerPage(), 9);
    // The reader shows the page, later than the other device's change, which makes it the position
    // again; the other device's older state moves it no more.
    m_now = m_now.addSecs(900);
    here->tracker->recordPageVisit(PageKey(u"8"_s, 9), u"Chapter 8"_s);
    QCOMPARE(here->tracker->vosLastPageViewed(), u"8-9"_s);
    // The visit above is stamped 900 seconds after t0 and the other device's state 600 seconds
    // after it, so the pull leaves the position alone.
    here->pull();
    QCOMPARE(root.placeNotice(), QString());

    // Dismissing puts a notice away without opening anything.
    m_now = m_now.addSecs(1200);
    // The other clock still runs 600 seconds ahead, so this visit is newer than the last one here.
    // Page 5-1 is behind 8-9, which brings a new notice.
    other->tracker->recordPageVisit(PageKey(u"5"_s, 1), u"Other"_s);
    other->push();
    here->pull();
    QCOMPARE(root.placeNotice(), u"Your place moved back to 5-1 by another device"_s);
    // The home tab is chosen first, so the last check can tell a notice that was merely dismissed
    // from one that opened the reader.
    root.setSelectedTab(AppTab::home);
    root.dismissPlaceNotice();
    QCOMPARE(root.placeNotice(), QString());
    QCOMPARE(root.selectedTab(), AppTab::home);
}

// The test runs with a core application and its event loop but no windows, so it needs no display.
QTEST_GUILESS_MAIN(CloudTest)
#include "CloudTest.moc"
