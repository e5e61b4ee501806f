#pragma once

#include "catalogue/ChapterRepository.h"
#include "cloud/CloudAccount.h"
#include "cloud/CloudEntitlements.h"
#include "cloud/CloudSyncManager.h"
#include "cloud/SyncedFolderKeyValueStore.h"
#include "cloud/WebDavRecordStore.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "tracker/ReaderTracker.h"
#include "tracker/TrackerStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

/// Waits for a task whose result has no default value (QCoro::waitFor needs one).
template<typename T> T awaitResult(QCoro::Task<T> task)
{
    std::optional<T> out;
    auto wrapper = [](QCoro::Task<T> inner, std::optional<T> &into) -> QCoro::Task<> {
        into.emplace(co_await std::move(inner));
    };
    QCoro::waitFor(wrapper(std::move(task), out));
    return std::move(*out);
}

/// One install of the app for the cloud tests: its own settings store, reader state file, backup
/// file, synced folder and clock, with a tracker and a sync manager over them. Everything lives in
/// files under root, so a device can be dropped and loaded again from disk.
struct CloudDevice
{
    struct Setup
    {
        bool cloudKit = true;
        bool keyValueStore = true;
        QUrl server;
        QString user = QStringLiteral("reader");
        QString syncFolder;
        std::chrono::milliseconds debounce{2500};
        std::chrono::milliseconds maxPushDelay{15000};
        /// Whether the tracker's own changes ask for a debounced push, as in the app.
        bool followTracker = true;
        std::chrono::milliseconds timeout{5000};
        std::chrono::milliseconds settle{1000};
        /// A fixed device id (else a random one is made on first use).
        QString deviceId;
    };

    QString root;
    Setup setup;
    std::function<QDateTime()> now;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<ChapterRepository> catalogue;
    std::unique_ptr<ReaderTracker> tracker;
    std::unique_ptr<CloudSyncManager> manager;

    CloudDevice(QString rootDir, Setup deviceSetup, std::function<QDateTime()> clock)
        : root(std::move(rootDir))
        , setup(std::move(deviceSetup))
        , now(std::move(clock))
    {
        QDir().mkpath(root);
        load();
    }

    static QVariantMap entitlements(bool cloudKit, bool keyValueStore)
    {
        QVariantMap map;
        if (cloudKit) {
            map.insert(QString::fromLatin1(CloudEntitlements::containerIdentifiersKey),
                       QVariantList{CloudSyncManager::containerIdentifier()});
            map.insert(QString::fromLatin1(CloudEntitlements::servicesKey),
                       QVariantList{QStringLiteral("CloudKit")});
        }
        if (keyValueStore)
            map.insert(QString::fromLatin1(CloudEntitlements::kvStoreIdentifierKey),
                       QStringLiteral("org.inkvale.app"));
        return map;
    }

    [[nodiscard]] QString statePath() const { return root + QStringLiteral("/state.json"); }
    [[nodiscard]] QString defaultsPath() const { return root + QStringLiteral("/defaults.ini"); }
    [[nodiscard]] QString backupPath() const { return root + QStringLiteral("/inkvale-cloud-backup.json"); }
    [[nodiscard]] QString deviceId() const { return WebDavRecordStore::deviceIdentifier(*defaults); }

    /// Drops the device's objects, as a process that ends does.
    void unload()
    {
        manager.reset();
        tracker.reset();
        defaults.reset();
    }

    /// Leaves `state` in the device's files, as an earlier run would have, and loads the device from
    /// them: no change of this run, so nothing asks for a push. False when the files were not written.
    [[nodiscard]] bool store(const TrackerState &state)
    {
        unload();
        TrackerStore files(statePath(), defaultsPath(), ReaderTracker::historyLimit);
        const TrackerState onDisk = files.load().state;
        const bool written = !files.sync(onDisk, state).failed;
        load();
        return written;
    }

    /// Builds the device from what its files hold.
    void load()
    {
        unload();
        defaults = std::make_unique<UserDefaults>(defaultsPath());
        if (!setup.deviceId.isEmpty() && !defaults->contains(WebDavRecordStore::deviceIdKey))
            defaults->setString(WebDavRecordStore::deviceIdKey, setup.deviceId);
        if (!catalogue) {
            QByteArray json = "[";
            for (int i = 1; i <= 20; ++i)
                json += (i > 1 ? "," : "") + QByteArray(R"({"id":")") + QByteArray::number(i) +
                        R"(","title":"Chapter )" + QByteArray::number(i) + R"(","pages":10})";
            AtomicFile::write(root + QStringLiteral("/chapters.json"), json + "]");
            catalogue = std::make_unique<ChapterRepository>(
                QStringList{root + QStringLiteral("/chapters.json")}, root + QStringLiteral("/none"));
        }
        if (setup.server.isValid()) {
            CloudAccount(*defaults).setAccount(setup.server, setup.user);
        }
        // Each device's files are its own: no other process writes them, so nothing needs watching.
        tracker = std::make_unique<ReaderTracker>(ReaderTracker::Environment{.defaults = defaults.get(),
                                                                             .storagePath = statePath(),
                                                                             .catalogue = catalogue.get(),
                                                                             .now = now,
                                                                             .watchFiles = false});
        CloudSyncManager::Environment env;
        env.tracker = tracker.get();
        env.defaults = defaults.get();
        env.backupPath = backupPath();
        env.entitlements = entitlements(setup.cloudKit, setup.keyValueStore);
        env.now = now;
        env.debounceDelay = setup.debounce;
        env.maxPushDelay = setup.maxPushDelay;
        env.syncAtLaunch = false;
        env.followTracker = setup.followTracker;
        UserDefaults *store = defaults.get();
        const Setup s = setup;
        env.recordStore = [store, s] {
            WebDavRecordStore::Options options;
            options.account = std::make_shared<CloudAccount>(*store);
            options.state = store;
            options.containerIdentifier = CloudSyncManager::containerIdentifier();
            options.timeout = s.timeout;
            return std::make_unique<WebDavRecordStore>(std::move(options));
        };
        env.keyValueStore = [store, s] {
            SyncedFolderKeyValueStore::Options options;
            options.folder = s.syncFolder;
            options.deviceId = WebDavRecordStore::deviceIdentifier(*store);
            options.settle = s.settle;
            return std::make_unique<SyncedFolderKeyValueStore>(std::move(options));
        };
        manager = std::make_unique<CloudSyncManager>(std::move(env));
    }

    /// What a push would send now.
    [[nodiscard]] CloudReaderSnapshot snapshot() const { return CloudReaderSnapshot::of(*tracker, now()); }

    void push() { QCoro::waitFor(manager->pushToCloud()); }
    void pull() { QCoro::waitFor(manager->pullAndMergeFromCloud()); }
    void sync() { QCoro::waitFor(manager->syncNow()); }
};
