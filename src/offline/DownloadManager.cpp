#include "DownloadManager.h"

#include "platform/UserDefaults.h"
#include "site/CancelToken.h"
#include "site/VOSClient.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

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
    m_pool.setMaxThreadCount(2);
    connect(&m_client, &VOSClient::pageCached, this,
            [this](const PageMetadata &page) { noteCached(page.key.chapter); });
    connect(&m_client, &VOSClient::imageCached, this, &DownloadManager::noteCached);
}

DownloadManager::~DownloadManager()
{
    // The checks hold the client, not the manager; they stop at their next page and are waited for,
    // so none outlives the services it reads.
    m_shutdown->store(true);
    if (m_verifyCancellation)
        m_verifyCancellation->stop->store(true);
    for (const auto &task : std::as_const(m_tasks))
        task->stop->store(true);
    m_pool.waitForDone();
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
    stop->store(true);
    token->cancel();
}

/// One chapter's download, shared by the page tasks working on it.
struct DownloadManager::ChapterRun
{
    QString id;
    QList<qint64> pages;
    bool retina = false;
    std::shared_ptr<Cancellation> cancellation;
    std::function<void()> pageDone;
    qsizetype next = 0;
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
    while (!stopped() && run->next < run->pages.size()) {
        co_await PageSlot{this};
        if (!self)
            co_return;
        if (stopped() || run->next >= run->pages.size()) {
            releaseSlot();
            break;
        }
        const qint64 p = run->pages.at(run->next++);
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
        setProgress(run->id, static_cast<double>(run->pagesDone) / static_cast<double>(run->pages.size()));
        if (run->pageDone)
            run->pageDone();
    }
}

QCoro::Task<bool> DownloadManager::runChapter(QString id, QList<qint64> pages, bool retina,
                                              std::shared_ptr<Cancellation> cancellation,
                                              std::function<void()> pageDone)
{
    QPointer<DownloadManager> self(this);
    auto run = std::make_shared<ChapterRun>();
    run->id = id;
    run->pages = pages;
    run->retina = retina;
    run->cancellation = cancellation;
    run->pageDone = std::move(pageDone);
    m_pageLimit = parallelism();
    std::vector<QCoro::Task<>> tasks;
    for (qsizetype i = 0; i < std::min<qsizetype>(m_pageLimit, pages.size()); ++i)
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
    for (const qint64 p : std::as_const(pages)) {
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
    startSingle(chapter, false);
}

void DownloadManager::fetchMissing(const ChapterInfo &chapter)
{
    startSingle(chapter, true);
}

void DownloadManager::startSingle(const ChapterInfo &chapter, bool onlyMissing)
{
    const QString id = chapter.canonicalID();
    if (m_tasks.contains(id))
        return;
    setProgress(id, 0);
    auto cancellation = std::make_shared<Cancellation>();
    m_tasks.insert(id, cancellation);
    runSingle(chapter, cancellation, onlyMissing);
}

namespace {

QList<qint64> everyPage(qint64 pages)
{
    QList<qint64> list;
    list.reserve(pages);
    for (qint64 p = 1; p <= pages; ++p)
        list.append(p);
    return list;
}

} // namespace

QCoro::Task<> DownloadManager::runSingle(ChapterInfo chapter, std::shared_ptr<Cancellation> cancellation,
                                         bool onlyMissing)
{
    QPointer<DownloadManager> self(this);
    ++m_running;
    const QString id = chapter.canonicalID();
    const bool retina = m_retina();
    QList<qint64> pages = everyPage(chapter.availablePages());
    if (onlyMissing) {
        // A damaged file would be served from the cache as it is; it goes before the fetch.
        auto check = checkInBackground(id, chapter.availablePages(), retina, OfflineFiles::Depth::full, true,
                                       cancellation->stop);
        const OfflineStatus found = co_await check;
        if (!self)
            co_return;
        pages = found.missing;
    }
    bool complete = !cancellation->cancelled;
    if (complete && !pages.isEmpty()) {
        // Named before it is awaited: g++ 12 mishandles class-type arguments of a call inside co_await.
        auto download = runChapter(id, pages, retina, cancellation);
        complete = co_await download;
        if (!self)
            co_return;
    } else if (complete) {
        setFailure(id, std::nullopt);
    }
    clearProgress(id);
    // A cancelled task may already have been replaced by a new download of the same chapter.
    if (m_tasks.value(id) == cancellation)
        m_tasks.remove(id);
    if (!cancellation->cancelled && complete)
        markDownloaded(id, true);
    Q_EMIT chapterFinished(id, !cancellation->cancelled && complete);
    recount(id);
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
    QPointer<DownloadManager> self(this);
    cancelDownload(chapter);
    const QString id = chapter.canonicalID();
    markDownloaded(id, false);
    setFailure(id, std::nullopt);
    setNothingOffline({id});
    co_await m_client.deleteChapterData(id);
    if (!self)
        co_return;
    // A count that read the disk while the files were going (one asked for by pages cached just
    // before) would otherwise be kept, and the row would go on showing pages that are gone.
    setNothingOffline({id});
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
        auto download = runChapter(id, everyPage(chapters[i].availablePages()), m_retina(), cancellation);
        const bool complete = co_await download;
        if (!self)
            co_return;
        const bool downloaded = complete && m_isDownloadingAll;
        if (downloaded)
            markDownloaded(id, true);
        Q_EMIT chapterFinished(id, downloaded);
        recount(id);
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
    cacheEmptied();
    co_await m_client.clearCache();
}

std::optional<OfflineStatus> DownloadManager::offlineStatus(const ChapterInfo &chapter) const
{
    const auto it = m_offline.constFind(chapter.canonicalID());
    return it == m_offline.constEnd() ? std::nullopt : it->status;
}

void DownloadManager::requestOfflineStatus(const QList<ChapterInfo> &chapters, bool again)
{
    for (const ChapterInfo &chapter : chapters) {
        OfflineEntry &entry = m_offline[chapter.canonicalID()];
        if (!again && (entry.status || entry.pending))
            continue;
        entry.pages = chapter.availablePages();
        entry.serial = ++m_countSerial;
        if (!entry.pending)
            m_countQueue.append(chapter.canonicalID());
        entry.pending = true;
    }
    // Rows ask one by one as a list draws them; one worker job takes all that asked in this turn.
    if (!m_countQueue.isEmpty() && !m_countScheduled) {
        m_countScheduled = true;
        QTimer::singleShot(0, this, &DownloadManager::countQueued);
    }
}

void DownloadManager::recount(const QString &id)
{
    const auto it = m_offline.constFind(id);
    if (it == m_offline.constEnd())
        return;
    requestOfflineStatus({ChapterInfo(id, QString(), it->pages)}, true);
}

void DownloadManager::noteCached(const QString &chapter)
{
    const QString id = ChapterInfo::normalizeID(chapter);
    // A running download counts its chapter again when it ends; a row nobody drew has no count.
    if (m_tasks.contains(id) || !m_offline.contains(id))
        return;
    m_cachedSince.insert(id);
    if (m_cachedRecountScheduled)
        return;
    m_cachedRecountScheduled = true;
    // A page read online brings its record, image and thumbnail one after another.
    QTimer::singleShot(std::chrono::milliseconds(300), this, [this] {
        m_cachedRecountScheduled = false;
        const QSet<QString> chapters = std::exchange(m_cachedSince, {});
        for (const QString &chapterID : chapters)
            recount(chapterID);
    });
}

void DownloadManager::imageSizeChanged()
{
    // A running download counts its chapter again when it ends.
    for (const QString &id : m_offline.keys()) {
        if (!m_tasks.contains(id))
            recount(id);
    }
}

void DownloadManager::cacheEmptied()
{
    setNothingOffline(m_offline.keys());
}

// What a deletion leaves is known without looking: the rows change as the files start to go, not after
// a count that would race with the removal.
void DownloadManager::setNothingOffline(const QStringList &ids)
{
    QList<OfflineStatus> empty;
    QStringList known;
    for (const QString &id : ids) {
        const auto it = m_offline.find(id);
        if (it == m_offline.end())
            continue;
        // A count still on its way saw the files before they went.
        it->serial = ++m_countSerial;
        it->pending = false;
        OfflineStatus nothing;
        nothing.total = it->pages;
        for (qint64 p = 1; p <= it->pages; ++p)
            nothing.missing.append(p);
        known.append(id);
        empty.append(nothing);
    }
    storeOfflineStatus(known, empty);
}

void DownloadManager::countQueued()
{
    m_countScheduled = false;
    QList<CountJob> jobs;
    for (const QString &id : std::as_const(m_countQueue)) {
        const OfflineEntry &entry = m_offline[id];
        jobs.append({id, entry.pages, entry.serial});
    }
    m_countQueue.clear();
    if (!jobs.isEmpty())
        countInBackground(jobs, m_retina());
}

QCoro::Task<> DownloadManager::countInBackground(QList<CountJob> jobs, bool retina)
{
    QPointer<DownloadManager> self(this);
    const VOSClient *client = &m_client;
    const std::shared_ptr<std::atomic_bool> stop = m_shutdown;
    // Named rather than awaited as a temporary: g++ 12 destroys a lambda's captures twice when the
    // lambda sits in a co_await expression.
    QFuture<QList<OfflineStatus>> counted = QtConcurrent::run(&m_pool, [client, jobs, retina, stop] {
        QList<OfflineStatus> statuses;
        for (const CountJob &job : jobs) {
            statuses.append(OfflineFiles::checkChapter(*client, job.id, job.pages, retina,
                                                       OfflineFiles::Depth::quick, false, *stop));
        }
        return statuses;
    });
    const QList<OfflineStatus> statuses = co_await counted;
    if (!self)
        co_return;
    QStringList ids;
    QList<OfflineStatus> fresh;
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        const auto it = m_offline.find(jobs[i].id);
        // Asked again meanwhile: the newer count is on its way and wins.
        if (it == m_offline.end() || it->serial != jobs[i].serial)
            continue;
        it->pending = false;
        ids.append(jobs[i].id);
        fresh.append(statuses[i]);
    }
    storeOfflineStatus(ids, fresh);
}

void DownloadManager::storeOfflineStatus(const QStringList &ids, const QList<OfflineStatus> &statuses)
{
    QStringList changed;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        OfflineEntry &entry = m_offline[ids[i]];
        entry.pages = statuses[i].total;
        if (entry.status == statuses[i])
            continue;
        entry.status = statuses[i];
        changed.append(ids[i]);
    }
    if (!changed.isEmpty())
        Q_EMIT offlineStatusChanged(changed);
}

QCoro::Task<OfflineStatus> DownloadManager::checkInBackground(QString id, qint64 pages, bool retina,
                                                              OfflineFiles::Depth depth, bool removeDamaged,
                                                              std::shared_ptr<std::atomic_bool> stop)
{
    const VOSClient *client = &m_client;
    QFuture<OfflineStatus> checked =
        QtConcurrent::run(&m_pool, [client, id, pages, retina, depth, removeDamaged, stop] {
            return OfflineFiles::checkChapter(*client, id, pages, retina, depth, removeDamaged, *stop);
        });
    co_return co_await checked;
}

void DownloadManager::setVerifyProgress(VerifyPhase phase, int done, int total)
{
    if (phase == m_verifyPhase && done == m_verifyDone && total == m_verifyTotal)
        return;
    m_verifyPhase = phase;
    m_verifyDone = done;
    m_verifyTotal = total;
    Q_EMIT verifyProgressChanged();
}

void DownloadManager::stopVerifying()
{
    if (m_verifyCancellation)
        m_verifyCancellation->cancel();
}

QCoro::Task<DownloadManager::VerifyReport> DownloadManager::verifyOffline(QList<ChapterInfo> chapters,
                                                                          VerifyScope scope, bool repair)
{
    VerifyReport report;
    if (isVerifying()) {
        report.stopped = true;
        co_return report;
    }
    QPointer<DownloadManager> self(this);
    auto cancellation = std::make_shared<Cancellation>();
    m_verifyCancellation = cancellation;
    setVerifyProgress(VerifyPhase::checking, 0, 0);
    const bool retina = m_retina();
    const VOSClient *client = &m_client;
    const std::shared_ptr<std::atomic_bool> stop = cancellation->stop;

    struct Item
    {
        QString id;
        qint64 pages = 0;
        bool whole = false;
    };
    QList<Item> items;
    QSet<QString> seen;
    for (const ChapterInfo &chapter : std::as_const(chapters)) {
        const QString id = chapter.canonicalID();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        const bool whole =
            scope == VerifyScope::named || m_downloaded.contains(id) || m_failures.contains(id);
        items.append({id, chapter.availablePages(), whole});
    }
    if (scope == VerifyScope::offline) {
        // Which chapters left anything on disk: a look at two folders each, off this thread.
        QFuture<QList<Item>> narrowed = QtConcurrent::run(&m_pool, [client, items] {
            QList<Item> kept;
            for (Item item : items) {
                if (item.whole || OfflineFiles::hasAnyFile(*client, item.id))
                    kept.append(item);
            }
            return kept;
        });
        items = co_await narrowed;
        if (!self)
            co_return report;
    }

    qint64 total = 0;
    for (const Item &item : std::as_const(items))
        total += item.pages;
    setVerifyProgress(VerifyPhase::checking, 0, static_cast<int>(total));
    // Each page checked is news for the progress bar, carried to this thread.
    const auto pageChecked = [this] {
        QMetaObject::invokeMethod(
            this, [this] { setVerifyProgress(m_verifyPhase, m_verifyDone + 1, m_verifyTotal); },
            Qt::QueuedConnection);
    };
    QFuture<QList<OfflineStatus>> checked = QtConcurrent::run(&m_pool, [client, items, retina, repair, stop,
                                                                        pageChecked] {
        QList<OfflineStatus> statuses;
        for (const Item &item : items) {
            statuses.append(OfflineFiles::checkChapter(
                *client, item.id, item.pages, retina, OfflineFiles::Depth::full, repair, *stop, pageChecked));
        }
        return statuses;
    });
    const QList<OfflineStatus> found = co_await checked;
    if (!self)
        co_return report;

    QList<OfflineStatus> now = found;
    // What each chapter needs fetched: every page it lacks when it is expected whole, else only the
    // pages whose damaged files were just cleared away.
    QList<QList<qint64>> wanted;
    int toFetch = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        wanted.append(items[i].whole ? found[i].missing : found[i].damaged);
        toFetch += static_cast<int>(wanted.last().size());
    }
    if (repair && !cancellation->cancelled && toFetch > 0) {
        setVerifyProgress(VerifyPhase::fetching, 0, toFetch);
        for (qsizetype i = 0; i < items.size() && !cancellation->cancelled; ++i) {
            // A chapter that is downloading is already being made whole; two runs would race.
            if (wanted[i].isEmpty() || m_tasks.contains(items[i].id) || m_active.contains(items[i].id))
                continue;
            setProgress(items[i].id, 0);
            auto download = runChapter(items[i].id, wanted[i], retina, cancellation, [this] {
                setVerifyProgress(m_verifyPhase, m_verifyDone + 1, m_verifyTotal);
            });
            co_await download;
            if (!self)
                co_return report;
            clearProgress(items[i].id);
            auto recheck =
                checkInBackground(items[i].id, items[i].pages, retina, OfflineFiles::Depth::full, true, stop);
            now[i] = co_await recheck;
            if (!self)
                co_return report;
        }
    }

    report.stopped = cancellation->cancelled;
    QStringList ids;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Item &item = items[i];
        ids.append(item.id);
        report.chapters.append({item.id, found[i], now[i], item.whole});
        report.pagesChecked += found[i].total;
        report.fine += found[i].stored;
        report.damaged += found[i].damaged.size();
        for (const qint64 page : std::as_const(wanted[i])) {
            if (now[i].missing.contains(page))
                ++report.stillMissing;
            else
                ++report.repaired;
        }
        // A chapter expected whole is downloaded exactly when every page is on disk after the repair;
        // a stopped check has not looked at everything, so it changes no mark.
        if (repair && !report.stopped && item.whole && !m_tasks.contains(item.id)) {
            if (now[i].complete())
                markDownloaded(item.id, true);
            else if (m_downloaded.contains(item.id))
                markDownloaded(item.id, false);
        }
    }
    // The check is more thorough than a count, so the archive takes its word; a stopped one counts
    // the pages it did not reach as missing, so those chapters are counted afresh instead.
    if (report.stopped) {
        for (const Item &item : std::as_const(items))
            requestOfflineStatus({ChapterInfo(item.id, QString(), item.pages)}, true);
    } else {
        storeOfflineStatus(ids, now);
    }
    if (m_verifyCancellation == cancellation)
        m_verifyCancellation.reset();
    setVerifyProgress(VerifyPhase::idle, 0, 0);
    co_return report;
}
