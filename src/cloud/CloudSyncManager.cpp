/*
 * Keeps the reader's state in step across devices by exchanging whole snapshots over up to two
 * transports, and writes a local backup on each push. The constructor settles which transports may
 * be used, creates their stores and wires the triggers: an outside change starts a pull, a local
 * tracker change starts or extends a timed push. The work runs in coroutines that resume through
 * the event loop, and background ones are counted in m_running, which the quit path waits on. A
 * full sync pulls before it pushes, so what goes out already includes what came in.
 */
#include "CloudSyncManager.h"

#include "CloudAccount.h"
#include "SyncedFolderKeyValueStore.h"
#include "WebDavRecordStore.h"
#include "model/Config.h"
#include "platform/AtomicFile.h"
#include "platform/Directories.h"
#include "platform/DirectorySync.h"
#include "platform/UserDefaults.h"
#include "tracker/ReaderTracker.h"

#include <QCoro/QCoroFuture>
#include <QEventLoop>
#include <QtConcurrent/QtConcurrentRun>

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

CloudSyncManager::CloudSyncManager(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
    , m_statusMessage(u"Ready to sync with iCloud"_s)
{
    if (m_env.backupPath.isEmpty())
        m_env.backupPath = defaultBackupPath();
    // A setting that was never stored counts as on. defaults is used without a null check, so the
    // environment must supply it.
    m_autoSyncEnabled = m_env.defaults->boolean(autoSyncKey).value_or(true);

    // Entitlements given in the environment replace those of the executable, which are then not
    // read at all.
    const QVariantMap entitlements =
        m_env.entitlements ? *m_env.entitlements : CloudEntitlements::readSignedEntitlements();
    const auto transports = CloudEntitlements::decide(entitlements, containerIdentifier());
    m_cloudKitAvailable = transports.cloudKit;
    m_kvStoreAvailable = transports.keyValueStore;

    if (const auto synced = m_env.defaults->date(lastSyncedAtKey))
        m_lastSyncedAt = *synced;

    // A store needs both the entitlement and a factory. With either one absent the pointer stays
    // null, which is why later code tests the pointer as well as the flag.
    if (m_cloudKitAvailable && m_env.recordStore)
        m_recordStore = m_env.recordStore();
    if (m_kvStoreAvailable && m_env.keyValueStore) {
        m_keyValueStore = m_env.keyValueStore();
        // The connection dies with the manager, so a late notification never reaches a dead one.
        connect(m_keyValueStore.get(), &CloudKeyValueStore::didChangeExternally, this,
                [this] { startDetached([this] { return pullAndMergeFromCloud(); }); });
    }

    m_debounceTimer.setSingleShot(true);
    // A coarse timer may fire 5 % early; the push waits the whole quiet time after the last change.
    m_debounceTimer.setTimerType(Qt::PreciseTimer);
    m_debounceTimer.setInterval(m_env.debounceDelay);
    m_maxDelayTimer.setSingleShot(true);
    m_maxDelayTimer.setTimerType(Qt::PreciseTimer);
    m_maxDelayTimer.setInterval(m_env.maxPushDelay);
    // Whichever timer fires first stops the other, so one burst of changes leads to one push
    // rather than two.
    const auto pushNow = [this] {
        m_debounceTimer.stop();
        m_maxDelayTimer.stop();
        startDetached([this] { return pushToCloud(); });
    };
    connect(&m_debounceTimer, &QTimer::timeout, this, pushNow);
    connect(&m_maxDelayTimer, &QTimer::timeout, this, pushNow);

    // Only this device's own changes travel; what came from elsewhere is there already.
    if (m_env.followTracker) {
        connect(m_env.tracker, &ReaderTracker::changed, this, [this](TrackerChanges what) {
            if (what.testFlag(TrackerChange::local))
                scheduleDebouncedPush();
        });
    }

    if (m_autoSyncEnabled && m_env.syncAtLaunch) {
        // The zero timer lets the constructor return first; the sync starts when the event loop
        // runs. With this as the context, a manager destroyed before then cancels it.
        QTimer::singleShot(0, this, [this] { startDetached([this] { return syncNow(); }); });
    }
}

CloudSyncManager::~CloudSyncManager() = default;

CloudSyncManager::Environment CloudSyncManager::userEnvironment(ReaderTracker &tracker,
                                                                UserDefaults &defaults, bool syncAtLaunch)
{
    // The factories keep a reference to defaults, and the environment keeps pointers to both
    // arguments, so tracker and defaults must outlive the manager built from it.
    Environment environment;
    environment.tracker = &tracker;
    environment.defaults = &defaults;
    environment.backupPath = defaultBackupPath();
    environment.syncAtLaunch = syncAtLaunch;
    environment.recordStore = [&defaults] {
        WebDavRecordStore::Options options;
        options.account = std::make_shared<CloudAccount>(defaults);
        options.state = &defaults;
        options.containerIdentifier = containerIdentifier();
        return std::make_unique<WebDavRecordStore>(std::move(options));
    };
    environment.keyValueStore = [&defaults] {
        SyncedFolderKeyValueStore::Options options;
        options.folder = SyncedFolderKeyValueStore::configuredFolder(defaults);
        options.deviceId = WebDavRecordStore::deviceIdentifier(defaults);
        return std::make_unique<SyncedFolderKeyValueStore>(std::move(options));
    };
    return environment;
}

QString CloudSyncManager::containerIdentifier()
{
    return u"iCloud."_s + Config::bundleId();
}

QString CloudSyncManager::defaultBackupPath()
{
    return QDir(Directories::documents()).filePath(backupFileName);
}

void CloudSyncManager::setAutoSyncEnabled(bool enabled)
{
    // Stored even when the value is unchanged, so a setting that was on merely by default becomes
    // an explicit choice. The signal below is sent for a real change only.
    m_env.defaults->setBoolean(autoSyncKey, enabled);
    m_env.defaults->synchronize();
    if (enabled == m_autoSyncEnabled)
        return;
    m_autoSyncEnabled = enabled;
    Q_EMIT autoSyncEnabledChanged();
}

void CloudSyncManager::setStatusMessage(const QString &message)
{
    if (message == m_statusMessage)
        return;
    m_statusMessage = message;
    Q_EMIT statusMessageChanged();
}

void CloudSyncManager::setIsSyncing(bool syncing)
{
    if (syncing == m_isSyncing)
        return;
    m_isSyncing = syncing;
    Q_EMIT isSyncingChanged();
}

void CloudSyncManager::markSynced(const QString &message)
{
    m_lastSyncedAt = m_env.now();
    // Compares file paths, not objects: the tracker and this manager may hold separate
    // UserDefaults over one file. The lambda carries its own copy of the date, so a later sync
    // cannot alter what this one writes.
    if (m_env.defaults->filePath() == m_env.tracker->settingsPath()) {
        // The tracker's settings file: the date goes with its next save, off this thread, and the
        // file is written once for both while the reader reads on.
        m_env.tracker->writeWithNextSave(lastSyncedAtKey, [at = m_lastSyncedAt](UserDefaults &defaults) {
            defaults.setDate(lastSyncedAtKey, at);
        });
    } else {
        m_env.defaults->setDate(lastSyncedAtKey, m_lastSyncedAt);
        m_env.defaults->synchronize();
    }
    Q_EMIT lastSyncedAtChanged();
    setStatusMessage(message);
}

void CloudSyncManager::startDetached(std::function<QCoro::Task<>()> operation)
{
    // The task runs on by itself; the manager counts it so tests and the CLI can wait for it.
    auto task = runDetached(std::move(operation));
    Q_UNUSED(task);
}

QCoro::Task<> CloudSyncManager::runDetached(std::function<QCoro::Task<>()> operation)
{
    // The operation is a by-value parameter, so the function object lives in this coroutine's
    // frame until the work is done.
    ++m_running;
    co_await operation();
    // Counted down before the signal, because finishBeforeQuit() tests the counter inside its
    // handler and would otherwise miss the last operation.
    --m_running;
    Q_EMIT operationFinished();
}

QCoro::Task<> CloudSyncManager::syncNow()
{
    // The flag guards full syncs against each other. Pulls and pushes started by a store
    // notification or a timer do not set it.
    if (m_isSyncing)
        co_return;
    setIsSyncing(true);
    setStatusMessage(u"Syncing with iCloud..."_s);
    co_await pullAndMergeFromCloud();
    co_await pushToCloud();
    setIsSyncing(false);
}

QCoro::Task<> CloudSyncManager::pullAndMergeFromCloud()
{
    // Holds the newest snapshot found so far. Data that cannot be decoded is passed over, so one
    // unreadable transport does not block the other.
    std::optional<CloudReaderSnapshot> candidate;
    if (m_kvStoreAvailable && m_keyValueStore) {
        if (const auto bytes = m_keyValueStore->data(keyValueKey)) {
            auto decoded = CloudReaderSnapshot::fromJson(*bytes);
            if (decoded.ok())
                candidate = std::move(decoded).value();
        }
    }
    if (m_cloudKitAvailable && cloudDatabase()) {
        const QString name = recordName;
        const auto fetched = co_await cloudDatabase()->fetchRecord(name);
        if (fetched.ok()) {
            // On equal times the record wins. With the key-value snapshot at 1000 ms, a record at
            // 1000 replaces it, while a record at 999 is dropped. A failed fetch leaves the
            // key-value candidate in place.
            if (auto fromRecord = snapshotFrom(fetched.value())) {
                if (!candidate ||
                    fromRecord->updatedAt.toMSecsSinceEpoch() >= candidate->updatedAt.toMSecsSinceEpoch())
                    candidate = std::move(fromRecord);
            }
        }
    }
    if (!candidate)
        co_return;
    // One snapshot is merged, not both; the older of the two plays no part in this pull.
    candidate->mergeInto(*m_env.tracker);
    markSynced(cloudDatabase() ? u"Synced with CloudKit"_s : u"Synced with iCloud"_s);
}

QCoro::Task<> CloudSyncManager::pushToCloud()
{
    // Taken before the first suspension, so the backup and both transports get the same state. A
    // change made while the push is under way is not in it and needs a push of its own.
    const CloudReaderSnapshot snapshot = CloudReaderSnapshot::of(*m_env.tracker, m_env.now());
    // Encoding a long history and writing the backup take milliseconds: not on the thread that draws.
    // A named future: g++ 12 destroys a lambda's captures twice inside a co_await.
    QFuture<QByteArray> encoding = QtConcurrent::run([snapshot, path = m_env.backupPath] {
        // The worker has its own copies of the snapshot and the path, and so does not touch the
        // tracker or the manager from another thread.
        QByteArray encoded = snapshot.toJson();
        writeBackup(path, encoded);
        return encoded;
    });
    const QByteArray bytes = co_await encoding;
    // Done before the account is asked about, so the synced folder gets the new state even when
    // the record store is signed out or out of reach.
    if (m_kvStoreAvailable && m_keyValueStore) {
        m_keyValueStore->setData(keyValueKey, bytes);
        m_keyValueStore->synchronize();
    }

    // Without the record store the push is complete here. If the key-value store is not entitled
    // either, the backup file is all that was written, and the message says so.
    if (!m_cloudKitAvailable) {
        markSynced(m_kvStoreAvailable ? u"Synced with iCloud Key-Value Store"_s
                                      : u"Saved snapshot (sideloaded build without CloudKit entitlement)"_s);
        co_return;
    }
    // The store is assigned in the constructor and not replaced later, so this pointer holds
    // across the awaits below for as long as the manager lives.
    CloudRecordStore *database = cloudDatabase();
    if (!database) {
        setStatusMessage(u"CloudKit push failed: no record store is set up"_s);
        co_return;
    }
    const auto status = co_await database->accountStatus();
    if (!status.ok()) {
        setStatusMessage(u"CloudKit push failed: "_s + status.error().description);
        co_return;
    }
    if (status.value() != CloudRecordStore::available) {
        setStatusMessage(u"iCloud account not signed in ("_s + QString::number(status.value()) + u')');
        co_return;
    }
    const QString name = recordName;
    const auto fetched = co_await database->fetchRecord(name);
    // Starting from the fetched record keeps fields that populateRecord() does not set, such as
    // ones another device added. If the fetch failed, a new record is started.
    CloudRecord record = fetched.ok() ? fetched.value() : CloudRecord(recordType, recordName);
    populateRecord(record, snapshot, bytes);
    const auto saved = co_await database->saveRecord(record);
    if (saved.ok())
        markSynced(u"Synced with CloudKit"_s);
    else
        setStatusMessage(u"CloudKit push failed: "_s + saved.error().description);
}

// Runs on a worker thread; being static, it has no access to the manager's members.
void CloudSyncManager::writeBackup(const QString &path, const QByteArray &bytes)
{
    // The rename only survives a power cut once the directory entry itself is on disk.
    if (AtomicFile::write(path, bytes))
        DirectorySync::sync(QFileInfo(path).absolutePath());
}

void CloudSyncManager::scheduleDebouncedPush()
{
    // Timer restarts need the automatic setting; syncNow() and pushToCloud() do not look at it.
    if (!m_autoSyncEnabled)
        return;
    // Every change moves the quiet time on, but a reader who never pauses still gets pushed.
    if (!m_debounceTimer.isActive())
        m_maxDelayTimer.start();
    // With the default delays of 2500 and 15000 ms and a change every 2 seconds, this timer is
    // restarted each time and does not fire. The other one, started by the first change alone,
    // brings the push at 15 seconds.
    m_debounceTimer.start();
}

QCoro::Task<> CloudSyncManager::flushDebouncedPush()
{
    if (!m_debounceTimer.isActive())
        co_return;
    m_debounceTimer.stop();
    m_maxDelayTimer.stop();
    // Counted by hand because the caller awaits this push directly instead of going through
    // runDetached(); finishBeforeQuit() has to see it all the same.
    ++m_running;
    co_await pushToCloud();
    --m_running;
    Q_EMIT operationFinished();
}

void CloudSyncManager::populateRecord(CloudRecord &record, const CloudReaderSnapshot &snapshot,
                                      const std::optional<QByteArray> &encoded)
{
    // Fields are set in a fixed order, but setValue() replaces in place, so a fetched record keeps
    // its own order and new fields go to the end.
    record.setValue(u"updatedAt"_s, snapshot.updatedAt);
    TrackerScalars::forEach([&](const auto &scalar) {
        if (!scalar.synced)
            return;
        // scalar.member is a pointer to a member of the state, so a scalar added to the tracker's
        // table and marked synced travels without a change here.
        const auto &value = snapshot.state.*scalar.member;
        // A record field has no boolean type: flags travel as 0 and 1.
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, bool>)
            record.setValue(scalar.jsonName, qint64(value ? 1 : 0));
        else
            record.setValue(scalar.jsonName, value);
    });
    // Without encoded bytes, a snapshotJSON already in the record stays as it was. Pulls read that
    // field alone, so the bytes should match the snapshot.
    if (encoded)
        record.setValue(u"snapshotJSON"_s, *encoded);
}

bool CloudSyncManager::finishBeforeQuit(std::chrono::milliseconds limit)
{
    // A waiting push is started now as a counted operation, so the wait below covers it along with
    // those already running.
    if (m_debounceTimer.isActive() || m_maxDelayTimer.isActive()) {
        m_debounceTimer.stop();
        m_maxDelayTimer.stop();
        startDetached([this] { return pushToCloud(); });
    }
    if (m_running == 0)
        return true;
    // The operations resume through the event loop, so blocking this thread would stop the very
    // work being waited for. A local loop keeps events flowing until the work ends or the time is
    // up.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The signal comes once per finished operation. With two running, the first brings the counter
    // to 1 and the loop goes on; the second brings it to 0 and ends it.
    connect(this, &CloudSyncManager::operationFinished, &loop, [this, &loop] {
        if (m_running == 0)
            loop.quit();
    });
    deadline.start(limit);
    loop.exec();
    // The counter tells the two exits apart: after a timeout it is still above 0. The operations
    // are not cancelled then.
    return m_running == 0;
}

std::optional<CloudReaderSnapshot> CloudSyncManager::snapshotFrom(const CloudRecord &record)
{
    // An absent field gives an invalid value, which fails the type test too. Text is refused here,
    // although toByteArray() would convert it.
    const QVariant value = record.value(u"snapshotJSON"_s);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    auto decoded = CloudReaderSnapshot::fromJson(value.toByteArray());
    if (!decoded.ok())
        return std::nullopt;
    return std::move(decoded).value();
}
