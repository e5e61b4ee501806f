#pragma once

#include "OfflineFiles.h"
#include "model/ChapterInfo.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QVariantMap>

#include <atomic>
#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class CancelToken;
class UserDefaults;
class VOSClient;

/// Makes chapters readable offline by asking the site client for every page's record, image and
/// thumbnail; the client's disk cache is the store. Single chapters download side by side, each in
/// its own task; the whole list downloads one chapter after another. Within a chapter several pages
/// are fetched at once, one request at a time per page; all downloads together never have more pages
/// in flight than the parallelism setting, so no host sees more requests at once than that.
/// Cancelling aborts the requests in flight.
///
/// A chapter counts as downloaded only when, after its run, every page's record and image are in the
/// cache. Otherwise it stays not downloaded and failure() says how many pages failed and why, so a
/// screen can offer to try again.
///
/// It also says how much of each chapter is readable offline (a page counts when its record and image
/// are on disk and the image is whole), fetches just the missing pages of a chapter, and checks the
/// cache page by page, removing damaged files and fetching them again. The disk work behind these runs
/// on worker threads of the manager's own; the answers come back to the main thread.
class DownloadManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        QStringList downloadedChapterIDs READ downloadedChapterIDList NOTIFY downloadedChapterIDsChanged)
    Q_PROPERTY(QVariantMap activeDownloads READ activeDownloadsMap NOTIFY activeDownloadsChanged)
    Q_PROPERTY(bool isDownloadingAll READ isDownloadingAll NOTIFY isDownloadingAllChanged)
    Q_PROPERTY(int downloadAllCurrentIndex READ downloadAllCurrentIndex NOTIFY downloadAllCurrentIndexChanged)
    Q_PROPERTY(int downloadAllTotal READ downloadAllTotal NOTIFY downloadAllTotalChanged)
    Q_PROPERTY(QVariantMap failures READ failuresMap NOTIFY failuresChanged)
    Q_PROPERTY(bool isVerifying READ isVerifying NOTIFY verifyProgressChanged)
    Q_PROPERTY(VerifyPhase verifyPhase READ verifyPhase NOTIFY verifyProgressChanged)
    Q_PROPERTY(int verifyDone READ verifyDone NOTIFY verifyProgressChanged)
    Q_PROPERTY(int verifyTotal READ verifyTotal NOTIFY verifyProgressChanged)

public:
    static constexpr QLatin1StringView userDefaultsKey{"VOSDownloadedChapterIDs"};
    /// Pages fetched at once (each page's requests go one after another), read when a chapter
    /// starts; out-of-range values are clamped.
    static constexpr QLatin1StringView parallelismKey{"downloadParallelism"};
    static constexpr int defaultParallelism = 4;
    static constexpr int minParallelism = 1;
    static constexpr int maxParallelism = 6;

    /// retina: read once when a chapter's download starts (the tracker's high-resolution setting).
    DownloadManager(VOSClient &client, UserDefaults &defaults, std::function<bool()> retina,
                    QObject *parent = nullptr);
    /// Waits for the disk checks still running, which are told to stop first.
    ~DownloadManager() override;

    enum class VerifyPhase
    {
        idle,
        /// Reading every page's files; done and total count pages.
        checking,
        /// Fetching the pages found missing or damaged; done and total count those pages.
        fetching,
    };
    Q_ENUM(VerifyPhase)

    /// Which chapters a check looks at.
    enum class VerifyScope
    {
        /// Every chapter given, and every page of each is expected on disk.
        named,
        /// Of the chapters given, those with anything in the cache or marked downloaded. Every page is
        /// expected of the downloaded ones (and of those whose download failed in this run); of the
        /// others, only pages whose damaged files were found are fetched again.
        offline,
    };

    struct VerifyReport
    {
        struct Chapter
        {
            QString id;
            /// As the check found it (damaged files already gone when repairing), and as it ends.
            OfflineStatus found;
            OfflineStatus now;
            /// Every page is expected on disk, not only those that were there.
            bool whole = false;
        };
        QList<Chapter> chapters;
        qint64 pagesChecked = 0;
        /// Pages readable when checked.
        qint64 fine = 0;
        /// Pages with a file that could not be read.
        qint64 damaged = 0;
        /// Expected pages that were not readable and are now.
        qint64 repaired = 0;
        /// Expected pages still not readable at the end.
        qint64 stillMissing = 0;
        bool stopped = false;
    };

    struct Failure
    {
        /// Pages whose record or image could not be fetched or stored, in page order.
        QList<qint64> pages;
        QString lastError;
    };

    [[nodiscard]] bool isDownloaded(const ChapterInfo &chapter) const;
    [[nodiscard]] bool isDownloading(const ChapterInfo &chapter) const;
    [[nodiscard]] double downloadProgress(const ChapterInfo &chapter) const;
    [[nodiscard]] std::optional<Failure> failure(const ChapterInfo &chapter) const;
    /// How much of the chapter is readable offline, as last counted; nothing until a count came back.
    [[nodiscard]] std::optional<OfflineStatus> offlineStatus(const ChapterInfo &chapter) const;

    void downloadChapter(const ChapterInfo &chapter);
    /// Downloads only the pages not readable offline, damaged files removed first, with progress over
    /// those pages. It is the chapter's download while it runs: cancelDownload() stops it, and a
    /// chapter whose pages are then all on disk counts as downloaded.
    void fetchMissing(const ChapterInfo &chapter);
    /// Counts, in the background, the chapters not counted yet (all of them with `again`);
    /// offlineStatusChanged() names those whose count changed. Counting reads each image's header
    /// and end, not the whole picture; a check (verifyOffline) decodes them.
    void requestOfflineStatus(const QList<ChapterInfo> &chapters, bool again = false);
    /// The whole cache is being emptied: every chapter counted so far has nothing offline.
    void cacheEmptied();
    /// The image size the reader asks for changed: the counts shown were of the other size's files.
    void imageSizeChanged();
    /// Checks the chapters' files, decoding every image; with `repair`, removes damaged files and
    /// fetches the expected pages that are not readable, with the parallelism setting, then marks
    /// each chapter downloaded or not by what is on disk. One check at a time: a second call while one
    /// runs ends at once with `stopped`.
    QCoro::Task<VerifyReport> verifyOffline(QList<ChapterInfo> chapters, VerifyScope scope, bool repair);
    /// Ends the running check after the page it is on; fetches in flight are aborted.
    void stopVerifying();
    void cancelDownload(const ChapterInfo &chapter);
    /// Returns at once with the chapter forgotten; the task finishes when its files are gone.
    QCoro::Task<> deleteDownload(ChapterInfo chapter);
    void downloadAll(const QList<ChapterInfo> &chapters);
    void stopDownloadingAll();
    /// Returns at once with everything forgotten; the task finishes when the cache is empty.
    QCoro::Task<> deleteAllDownloads();

    [[nodiscard]] const QSet<QString> &downloadedChapterIDs() const { return m_downloaded; }
    [[nodiscard]] QStringList downloadedChapterIDList() const;
    [[nodiscard]] QVariantMap activeDownloadsMap() const;
    [[nodiscard]] QVariantMap failuresMap() const;
    [[nodiscard]] bool isDownloadingAll() const { return m_isDownloadingAll; }
    [[nodiscard]] int downloadAllCurrentIndex() const { return m_downloadAllCurrentIndex; }
    [[nodiscard]] int downloadAllTotal() const { return m_downloadAllTotal; }
    [[nodiscard]] bool isVerifying() const { return m_verifyPhase != VerifyPhase::idle; }
    [[nodiscard]] VerifyPhase verifyPhase() const { return m_verifyPhase; }
    [[nodiscard]] int verifyDone() const { return m_verifyDone; }
    [[nodiscard]] int verifyTotal() const { return m_verifyTotal; }
    /// True while any single-chapter task or the whole-list task is still running.
    [[nodiscard]] bool isBusy() const { return m_running > 0; }
    /// The setting as the next chapter will use it.
    [[nodiscard]] int parallelism() const;
    /// Stores the setting, clamped to its range; the next chapter started uses it.
    void setParallelism(int pages);
    /// For this process only (a command-line run), not stored; nothing: the setting again.
    void overrideParallelism(std::optional<int> pages) { m_parallelismOverride = pages; }

Q_SIGNALS:
    void downloadedChapterIDsChanged();
    void activeDownloadsChanged();
    void isDownloadingAllChanged();
    void downloadAllCurrentIndexChanged();
    void downloadAllTotalChanged();
    void failuresChanged();
    void verifyProgressChanged();
    /// New counts of how much of these chapters is offline.
    void offlineStatusChanged(const QStringList &chapterIDs);
    /// A chapter's run ended: downloaded, or not (cancelled, stopped or failed).
    void chapterFinished(const QString &chapterID, bool downloaded);
    /// The whole-list download ended, completed or stopped.
    void downloadAllFinished();
    /// Nothing is running any more.
    void idle();

private:
    struct Cancellation
    {
        Cancellation();
        /// Stops taking pages and aborts the requests in flight.
        void cancel();
        bool cancelled = false;
        std::shared_ptr<CancelToken> token;
        /// The same news for the disk checks on worker threads.
        std::shared_ptr<std::atomic_bool> stop = std::make_shared<std::atomic_bool>(false);
    };
    struct OfflineEntry
    {
        qint64 pages = 0;
        std::optional<OfflineStatus> status;
        /// The newest count asked for; an older one that comes back later is dropped.
        quint64 serial = 0;
        bool pending = false;
    };
    struct CountJob
    {
        QString id;
        qint64 pages = 0;
        quint64 serial = 0;
    };
    struct ChapterRun;

    /// Waits for a free place among the pages in flight, and takes it.
    struct PageSlot
    {
        DownloadManager *manager;
        [[nodiscard]] bool await_ready() const;
        void await_suspend(std::coroutine_handle<> waiting);
        void await_resume() const {}
    };
    void releaseSlot();

    /// Downloads the given pages of one chapter; `cancellation` says when to give up, and aborts.
    /// `pageDone` hears of every page that was attempted.
    QCoro::Task<bool> runChapter(QString id, QList<qint64> pages, bool retina,
                                 std::shared_ptr<Cancellation> cancellation,
                                 std::function<void()> pageDone = {});
    /// Takes pages of the run one after another until none is left or the run is stopped.
    QCoro::Task<> runPages(std::shared_ptr<ChapterRun> run);
    /// A chapter's download (or only its missing pages) as its own task, unless one runs already.
    void startSingle(const ChapterInfo &chapter, bool onlyMissing);
    /// With `onlyMissing`, the pages are those a full check finds not readable.
    QCoro::Task<> runSingle(ChapterInfo chapter, std::shared_ptr<Cancellation> cancellation,
                            bool onlyMissing);
    /// One chapter's files checked on a worker thread.
    QCoro::Task<OfflineStatus> checkInBackground(QString id, qint64 pages, bool retina,
                                                 OfflineFiles::Depth depth, bool removeDamaged,
                                                 std::shared_ptr<std::atomic_bool> stop);
    void countQueued();
    QCoro::Task<> countInBackground(QList<CountJob> jobs, bool retina);
    /// A chapter's files changed: counted again if anyone asked for its count before.
    void recount(const QString &id);
    /// A file of the chapter entered the cache outside a download (reading online): its count, if
    /// anyone asked for one, is taken again once the files stop coming.
    void noteCached(const QString &chapter);
    void storeOfflineStatus(const QStringList &ids, const QList<OfflineStatus> &statuses);
    void setNothingOffline(const QStringList &ids);
    void setVerifyProgress(VerifyPhase phase, int done, int total);
    QCoro::Task<> runAll(QList<ChapterInfo> chapters);
    [[nodiscard]] bool pageIsCached(const QString &id, qint64 page, bool retina) const;

    std::optional<int> m_parallelismOverride;
    void setProgress(const QString &id, double progress);
    void clearProgress(const QString &id);
    void markDownloaded(const QString &id, bool downloaded);
    void setFailure(const QString &id, const std::optional<Failure> &failure);
    void saveDownloaded();
    void setDownloadingAll(bool value);
    void setCurrentIndex(int value);
    void checkIdle();

    VOSClient &m_client;
    UserDefaults &m_defaults;
    std::function<bool()> m_retina;
    QSet<QString> m_downloaded;
    QHash<QString, double> m_active;
    QHash<QString, std::shared_ptr<Cancellation>> m_tasks;
    std::shared_ptr<Cancellation> m_wholeList;
    QHash<QString, Failure> m_failures;
    bool m_isDownloadingAll = false;
    /// Tasks still running, cancelled ones included until they reach the end of their current page.
    int m_running = 0;
    int m_downloadAllCurrentIndex = 0;
    int m_downloadAllTotal = 0;
    /// Pages in flight across all downloads, their limit, and the page tasks waiting for a place.
    int m_pagesInFlight = 0;
    int m_pageLimit = defaultParallelism;
    std::deque<std::coroutine_handle<>> m_waitingForSlot;

    QHash<QString, OfflineEntry> m_offline;
    QSet<QString> m_cachedSince;
    bool m_cachedRecountScheduled = false;
    QStringList m_countQueue;
    bool m_countScheduled = false;
    quint64 m_countSerial = 0;
    std::shared_ptr<Cancellation> m_verifyCancellation;
    VerifyPhase m_verifyPhase = VerifyPhase::idle;
    int m_verifyDone = 0;
    int m_verifyTotal = 0;
    /// Tells every disk check that the manager is going.
    std::shared_ptr<std::atomic_bool> m_shutdown = std::make_shared<std::atomic_bool>(false);
    /// Disk checks run here, two at a time, so that counting for a list never holds every thread.
    QThreadPool m_pool;
};
