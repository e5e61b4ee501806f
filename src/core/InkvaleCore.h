#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class ChapterRepository;
class CloudSyncManager;
class DownloadManager;
class NetworkWatch;
class PositionPublisher;
class QNetworkAccessManager;
class ReaderTracker;
class ReadingTimerManager;
class SaveQueue;
class SpoilerGuard;
class TranscriptIndex;
class UserDefaults;
class VOSClient;

/// The one place where the services are made and handed to each other. Each program builds one in
/// its main() (each test builds its own) and passes it, or its members, to whoever needs them;
/// nothing finds a service any other way. Lives on the main thread.
class InkvaleCore : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        /// The user-defaults file; empty means the user's standard store.
        QString settingsPath;
        /// The reader state file; empty means the documents directory's.
        QString statePath;
        /// The catalogue files tried in turn, then the documents folder's "chapters.json"; empty
        /// means the bundled catalogue and the user's documents folder.
        QStringList catalogueFiles;
        QString catalogueFolder;
        /// The disk cache; empty means the user's cache folder.
        QString cacheDir;
        /// The longest a file waits for its save while changes keep coming.
        std::chrono::milliseconds saveInterval{2000};
        /// Whether another process's save of the tracker is picked up as soon as its files change.
        bool watchFiles = true;
        /// Whether the sync manager runs a full sync when it starts (the app's launch).
        bool syncAtLaunch = false;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    };

    explicit InkvaleCore(Options options, QObject *parent = nullptr);
    InkvaleCore();
    /// Writes everything that is pending.
    ~InkvaleCore() override;

    [[nodiscard]] UserDefaults &defaults() { return *m_defaults; }
    [[nodiscard]] ChapterRepository &catalogue() { return *m_catalogue; }
    [[nodiscard]] QNetworkAccessManager &network() { return *m_network; }
    [[nodiscard]] VOSClient &client() { return *m_client; }
    [[nodiscard]] SaveQueue &saves() { return *m_saves; }
    [[nodiscard]] ReaderTracker &tracker() { return *m_tracker; }
    [[nodiscard]] ReadingTimerManager &timer() { return *m_timer; }
    [[nodiscard]] DownloadManager &downloads() { return *m_downloads; }
    [[nodiscard]] PositionPublisher &publisher() { return *m_publisher; }
    /// What the screens keep out of sight past the furthest page read; its reveals last as long as
    /// this core does.
    [[nodiscard]] SpoilerGuard &spoilers() { return *m_spoilers; }
    /// What the cached pages say, searchable; kept in step with the client's cache.
    [[nodiscard]] TranscriptIndex &transcripts() { return *m_transcripts; }
    /// Made on first use: only the screens that wait for the network to return need it.
    [[nodiscard]] NetworkWatch &networkWatch();
    /// Made on first use: it reads the executable's entitlements, and the app waits for its first
    /// frame before paying for that. The tracker's first local change makes it too.
    [[nodiscard]] CloudSyncManager &sync();
    [[nodiscard]] bool hasSync() const { return m_sync != nullptr; }

    /// Everything pending written to disk before this returns.
    void flush();
    /// The app left the foreground: the position is published again and every pending save starts.
    void enterBackground();
    /// The end of a run: everything on disk, and a pending cloud push sent, waiting at most `pushLimit`
    /// for the network. False when the push was still running at the limit.
    bool finishBeforeExit(std::chrono::milliseconds pushLimit);

private:
    Options m_options;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<ChapterRepository> m_catalogue;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<VOSClient> m_client;
    std::unique_ptr<TranscriptIndex> m_transcripts;
    std::unique_ptr<SaveQueue> m_saves;
    std::unique_ptr<ReaderTracker> m_tracker;
    std::unique_ptr<ReadingTimerManager> m_timer;
    std::unique_ptr<DownloadManager> m_downloads;
    std::unique_ptr<PositionPublisher> m_publisher;
    std::unique_ptr<SpoilerGuard> m_spoilers;
    std::unique_ptr<NetworkWatch> m_networkWatch;
    std::unique_ptr<CloudSyncManager> m_sync;
};
