#include "DownloadManager.h"

#include "platform/UserDefaults.h"
#include "site/CancelToken.h"
#include "site/VOSClient.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;

DownloadManager::DownloadManager(VOSClient &client, UserDefaults &defaults, std::function<bool()> retina,
                                 QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_defaults(defaults)
    , m_retina(std::move(retina))
{
    const QStringList stored = m_defaults.stringList(userDefaultsKey).value_or(QStringList());
    m_downloaded = QSet<QString>(stored.cbegin(), stored.cend());
}

bool DownloadManager::isDownloaded(const ChapterInfo &chapter) const
{
    return m_downloaded.contains(chapter.canonicalID());
}

bool DownloadManager::isDownloading(const ChapterInfo &chapter) const
{
    return m_active.contains(chapter.canonicalID());
}

double DownloadManager::downloadProgress(const ChapterInfo &chapter) const
{
    return m_active.value(chapter.canonicalID(), 0.0);
}

std::optional<DownloadManager::Failure> DownloadManager::failure(const ChapterInfo &chapter) const
{
    const auto it = m_failures.constFind(chapter.canonicalID());
    if (it == m_failures.constEnd())
        return std::nullopt;
    return *it;
}

QStringList DownloadManager::downloadedChapterIDList() const
{
    QStringList ids(m_downloaded.cbegin(), m_downloaded.cend());
    ids.sort();
    return ids;
}

QVariantMap DownloadManager::activeDownloadsMap() const
{
    QVariantMap map;
    for (auto it = m_active.cbegin(); it != m_active.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QVariantMap DownloadManager::failuresMap() const
{
    QVariantMap map;
    for (auto it = m_failures.cbegin(); it != m_failures.cend(); ++it) {
        QVariantList pages;
        for (qint64 page : it->pages)
            pages.append(page);
        map.insert(it.key(), QVariantMap{{u"failedPages"_s, pages.size()},
                                         {u"pages"_s, pages},
                                         {u"lastError"_s, it->lastError}});
    }
    return map;
}

void DownloadManager::setProgress(const QString &id, double progress)
{
    m_active.insert(id, progress);
    Q_EMIT activeDownloadsChanged();
}

void DownloadManager::clearProgress(const QString &id)
{
    if (m_active.remove(id))
        Q_EMIT activeDownloadsChanged();
}

void DownloadManager::saveDownloaded()
{
    m_defaults.setStringList(userDefaultsKey, downloadedChapterIDList());
    m_defaults.synchronize();
}

void DownloadManager::markDownloaded(const QString &id, bool downloaded)
{
    const bool changed = downloaded ? !m_downloaded.contains(id) : m_downloaded.contains(id);
    if (downloaded)
        m_downloaded.insert(id);
    else
        m_downloaded.remove(id);
    if (changed)
        Q_EMIT downloadedChapterIDsChanged();
    saveDownloaded();
}

void DownloadManager::setFailure(const QString &id, const std::optional<Failure> &failure)
{
    if (failure)
        m_failures.insert(id, *failure);
    else if (!m_failures.remove(id))
        return;
    Q_EMIT failuresChanged();
}

void DownloadManager::setDownloadingAll(bool value)
{
    if (m_isDownloadingAll == value)
        return;
    m_isDownloadingAll = value;
    Q_EMIT isDownloadingAllChanged();
}

void DownloadManager::setCurrentIndex(int value)
{
    if (m_downloadAllCurrentIndex == value)
        return;
    m_downloadAllCurrentIndex = value;
    Q_EMIT downloadAllCurrentIndexChanged();
}

void DownloadManager::checkIdle()
{
    if (!isBusy())
        Q_EMIT idle();
}

bool DownloadManager::pageIsCached(const QString &id, qint64 page, bool retina) const
{
    const PageKey key = PageKey::raw(id, page);
    const auto present = [](const std::optional<QString> &path) {
        return path && QFileInfo(*path).size() > 0;
    };
    return present(m_client.pageFile(key)) && (present(m_client.panelFile(key, retina, u"png"_s)) ||
                                               present(m_client.panelFile(key, retina, u"jpg"_s)));
}

DownloadManager::Cancellation::Cancellation()
    : token(CancelToken::make())
{}

void DownloadManager::Cancellation::cancel()
{
    cancelled = true;
    token->cancel();
}

/// One chapter's download, shared by the page tasks working on it.
struct DownloadManager::ChapterRun
{
    QString id;
    qint64 pages = 0;
    bool retina = false;
    std::shared_ptr<Cancellation> cancellation;
    qint64 nextPage = 1;
    qint64 pagesDone = 0;
    Failure failure;
};

int DownloadManager::parallelism() const
{
    const qint64 wanted = m_parallelismOverride
                              ? *m_parallelismOverride
                              : m_defaults.integer(parallelismKey).value_or(defaultParallelism);
    return static_cast<int>(std::clamp<qint64>(wanted, minParallelism, maxParallelism));
}

void DownloadManager::setParallelism(int pages)
{
    m_defaults.setInteger(parallelismKey, std::clamp(pages, minParallelism, maxParallelism));
}

bool DownloadManager::PageSlot::await_ready() const
{
    if (manager->m_pagesInFlight >= manager->m_pageLimit)
        return false;
    ++manager->m_pagesInFlight;
    return true;
}

void DownloadManager::PageSlot::await_suspend(std::coroutine_handle<> waiting)
{
    manager->m_waitingForSlot.push_back(waiting);
}

void DownloadManager::releaseSlot()
{
    // A freed place passes straight to the next waiting task (the count stays), which resumes from
    // the event loop rather than inside the task that let go. Lowered limits take effect as tasks end.
    if (m_waitingForSlot.empty() || m_pagesInFlight > m_pageLimit) {
        --m_pagesInFlight;
        return;
    }
    const std::coroutine_handle<> next = m_waitingForSlot.front();
    m_waitingForSlot.pop_front();
    QTimer::singleShot(0, this, [next] { next.resume(); });
}

QCoro::Task<> DownloadManager::runPages(std::shared_ptr<ChapterRun> run)
{
    QPointer<DownloadManager> self(this);
    const auto stopped = [&run] { return run->cancellation->cancelled; };
    while (!stopped() && run->nextPage <= run->pages) {
        co_await PageSlot{this};
        if (!self)
            co_return;
        if (stopped() || run->nextPage > run->pages) {
            releaseSlot();
            break;
        }
        const qint64 p = run->nextPage++;
        const PageKey key = PageKey::raw(run->id, p);
        // Each task is named before it is awaited: g++ 12 mishandles class-type arguments of a call
        // written inside the co_await (the token arrived empty).
        auto metadataTask = m_client.fetchPageMetadata(key, false, run->cancellation->token);
        const auto metadata = co_await metadataTask;
        if (!self)
            co_return;
        auto panelTask = m_client.fetchPanelData(key, run->retina, run->cancellation->token);
        const auto panel = co_await panelTask;
        if (!self)
            co_return;
        // A missing thumbnail does not make the page unreadable offline: its failure is dropped.
        auto thumbnailTask = m_client.fetchThumbData(run->id, p, run->cancellation->token);
        co_await thumbnailTask;
        if (!self)
            co_return;
        releaseSlot();
        // A stopped download has already left the progress list and forgets its failures; its
        // aborted pages are no news.
        if (stopped())
            break;
        if (!metadata.ok() || !panel.ok()) {
            run->failure.pages.append(p);
            run->failure.lastError = !panel.ok() ? panel.error().description : metadata.error().description;
        }
        // Pages finish in any order; progress counts them, each once.
        ++run->pagesDone;
        setProgress(run->id, static_cast<double>(run->pagesDone) / static_cast<double>(run->pages));
    }
}

QCoro::Task<bool> DownloadManager::runChapter(QString id, qint64 pages, bool retina,
                                              std::shared_ptr<Cancellation> cancellation)
{
    QPointer<DownloadManager> self(this);
    auto run = std::make_shared<ChapterRun>();
    run->id = id;
    run->pages = pages;
    run->retina = retina;
    run->cancellation = cancellation;
    m_pageLimit = parallelism();
    std::vector<QCoro::Task<>> tasks;
    for (qint64 i = 0; i < std::min<qint64>(m_pageLimit, pages); ++i)
        tasks.push_back(runPages(run));
    for (QCoro::Task<> &task : tasks)
        co_await task;
    if (!self)
        co_return false;
    clearProgress(id);
    if (cancellation->cancelled) {
        setFailure(id, std::nullopt);
        co_return false;
    }
    // What counts is what is on disk now, not what the fetches said: a write can fail silently.
    Failure failure = run->failure;
    for (qint64 p = 1; p <= pages; ++p) {
        if (!pageIsCached(id, p, retina) && !failure.pages.contains(p)) {
            failure.pages.append(p);
            failure.lastError = u"Page %1 could not be stored on disk."_s.arg(p);
        }
    }
    std::sort(failure.pages.begin(), failure.pages.end());
    setFailure(id, failure.pages.isEmpty() ? std::nullopt : std::optional<Failure>(failure));
    co_return failure.pages.isEmpty();
}

void DownloadManager::downloadChapter(const ChapterInfo &chapter)
{
    const QString id = chapter.canonicalID();
    if (m_tasks.contains(id))
        return;
    setProgress(id, 0);
    auto cancellation = std::make_shared<Cancellation>();
    m_tasks.insert(id, cancellation);
    runSingle(chapter, cancellation);
}

QCoro::Task<> DownloadManager::runSingle(ChapterInfo chapter, std::shared_ptr<Cancellation> cancellation)
{
    QPointer<DownloadManager> self(this);
    ++m_running;
    const QString id = chapter.canonicalID();
    // Named before it is awaited: g++ 12 mishandles class-type arguments of a call inside co_await.
    auto download = runChapter(id, chapter.availablePages(), m_retina(), cancellation);
    const bool complete = co_await download;
    if (!self)
        co_return;
    clearProgress(id);
    // A cancelled task may already have been replaced by a new download of the same chapter.
    if (m_tasks.value(id) == cancellation)
        m_tasks.remove(id);
    if (!cancellation->cancelled && complete)
        markDownloaded(id, true);
    Q_EMIT chapterFinished(id, !cancellation->cancelled && complete);
    --m_running;
    checkIdle();
}

void DownloadManager::cancelDownload(const ChapterInfo &chapter)
{
    const QString id = chapter.canonicalID();
    if (const auto task = m_tasks.take(id))
        task->cancel();
    clearProgress(id);
}

QCoro::Task<> DownloadManager::deleteDownload(ChapterInfo chapter)
{
    cancelDownload(chapter);
    const QString id = chapter.canonicalID();
    markDownloaded(id, false);
    setFailure(id, std::nullopt);
    co_await m_client.deleteChapterData(id);
}

void DownloadManager::downloadAll(const QList<ChapterInfo> &chapters)
{
    if (m_isDownloadingAll)
        return;
    setDownloadingAll(true);
    m_downloadAllTotal = static_cast<int>(chapters.size());
    Q_EMIT downloadAllTotalChanged();
    setCurrentIndex(0);
    runAll(chapters);
}

QCoro::Task<> DownloadManager::runAll(QList<ChapterInfo> chapters)
{
    QPointer<DownloadManager> self(this);
    ++m_running;
    // Only stopDownloadingAll() ends the whole list; it raises this flag as it clears isDownloadingAll.
    auto cancellation = std::make_shared<Cancellation>();
    m_wholeList = cancellation;
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        if (!m_isDownloadingAll)
            break;
        setCurrentIndex(static_cast<int>(i + 1));
        const QString id = chapters[i].canonicalID();
        if (m_downloaded.contains(id))
            continue;
        setProgress(id, 0);
        auto download = runChapter(id, chapters[i].availablePages(), m_retina(), cancellation);
        const bool complete = co_await download;
        if (!self)
            co_return;
        const bool downloaded = complete && m_isDownloadingAll;
        if (downloaded)
            markDownloaded(id, true);
        Q_EMIT chapterFinished(id, downloaded);
    }
    setDownloadingAll(false);
    --m_running;
    Q_EMIT downloadAllFinished();
    checkIdle();
}

void DownloadManager::stopDownloadingAll()
{
    setDownloadingAll(false);
    if (m_wholeList)
        m_wholeList->cancel();
    for (const auto &task : std::as_const(m_tasks))
        task->cancel();
    m_tasks.clear();
    if (!m_active.isEmpty()) {
        m_active.clear();
        Q_EMIT activeDownloadsChanged();
    }
}

QCoro::Task<> DownloadManager::deleteAllDownloads()
{
    stopDownloadingAll();
    if (!m_downloaded.isEmpty()) {
        m_downloaded.clear();
        Q_EMIT downloadedChapterIDsChanged();
    }
    saveDownloaded();
    if (!m_failures.isEmpty()) {
        m_failures.clear();
        Q_EMIT failuresChanged();
    }
    co_await m_client.clearCache();
}
