#pragma once

#include "model/ChapterInfo.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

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

    void downloadChapter(const ChapterInfo &chapter);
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

    /// Downloads every page of one chapter; `cancellation` says when to give up, and aborts.
    QCoro::Task<bool> runChapter(QString id, qint64 pages, bool retina,
                                 std::shared_ptr<Cancellation> cancellation);
    /// Takes pages of the run one after another until none is left or the run is stopped.
    QCoro::Task<> runPages(std::shared_ptr<ChapterRun> run);
    QCoro::Task<> runSingle(ChapterInfo chapter, std::shared_ptr<Cancellation> cancellation);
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
};
