#pragma once

#include "TranscriptHit.h"
#include "model/PageMetadata.h"
#include "model/Result.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

class QSqlDatabase;
class QSqlQuery;
class QThread;

/// The full-text index of what the cached pages say: one row per page of the disk cache with its
/// transcript lines and its commentary, searched through SQLite's FTS5. The file lives in the cache
/// folder and is only ever a copy of what the cached pages hold, so any doubt about it (missing,
/// unreadable, damaged, another schema) is settled by making it again from those pages.
///
/// Not thread-safe: one object is used from one thread at a time, and it holds a database
/// connection of its own for the thread it is used on.
class TranscriptDatabase
{
public:
    /// Bumped whenever the tables or what goes into them change; a file of another version is rebuilt.
    static constexpr int schemaVersion = 1;

    using Outcome = std::optional<TranscriptIndexError>;

    /// `stop`, when given, ends a long pass over the cache early; the next opening finishes it.
    explicit TranscriptDatabase(QString cacheDir, const std::atomic<bool> *stop = nullptr);
    ~TranscriptDatabase();
    TranscriptDatabase(const TranscriptDatabase &) = delete;
    TranscriptDatabase &operator=(const TranscriptDatabase &) = delete;

    [[nodiscard]] static QString fileName();
    [[nodiscard]] QString filePath() const;

    /// Makes sure an open, sound index that agrees with the cache is at hand. Cheap once open: it only
    /// looks whether the file is still the one it opened.
    Outcome open();
    /// Adds the page or replaces what the index held for it.
    Outcome indexPage(const PageMetadata &page);
    Outcome removeChapter(const QString &chapter);
    /// Closes and deletes the file; the next use makes it again from the cache as it is then.
    void discard();
    /// Closes the connection (on the thread that opened it); the next use opens it again.
    void close();
    [[nodiscard]] Result<QList<TranscriptHit>, TranscriptIndexError> search(const QString &text, int limit);
    /// Pages in the index, or nothing when it cannot be opened.
    [[nodiscard]] std::optional<qsizetype> pageCount();
    /// How often the file was made anew; tests tell a rebuild from a reuse by it.
    [[nodiscard]] int rebuildCount() const { return m_rebuilds; }

    /// The FTS5 query for what a user typed: the whole text as one phrase whose last word may be the
    /// start of a longer one. Quoting keeps FTS5's own syntax (quotes, "*", "-", NEAR, "column:") from
    /// meaning anything. Empty when the text has no word to look for.
    [[nodiscard]] static QString matchExpression(const QString &text);
    /// The lines a page contributes, as the hits show them.
    [[nodiscard]] static QStringList transcriptLines(const PageMetadata &page);
    [[nodiscard]] static QStringList commentaryLines(const PageMetadata &page);
    /// The first line of a column's highlighted text that holds a match, with its ranges.
    [[nodiscard]] static std::optional<TranscriptHit> firstMarkedLine(const QString &highlighted);

private:
    struct PageRef
    {
        QString chapter;
        qint64 page = 0;
        friend bool operator==(const PageRef &, const PageRef &) = default;
        friend size_t qHash(const PageRef &ref, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, ref.chapter, ref.page);
        }
    };

    [[nodiscard]] QSqlDatabase connection() const;
    Outcome connect();
    [[nodiscard]] bool isSound();
    Outcome rebuild();
    Outcome createSchema();
    /// Brings the index in line with the page files on disk: pages cached while no index was kept
    /// are added, pages whose files went are dropped.
    Outcome synchronise();
    Outcome write(const PageRef &ref, const PageMetadata &page);
    [[nodiscard]] bool fileReplaced() const;
    [[nodiscard]] QSet<PageRef> cachedPages() const;
    [[nodiscard]] QString recordPath(const PageRef &ref) const;
    /// Takes out the rows of pages whose record is no longer in the cache.
    Outcome forget(const QList<PageRef> &gone);
    [[nodiscard]] TranscriptIndexError failure(const QString &what, const QSqlQuery &query) const;
    /// Runs `step`; a failure on an index that was open is taken as damage, and the step runs once
    /// more on a rebuilt file.
    Outcome withRetry(const std::function<Outcome()> &step);

    QString m_cacheDir;
    QString m_connectionName;
    const std::atomic<bool> *m_stop = nullptr;
    QThread *m_thread = nullptr;
    bool m_open = false;
    /// Which file the connection has, to notice one deleted or replaced behind its back.
    quint64 m_device = 0;
    quint64 m_inode = 0;
    int m_rebuilds = 0;
};
