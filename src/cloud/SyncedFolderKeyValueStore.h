#pragma once

#include "CloudStores.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QTimer>

#include <chrono>

class UserDefaults;

/// The key-value store in a folder that the user's sync client keeps in step between devices. A key
/// is a folder; each device writes only its own file in it ("<device id>.json", atomically), and a
/// read combines them all. Conflict copies that sync clients leave behind ("… (conflicted copy …)",
/// "….sync-conflict-…") are merged in and then removed, once this device's file holds their content.
///
/// The folder is watched; when another device's file arrives or changes, didChangeExternally() is
/// emitted after the folder has been quiet for the settle time.
class SyncedFolderKeyValueStore : public CloudKeyValueStore
{
    Q_OBJECT

public:
    struct Options
    {
        QString folder;
        QString deviceId;
        CloudValueCombiner combiner;
        std::chrono::milliseconds settle{1000};
    };

    static constexpr QLatin1StringView folderKey{"CloudSyncFolder"};

    explicit SyncedFolderKeyValueStore(Options options, QObject *parent = nullptr);

    /// The folder set in the settings, else "cloud-sync" in the app's data directory.
    [[nodiscard]] static QString configuredFolder(UserDefaults &defaults);
    /// Sets the folder, once the path is absolute and names a folder that exists or can be made and
    /// that this user can write in; else says why not and leaves the setting alone. A store already
    /// made keeps its folder, so the change holds from the next start.
    [[nodiscard]] static std::optional<QString> setConfiguredFolder(UserDefaults &defaults,
                                                                    const QString &path);

    [[nodiscard]] std::optional<QByteArray> data(const QString &key) override;
    void setData(const QString &key, const QByteArray &bytes) override;
    bool synchronize() override;

    [[nodiscard]] QString folder() const { return m_options.folder; }
    /// True for the names sync clients give the copies they make when two versions met.
    [[nodiscard]] static bool isConflictCopy(const QString &fileName);

private:
    [[nodiscard]] QString keyFolder(const QString &key) const;
    [[nodiscard]] QString ownFile(const QString &key) const;
    void rewatch();
    void settled();
    /// The other devices' files and every conflict copy, by path, with a digest of their bytes.
    [[nodiscard]] QHash<QString, QByteArray> foreignFingerprint() const;

    Options m_options;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QHash<QString, QByteArray> m_seen;
    QStringList m_keys;
};
