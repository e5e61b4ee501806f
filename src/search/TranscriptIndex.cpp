#include "TranscriptIndex.h"

#include "TranscriptDatabase.h"

#include <QPromise>

using namespace Qt::StringLiterals;

TranscriptIndex::TranscriptIndex(const QString &cacheDir, QObject *parent)
    : QObject(parent)
    , m_database(std::make_shared<TranscriptDatabase>(cacheDir, &m_stopping))
    , m_worker(std::make_unique<QObject>())
{
    m_filePath = m_database->filePath();
    // A thread of its own rather than a pool's: a pool runs a task on whichever thread waits for its
    // future, and a database connection must stay on the thread that opened it. Work posted to it runs
    // one piece at a time, in the order asked.
    m_thread.setObjectName(u"transcript index"_s);
    m_worker->moveToThread(&m_thread);
    // The connection is closed on the thread that opened it, as that thread ends, however it is ended.
    connect(
        &m_thread, &QThread::finished, m_worker.get(), [database = m_database] { database->close(); },
        Qt::DirectConnection);
    m_thread.start(QThread::LowPriority);
}

TranscriptIndex::~TranscriptIndex()
{
    m_stopping = true;
    // Ended directly rather than by a last posted task: while the application object is being torn
    // down, events posted to the thread are no longer delivered, and the wait would never end. Work
    // still queued is dropped, and its futures are cancelled.
    m_thread.quit();
    m_thread.wait();
}

template<typename Work> auto TranscriptIndex::run(Work work)
{
    using T = std::invoke_result_t<Work, TranscriptDatabase &>;
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    // A promise dropped unrun (the index going) cancels its future rather than leaving it waiting.
    QMetaObject::invokeMethod(
        m_worker.get(),
        [promise, database = m_database, work = std::move(work)] {
            promise->addResult(work(*database));
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}

void TranscriptIndex::update(std::function<std::optional<TranscriptIndexError>(TranscriptDatabase &)> work)
{
    // The destructor waits for this work, so the index outlives it; what it posts back is dropped
    // when the index is gone by the time the main thread gets to it.
    (void)run([this, work = std::move(work)](TranscriptDatabase &database) {
        const std::optional<TranscriptIndexError> error = work(database);
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                if (error)
                    Q_EMIT failed(error->message);
                else
                    Q_EMIT changed();
            },
            Qt::QueuedConnection);
        return !error;
    });
}

QFuture<QString> TranscriptIndex::prepare()
{
    return run([](TranscriptDatabase &database) {
        const auto error = database.open();
        return error ? error->message : QString();
    });
}

void TranscriptIndex::indexPage(const PageMetadata &page)
{
    update([page](TranscriptDatabase &database) { return database.indexPage(page); });
}

void TranscriptIndex::removeChapter(const QString &chapter)
{
    update([chapter](TranscriptDatabase &database) { return database.removeChapter(chapter); });
}

void TranscriptIndex::reset()
{
    update([](TranscriptDatabase &database) {
        database.discard();
        return std::optional<TranscriptIndexError>();
    });
}

QFuture<TranscriptSearchResult> TranscriptIndex::search(const QString &text, int limit)
{
    return run([text, limit](TranscriptDatabase &database) {
        auto found = database.search(text, limit);
        if (!found.ok())
            return TranscriptSearchResult{{}, found.error().message};
        return TranscriptSearchResult{std::move(found).value(), {}};
    });
}

QFuture<qsizetype> TranscriptIndex::pageCount()
{
    return run([](TranscriptDatabase &database) { return database.pageCount().value_or(-1); });
}

QFuture<int> TranscriptIndex::rebuildCount()
{
    return run([](TranscriptDatabase &database) { return database.rebuildCount(); });
}
