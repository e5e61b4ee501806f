#pragma once

#include "CloudEntitlements.h"
#include "CloudReaderSnapshot.h"
#include "CloudStores.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ReaderTracker;
class UserDefaults;

/// Copies the reading tracker between the user's devices: the cloud record (the user's WebDAV
/// storage), the key-value entry (a folder the user's sync client keeps in step) and, always, a
/// backup file. Which of the first two it may use is decided once, from the entitlements signed into
/// the executable. Lives on the main thread; every failure ends up in statusMessage, never thrown.
class CloudSyncManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        bool autoSyncEnabled READ autoSyncEnabled WRITE setAutoSyncEnabled NOTIFY autoSyncEnabledChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(QDateTime lastSyncedAt READ lastSyncedAt NOTIFY lastSyncedAtChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool cloudKitAvailable READ cloudKitAvailable CONSTANT)
    Q_PROPERTY(bool kvStoreAvailable READ kvStoreAvailable CONSTANT)

public:
    using RecordStoreFactory = std::function<std::unique_ptr<CloudRecordStore>()>;
    using KeyValueStoreFactory = std::function<std::unique_ptr<CloudKeyValueStore>()>;

    struct Environment
    {
        ReaderTracker *tracker = nullptr;
        UserDefaults *defaults = nullptr;
        QString backupPath;
        /// The signed entitlements; nothing means: read them from the running executable.
        std::optional<QVariantMap> entitlements;
        /// Called once, and only when the record store is entitled.
        RecordStoreFactory recordStore;
        /// Called once, and only when the key-value store is entitled.
        KeyValueStoreFactory keyValueStore;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        std::chrono::milliseconds debounceDelay{2500};
        /// The longest a change waits for its push while changes keep coming.
        std::chrono::milliseconds maxPushDelay{15000};
        /// Whether construction starts a full sync when automatic sync is on (the app's launch).
        bool syncAtLaunch = true;
        /// Whether the tracker's local changes ask for a debounced push by themselves.
        bool followTracker = true;
    };

    static constexpr QLatin1StringView recordName{"primary_reader_state"};
    static constexpr QLatin1StringView recordType{"ReaderState"};
    static constexpr QLatin1StringView keyValueKey{"inkvale_cloud_reader_snapshot_v1"};
    static constexpr QLatin1StringView backupFileName{"inkvale-cloud-backup.json"};
    static constexpr QLatin1StringView autoSyncKey{"iCloudAutoSync"};
    static constexpr QLatin1StringView lastSyncedAtKey{"iCloudLastSyncedAt"};

    explicit CloudSyncManager(Environment environment, QObject *parent = nullptr);
    ~CloudSyncManager() override;

    /// The manager of the user's own account and sync folder over a tracker: the record store on the
    /// account's WebDAV storage, the key-value store in the configured sync folder, the backup in the
    /// documents directory. Cheap to create: it reads the entitlements, loads two settings and defers
    /// the launch sync to the event loop.
    [[nodiscard]] static Environment userEnvironment(ReaderTracker &tracker, UserDefaults &defaults,
                                                     bool syncAtLaunch);

    /// "iCloud." + the bundle identifier.
    [[nodiscard]] static QString containerIdentifier();
    /// The documents directory's backup file.
    [[nodiscard]] static QString defaultBackupPath();

    [[nodiscard]] bool autoSyncEnabled() const { return m_autoSyncEnabled; }
    void setAutoSyncEnabled(bool enabled);
    [[nodiscard]] bool isSyncing() const { return m_isSyncing; }
    [[nodiscard]] QDateTime lastSyncedAt() const { return m_lastSyncedAt; }
    [[nodiscard]] QString statusMessage() const { return m_statusMessage; }
    [[nodiscard]] bool cloudKitAvailable() const { return m_cloudKitAvailable; }
    [[nodiscard]] bool kvStoreAvailable() const { return m_kvStoreAvailable; }
    [[nodiscard]] QString backupPath() const { return m_env.backupPath; }

    /// Pull, then push; a second call while one runs returns at once.
    QCoro::Task<> syncNow();
    /// Merges the newest snapshot the transports hold; nothing happens when none holds one.
    QCoro::Task<> pullAndMergeFromCloud();
    /// Writes the tracker's snapshot to the backup file and every entitled transport.
    QCoro::Task<> pushToCloud();
    /// A push once no further request came for the debounce delay, and at the latest the longest
    /// delay after the first request that is still waiting. The tracker's local changes ask for it.
    void scheduleDebouncedPush();
    [[nodiscard]] bool hasPendingDebouncedPush() const { return m_debounceTimer.isActive(); }
    /// Runs a pending debounced push now (a command-line run ends before the delay would).
    QCoro::Task<> flushDebouncedPush();
    /// At quit: runs a pending push and waits for it and any running operation, at most `limit`,
    /// with a loop of its own. True when nothing is left running.
    bool finishBeforeQuit(std::chrono::milliseconds limit);
    /// Operations started and not yet finished, debounced pushes and launch sync included.
    [[nodiscard]] int runningOperations() const { return m_running; }

    /// The record's fields written on every push, in order; "snapshotJSON" holds the encoded bytes.
    static void populateRecord(CloudRecord &record, const CloudReaderSnapshot &snapshot,
                               const std::optional<QByteArray> &encoded);
    /// The record's snapshot, read from "snapshotJSON" alone.
    [[nodiscard]] static std::optional<CloudReaderSnapshot> snapshotFrom(const CloudRecord &record);

Q_SIGNALS:
    void autoSyncEnabledChanged();
    void isSyncingChanged();
    void lastSyncedAtChanged();
    void statusMessageChanged();
    /// A push or pull finished (whatever its outcome); for watchers that wait on background work.
    void operationFinished();

private:
    void setStatusMessage(const QString &message);
    void setIsSyncing(bool syncing);
    void markSynced(const QString &message);
    static void writeBackup(const QString &path, const QByteArray &bytes);
    [[nodiscard]] CloudRecordStore *cloudDatabase() const { return m_recordStore.get(); }
    QCoro::Task<> runDetached(std::function<QCoro::Task<>()> operation);
    void startDetached(std::function<QCoro::Task<>()> operation);

    Environment m_env;
    bool m_autoSyncEnabled = true;
    bool m_isSyncing = false;
    QDateTime m_lastSyncedAt;
    QString m_statusMessage;
    bool m_cloudKitAvailable = false;
    bool m_kvStoreAvailable = false;
    std::unique_ptr<CloudRecordStore> m_recordStore;
    std::unique_ptr<CloudKeyValueStore> m_keyValueStore;
    QTimer m_debounceTimer;
    QTimer m_maxDelayTimer;
    int m_running = 0;
};
