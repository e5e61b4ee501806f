#include "TranscriptDatabase.h"

#include "model/TextReading.h"
#include "platform/SafePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString driverName = u"QSQLITE"_s;

// Markers highlight() puts around matched words. Control characters never reach the index (see
// indexedLine), so they cannot be mistaken for text.
constexpr QChar matchOpen = QChar(0x01);
constexpr QChar matchClose = QChar(0x02);

// One line per line of the column: a line break inside a line would split it in the hits, and a
// marker character inside one would be read as a match.
QString indexedLine(const QString &text)
{
    QString line = text;
    for (QChar &c : line) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return line.trimmed();
}

QString joined(const QStringList &lines)
{
    return lines.join(u'\n');
}

std::optional<std::pair<quint64, quint64>> fileIdentity(const QString &path)
{
    struct stat info
    {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::pair{static_cast<quint64>(info.st_dev), static_cast<quint64>(info.st_ino)};
}

std::optional<qint64> pageNumberOf(const QString &fileName)
{
    if (!fileName.startsWith(u'p') || !fileName.endsWith(u".json"_s))
        return std::nullopt;
    const QStringView digits = QStringView(fileName).mid(1, fileName.size() - 6);
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); }))
        return std::nullopt;
    const auto page = TextReading::parseInt64(digits);
    if (!page || *page < 1)
        return std::nullopt;
    return page;
}

} // namespace

TranscriptDatabase::TranscriptDatabase(QString cacheDir, const std::atomic<bool> *stop)
    : m_cacheDir(QDir::cleanPath(cacheDir))
    , m_stop(stop)
{}

TranscriptDatabase::~TranscriptDatabase()
{
    close();
}

QString TranscriptDatabase::fileName()
{
    return u"transcript-index.sqlite"_s;
}

QString TranscriptDatabase::filePath() const
{
    return m_cacheDir + u'/' + fileName();
}

QSqlDatabase TranscriptDatabase::connection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

TranscriptDatabase::Outcome TranscriptDatabase::connect()
{
    close();
    if (!QSqlDatabase::isDriverAvailable(driverName))
        return TranscriptIndexError{u"Qt's SQLite driver (QSQLITE) is not installed"_s};
    QDir().mkpath(m_cacheDir);
    m_thread = QThread::currentThread();
    // Qt's connections belong to the thread that made them, so the name says which one this is.
    m_connectionName = u"inkvale-transcripts-%1-%2"_s.arg(reinterpret_cast<quintptr>(this))
                           .arg(reinterpret_cast<quintptr>(m_thread));
    QSqlDatabase db = QSqlDatabase::addDatabase(driverName, m_connectionName);
    db.setDatabaseName(filePath());
    // The app and inkvale-cli may write at the same moment; the later one waits its turn.
    db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=3000"_s);
    if (!db.open())
        return TranscriptIndexError{
            u"the transcript index %1 cannot be opened: %2"_s.arg(filePath(), db.lastError().text())};
    QSqlQuery query(db);
    // The index is a copy of the cache: losing the last writes to a power cut costs a rebuild at most,
    // so commits need not wait for the disk.
    if (!query.exec(u"PRAGMA journal_mode = WAL"_s) || !query.exec(u"PRAGMA synchronous = NORMAL"_s))
        return failure(u"the transcript index cannot be set up"_s, query);
    const auto identity = fileIdentity(filePath());
    if (!identity)
        return TranscriptIndexError{u"the transcript index %1 is gone"_s.arg(filePath())};
    std::tie(m_device, m_inode) = *identity;
    m_open = true;
    return {};
}

void TranscriptDatabase::close()
{
    m_open = false;
    if (m_connectionName.isEmpty())
        return;
    if (m_thread == QThread::currentThread() && QSqlDatabase::contains(m_connectionName)) {
        QSqlDatabase db = connection();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connectionName.clear();
}

void TranscriptDatabase::discard()
{
    close();
    for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s, u"-journal"_s})
        QFile::remove(filePath() + suffix);
}

bool TranscriptDatabase::fileReplaced() const
{
    const auto identity = fileIdentity(filePath());
    return !identity || identity->first != m_device || identity->second != m_inode;
}

bool TranscriptDatabase::isSound()
{
    QSqlQuery query(connection());
    if (!query.exec(u"PRAGMA user_version"_s) || !query.next() || query.value(0).toInt() != schemaVersion)
        return false;
    if (!query.exec(u"PRAGMA quick_check"_s) || !query.next() || query.value(0).toString() != u"ok"_s)
        return false;
    // The text table is read too: a damaged FTS5 table passes the b-tree check but fails its first query.
    return query.exec(u"SELECT count(*) FROM page_text WHERE page_text MATCH 'tea'"_s) && query.next();
}

TranscriptDatabase::Outcome TranscriptDatabase::open()
{
    if (m_open && m_thread == QThread::currentThread() && !fileReplaced())
        return {};
    close();
    if (QFileInfo::exists(filePath())) {
        if (!connect() && isSound())
            return synchronise();
    }
    return rebuild();
}

TranscriptDatabase::Outcome TranscriptDatabase::rebuild()
{
    discard();
    ++m_rebuilds;
    if (Outcome error = connect())
        return error;
    if (Outcome error = createSchema()) {
        discard();
        return error;
    }
    return synchronise();
}

TranscriptDatabase::Outcome TranscriptDatabase::createSchema()
{
    QSqlDatabase db = connection();
    QSqlQuery query(db);
    db.transaction();
    const QString statements[] = {
        u"CREATE TABLE pages(id INTEGER PRIMARY KEY, chapter TEXT NOT NULL, page INTEGER NOT NULL, "
        u"chapter_order REAL NOT NULL, transcript TEXT NOT NULL, commentary TEXT NOT NULL, "
        u"UNIQUE(chapter, page))"_s,
        // The text lives once, in pages; the FTS5 table indexes it and reads it back for highlight().
        u"CREATE VIRTUAL TABLE page_text USING fts5(transcript, commentary, content='pages', "
        u"content_rowid='id', tokenize='unicode61 remove_diacritics 2')"_s,
        u"CREATE TRIGGER pages_added AFTER INSERT ON pages BEGIN "
        u"INSERT INTO page_text(rowid, transcript, commentary) VALUES (new.id, new.transcript, "
        u"new.commentary); "
        u"END"_s,
        u"CREATE TRIGGER pages_removed AFTER DELETE ON pages BEGIN "
        u"INSERT INTO page_text(page_text, rowid, transcript, commentary) "
        u"VALUES ('delete', old.id, old.transcript, old.commentary); END"_s,
        u"CREATE TRIGGER pages_changed AFTER UPDATE ON pages BEGIN "
        u"INSERT INTO page_text(page_text, rowid, transcript, commentary) "
        u"VALUES ('delete', old.id, old.transcript, old.commentary); "
        u"INSERT INTO page_text(rowid, transcript, commentary) VALUES (new.id, new.transcript, "
        u"new.commentary); "
        u"END"_s,
        u"PRAGMA user_version = %1"_s.arg(schemaVersion),
    };
    for (const QString &statement : statements) {
        if (!query.exec(statement)) {
            const QString reason = query.lastError().text();
            db.rollback();
            // Searching is built on FTS5; without it there is no index to fall back on.
            if (reason.contains(u"fts5"_s, Qt::CaseInsensitive))
                return TranscriptIndexError{
                    u"the SQLite library behind Qt's SQLite driver has no FTS5 full-text search: "_s +
                    reason};
            return TranscriptIndexError{u"the transcript index cannot be made: "_s + reason};
        }
    }
    if (!db.commit())
        return TranscriptIndexError{u"the transcript index cannot be made: "_s + db.lastError().text()};
    return {};
}

QSet<TranscriptDatabase::PageRef> TranscriptDatabase::cachedPages() const
{
    QSet<PageRef> pages;
    const QDir root(m_cacheDir + u"/pages"_s);
    for (const QString &folder : root.entryList({u"c*"_s}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString chapter = folder.mid(1);
        if (!SafePath::isSafeComponent(chapter))
            continue;
        for (const QString &file : QDir(root.filePath(folder)).entryList({u"p*.json"_s}, QDir::Files)) {
            if (const auto page = pageNumberOf(file))
                pages.insert({chapter, *page});
        }
    }
    return pages;
}

QString TranscriptDatabase::recordPath(const PageRef &ref) const
{
    return m_cacheDir + u"/pages/c"_s + ref.chapter + u"/p"_s + QString::number(ref.page) + u".json"_s;
}

TranscriptDatabase::Outcome TranscriptDatabase::forget(const QList<PageRef> &gone)
{
    return withRetry([&]() -> Outcome {
        QSqlQuery query(connection());
        query.prepare(u"DELETE FROM pages WHERE chapter = ? AND page = ?"_s);
        for (const PageRef &ref : gone) {
            query.addBindValue(ref.chapter);
            query.addBindValue(ref.page);
            if (!query.exec())
                return failure(u"the transcript index cannot be updated"_s, query);
        }
        return {};
    });
}

TranscriptDatabase::Outcome TranscriptDatabase::synchronise()
{
    QSqlDatabase db = connection();
    QSqlQuery query(db);
    if (!query.exec(u"SELECT chapter, page FROM pages"_s))
        return failure(u"the transcript index cannot be read"_s, query);
    QSet<PageRef> indexed;
    while (query.next())
        indexed.insert({query.value(0).toString(), query.value(1).toLongLong()});
    const QSet<PageRef> cached = cachedPages();
    if (indexed == cached)
        return {};

    db.transaction();
    query.prepare(u"DELETE FROM pages WHERE chapter = ? AND page = ?"_s);
    for (const PageRef &gone : indexed) {
        if (cached.contains(gone))
            continue;
        query.addBindValue(gone.chapter);
        query.addBindValue(gone.page);
        if (!query.exec()) {
            db.rollback();
            return failure(u"the transcript index cannot be updated"_s, query);
        }
    }
    for (const PageRef &ref : cached) {
        if (indexed.contains(ref))
            continue;
        // Stopping half-way leaves a smaller index, which the next opening completes.
        if (m_stop && m_stop->load())
            break;
        QFile file(recordPath(ref));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A record that does not decode is fetched again when it is read, and indexed then.
        const Decoded<PageMetadata> page = PageMetadata::fromJsonBytes(file.readAll());
        if (!page.ok())
            continue;
        if (Outcome error = write(ref, page.value())) {
            db.rollback();
            return error;
        }
    }
    if (!db.commit())
        return TranscriptIndexError{u"the transcript index cannot be updated: "_s + db.lastError().text()};
    return {};
}

TranscriptDatabase::Outcome TranscriptDatabase::write(const PageRef &ref, const PageMetadata &page)
{
    QSqlQuery query(connection());
    // An unchanged page is left alone, so re-reading a cached page costs no index work. Qt binds an
    // empty text as NULL, hence the coalescing.
    query.prepare(
        u"INSERT INTO pages(chapter, page, chapter_order, transcript, commentary) "
        u"VALUES (?, ?, ?, coalesce(?, ''), coalesce(?, '')) ON CONFLICT(chapter, page) DO UPDATE SET "
        u"chapter_order = excluded.chapter_order, transcript = excluded.transcript, "
        u"commentary = excluded.commentary WHERE transcript IS NOT excluded.transcript "
        u"OR commentary IS NOT excluded.commentary"_s);
    query.addBindValue(ref.chapter);
    query.addBindValue(ref.page);
    query.addBindValue(TextReading::parseDecimal(ref.chapter).value_or(0.0));
    query.addBindValue(joined(transcriptLines(page)));
    query.addBindValue(joined(commentaryLines(page)));
    if (!query.exec())
        return failure(u"the page %1-%2 cannot be indexed"_s.arg(ref.chapter).arg(ref.page), query);
    return {};
}

TranscriptDatabase::Outcome TranscriptDatabase::withRetry(const std::function<Outcome()> &step)
{
    if (Outcome error = open())
        return error;
    Outcome outcome = step();
    // A query that fails on a file that is no longer sound met damage; one on a sound file is a real
    // error (a full disk, a lock held too long) that a rebuild would not mend.
    if (!outcome || isSound())
        return outcome;
    if (Outcome error = rebuild())
        return error;
    return step();
}

TranscriptDatabase::Outcome TranscriptDatabase::indexPage(const PageMetadata &page)
{
    // Only what the cache can hold is indexed; the cache refuses the same ids.
    if (!SafePath::isSafeComponent(page.key.chapter))
        return {};
    return withRetry([&] { return write({page.key.chapter, page.key.page}, page); });
}

TranscriptDatabase::Outcome TranscriptDatabase::removeChapter(const QString &chapter)
{
    return withRetry([&]() -> Outcome {
        QSqlQuery query(connection());
        query.prepare(u"DELETE FROM pages WHERE chapter = ?"_s);
        query.addBindValue(chapter);
        if (!query.exec())
            return failure(u"the chapter %1 cannot be removed from the transcript index"_s.arg(chapter),
                           query);
        return {};
    });
}

std::optional<qsizetype> TranscriptDatabase::pageCount()
{
    qsizetype count = 0;
    const Outcome outcome = withRetry([&]() -> Outcome {
        QSqlQuery query(connection());
        if (!query.exec(u"SELECT count(*) FROM pages"_s) || !query.next())
            return failure(u"the transcript index cannot be read"_s, query);
        count = query.value(0).toLongLong();
        return {};
    });
    if (outcome)
        return std::nullopt;
    return count;
}

Result<QList<TranscriptHit>, TranscriptIndexError> TranscriptDatabase::search(const QString &text, int limit)
{
    const QString expression = matchExpression(text);
    if (expression.isEmpty() || limit <= 0)
        return QList<TranscriptHit>();
    QList<TranscriptHit> hits;
    // A record can leave the cache without the index hearing of it (a damaged file removed by a check,
    // files deleted by hand); such a page is no hit, and its rows go so the next search is whole.
    for (int round = 0; round < 4; ++round) {
        QList<PageRef> gone;
        const Outcome outcome = withRetry([&]() -> Outcome {
            hits.clear();
            gone.clear();
            QSqlQuery query(connection());
            query.setForwardOnly(true);
            // What the user typed only ever arrives as a bound value, never as part of the statement.
            query.prepare(u"SELECT p.chapter, p.page, highlight(page_text, 0, char(1), char(2)), "
                          u"highlight(page_text, 1, char(1), char(2)) "
                          u"FROM page_text JOIN pages AS p ON p.id = page_text.rowid "
                          u"WHERE page_text MATCH ? ORDER BY p.chapter_order, p.chapter, p.page LIMIT ?"_s);
            query.addBindValue(expression);
            query.addBindValue(limit);
            if (!query.exec())
                return failure(u"the transcript search failed"_s, query);
            while (query.next()) {
                const PageRef ref{query.value(0).toString(), query.value(1).toLongLong()};
                if (!QFileInfo::exists(recordPath(ref))) {
                    gone.append(ref);
                    continue;
                }
                std::optional<TranscriptHit> hit = firstMarkedLine(query.value(2).toString());
                if (!hit) {
                    hit = firstMarkedLine(query.value(3).toString());
                    if (hit)
                        hit->source = TranscriptHit::Source::commentary;
                }
                if (!hit)
                    continue;
                hit->chapter = ref.chapter;
                hit->page = ref.page;
                hits.append(std::move(*hit));
            }
            return {};
        });
        if (outcome)
            return *outcome;
        if (gone.isEmpty())
            break;
        if (const Outcome forgotten = forget(gone))
            return *forgotten;
    }
    return hits;
}

TranscriptIndexError TranscriptDatabase::failure(const QString &what, const QSqlQuery &query) const
{
    return {what + u": "_s + query.lastError().text()};
}

QString TranscriptDatabase::matchExpression(const QString &text)
{
    const QString words = text.simplified();
    if (std::none_of(words.begin(), words.end(), [](QChar c) { return c.isLetterOrNumber(); }))
        return {};
    // Inside a string FTS5 reads a doubled quote as one quote and nothing else as syntax; the star after
    // it makes the last word a prefix, so results follow the typing.
    QString quoted = words;
    quoted.replace(u'"', u"\"\""_s);
    return u'"' + quoted + u"\"*"_s;
}

QStringList TranscriptDatabase::transcriptLines(const PageMetadata &page)
{
    QStringList lines;
    for (const TranscriptSegment &segment : page.transcript) {
        QString line = segment.text;
        if (segment.kind == TranscriptSegment::Kind::dialogue && !segment.speaker.isEmpty())
            line = segment.text.isEmpty() ? segment.speaker : segment.speaker + u": "_s + segment.text;
        line = indexedLine(line);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

QStringList TranscriptDatabase::commentaryLines(const PageMetadata &page)
{
    QStringList lines;
    for (const CommentaryParagraph &paragraph : page.commentary) {
        const QString line =
            indexedLine(paragraph.author ? *paragraph.author + u": "_s + paragraph.text : paragraph.text);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

std::optional<TranscriptHit> TranscriptDatabase::firstMarkedLine(const QString &highlighted)
{
    TranscriptHit hit;
    bool inMatch = false;
    qsizetype start = 0;
    const auto endMatch = [&] {
        if (hit.line.size() > start)
            hit.ranges.append({start, hit.line.size() - start});
    };
    for (const QChar c : highlighted) {
        if (c == matchOpen) {
            inMatch = true;
            start = hit.line.size();
        } else if (c == matchClose) {
            inMatch = false;
            endMatch();
        } else if (c == u'\n') {
            // A phrase may run on into the next line; each line shows its own part of it.
            if (inMatch)
                endMatch();
            if (!hit.ranges.isEmpty())
                return hit;
            hit.line.clear();
            start = 0;
        } else {
            hit.line += c;
        }
    }
    if (inMatch)
        endMatch();
    if (hit.ranges.isEmpty())
        return std::nullopt;
    return hit;
}
