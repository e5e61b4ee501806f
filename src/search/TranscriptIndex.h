#pragma once

#include "TranscriptHit.h"
#include "model/PageMetadata.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class TranscriptDatabase;

/// What a search found, or why it could not look.
struct TranscriptSearchResult
{
    QList<TranscriptHit> hits;
    /// Empty when the search ran.
    QString error;

    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

/// The search over what the cached pages say, for the screens and inkvale-cli. Every read and write of
/// the index runs on one worker thread of its own, in the order asked, so a search sees every page
/// indexed before it; callers on the main thread get futures and signals. The core feeds it as pages
/// enter and leave the disk cache.
class TranscriptIndex : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultLimit = 50;

    /// The index of the cache at `cacheDir`, kept in a file there. Nothing is read before the first use.
    explicit TranscriptIndex(const QString &cacheDir, QObject *parent = nullptr);
    /// Waits for the work already asked for; a pass over the whole cache stops at the next page.
    ~TranscriptIndex() override;

    [[nodiscard]] QString filePath() const { return m_filePath; }

    /// Opens the index ahead of the first search, making it from the cache when it is missing or not
    /// sound. The error is empty when the index is ready.
    QFuture<QString> prepare();
    /// A page's record was written to the cache.
    void indexPage(const PageMetadata &page);
    /// One chapter's cached pages were deleted.
    void removeChapter(const QString &chapter);
    /// The whole cache was emptied: the index goes with it and is made again on its next use.
    void reset();
    /// Cached pages whose transcript or commentary holds `text` as a phrase (its last word may be cut
    /// short), one hit per page, in reading order.
    QFuture<TranscriptSearchResult> search(const QString &text, int limit = defaultLimit);
    /// Pages in the index; -1 when it cannot be opened.
    QFuture<qsizetype> pageCount();
    /// How often the file was made anew from the cache.
    QFuture<int> rebuildCount();

Q_SIGNALS:
    /// Pages were added or removed; a search made before may be out of date.
    void changed();
    /// An update could not be made; the text says why. Searches report their own errors.
    void failed(const QString &message);

private:
    template<typename Work> auto run(Work work);
    void update(std::function<std::optional<TranscriptIndexError>(TranscriptDatabase &)> work);

    QString m_filePath;
    std::atomic<bool> m_stopping = false;
    std::shared_ptr<TranscriptDatabase> m_database;
    QThread m_thread;
    /// Lives on m_thread; work is posted to it.
    std::unique_ptr<QObject> m_worker;
};
