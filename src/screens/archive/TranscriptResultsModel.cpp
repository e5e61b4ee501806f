/*
 * Turns search text into rows of transcript hits. setQuery() stores the text and starts a
 * single-shot timer; when that fires, search() asks the index, and the answer goes to show(),
 * which swaps the rows and announces what differs. A generation number ties each answer to its
 * request, so a late one cannot replace newer state. Rows hold the bare hits, while labels, markup
 * and covering are worked out in data() at each read, so a spoiler change needs dataChanged but no
 * new search.
 */
#include "TranscriptResultsModel.h"

#include "catalogue/ChapterRepository.h"
#include "search/TranscriptIndex.h"
#include "tracker/SpoilerGuard.h"

using namespace Qt::StringLiterals;

TranscriptResultsModel::TranscriptResultsModel(QObject *parent)
    : QAbstractListModel(parent)
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(pauseMs);
    connect(&m_pause, &QTimer::timeout, this, &TranscriptResultsModel::search);
}

void TranscriptResultsModel::attach(TranscriptIndex *index, const ChapterRepository *catalogue,
                                    SpoilerGuard *spoilers)
{
    m_index = index;
    m_catalogue = catalogue;
    m_spoilers = spoilers;
    if (spoilers) {
        // The mode, a reveal or reading further changes which rows are covered.
        connect(spoilers, &SpoilerGuard::changed, this, [this] {
            // An empty list has no last row to name. The place is among the roles because it
            // covers the chapter's title as well.
            if (rowCount() > 0)
                Q_EMIT dataChanged(this->index(0), this->index(rowCount() - 1),
                                   {PlaceRole, LineMarkupRole, Qt::DisplayRole, HiddenRole});
        });
    }
    if (!index)
        return;
    // Pages cached while the hits are shown (a download, the reader) join them.
    connect(index, &TranscriptIndex::changed, this, [this] {
        // Restarting the timer folds a burst of changes into one search, 150 ms after the last of
        // them.
        if (!m_query.isEmpty())
            m_pause.start();
    });
    // The search tab is where the index is wanted: a missing one is made before the first search.
    (void)index->prepare();
}

void TranscriptResultsModel::setQuery(const QString &text)
{
    const QString query = text.trimmed();
    if (query == m_query)
        return;
    m_query = query;
    // Counted up before the pause begins, so an answer still under way for the old text is dropped
    // even if it lands before the next search starts.
    ++m_generation;
    if (m_query.isEmpty()) {
        m_pause.stop();
        // Takes away an old error along with the rows, and emits searched() although no search
        // ran.
        show({}, {});
        return;
    }
    m_pause.start();
}

void TranscriptResultsModel::search()
{
    if (!m_index || m_query.isEmpty())
        return;
    // Counted up here too, because an index change repeats the search for the same text and must
    // outdate the request before it.
    const quint64 generation = ++m_generation;
    // Passing this as context runs the continuation in this object's thread, where the rows may be
    // changed.
    m_index->search(m_query, limit).then(this, [this, generation](const TranscriptSearchResult &result) {
        if (generation == m_generation)
            show(result.hits, result.error);
    });
}

void TranscriptResultsModel::show(const QList<TranscriptHit> &hits, const QString &error)
{
    const int before = rowCount();
    // Going from empty to empty skips the reset; any other answer resets the whole list, even with
    // equal hits.
    if (!(hits.isEmpty() && m_hits.isEmpty())) {
        beginResetModel();
        m_hits = hits;
        endResetModel();
    }
    if (rowCount() != before)
        Q_EMIT countChanged();
    if (error != m_error) {
        m_error = error;
        Q_EMIT errorChanged();
    }
    Q_EMIT searched();
}

int TranscriptResultsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_hits.size());
}

QVariant TranscriptResultsModel::data(const QModelIndex &index, int role) const
{
    const std::optional<TranscriptHit> hit = hitAt(index.row());
    if (!index.isValid() || !hit)
        return {};
    switch (role) {
    case ChapterRole:
        return hit->chapter;
    case PageRole:
        return hit->page;
    case PlaceRole:
        return place(*hit);
    case LineMarkupRole:
    case Qt::DisplayRole:
        return covers(*hit) ? SpoilerGuard::notReadYet.toString() + u" \u2022 Click to show"_s : markup(*hit);
    case HiddenRole:
        return covers(*hit);
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptResultsModel::roleNames() const
{
    return {{ChapterRole, "chapter"},
            {PageRole, "page"},
            {PlaceRole, "place"},
            {LineMarkupRole, "lineMarkup"},
            {HiddenRole, "hidden"}};
}

QString TranscriptResultsModel::heading() const
{
    return u"In the Comic\u2019s Words"_s;
}

std::optional<TranscriptHit> TranscriptResultsModel::hitAt(int row) const
{
    if (row < 0 || row >= m_hits.size())
        return std::nullopt;
    return m_hits.at(row);
}

bool TranscriptResultsModel::covers(const TranscriptHit &hit) const
{
    return m_spoilers && m_spoilers->isPageHidden(PageKey::raw(hit.chapter, hit.page));
}

bool TranscriptResultsModel::isHidden(int row) const
{
    const std::optional<TranscriptHit> hit = hitAt(row);
    return hit && covers(*hit);
}

void TranscriptResultsModel::reveal(int row)
{
    if (const std::optional<TranscriptHit> hit = hitAt(row); hit && m_spoilers)
        m_spoilers->revealPage(PageKey::raw(hit->chapter, hit->page));
}

// The ranges must ascend without overlapping, or text would be repeated. With "Oh & no" and a
// range at 5 of length 2, characters 0 to 4 are escaped, "no" goes in bold, and at moves to 7,
// leaving an empty tail.
QString TranscriptResultsModel::markup(const TranscriptHit &hit)
{
    // Escaped piece by piece, so the tags added here are the only ones in the text.
    QString text;
    qsizetype at = 0;
    for (const TranscriptHit::Range &range : hit.ranges) {
        text += hit.line.mid(at, range.start - at).toHtmlEscaped() + u"<b>"_s +
                hit.line.mid(range.start, range.length).toHtmlEscaped() + u"</b>"_s;
        at = range.start + range.length;
    }
    return text + hit.line.mid(at).toHtmlEscaped();
}

// A chapter the catalogue lacks is named by its id, as in "Chapter 12 · Page 5 · Commentary".
// covers() is true only with a guard set, so m_spoilers can be dereferenced after it.
QString TranscriptResultsModel::place(const TranscriptHit &hit) const
{
    const std::optional<ChapterInfo> chapter =
        m_catalogue ? m_catalogue->chapterFor(hit.chapter) : std::nullopt;
    // A chapter not reached keeps its title covered while the page is, as its archive row does.
    const bool covered = chapter && covers(hit) && m_spoilers->isChapterHidden(hit.chapter);
    const QString label = !chapter
                              ? u"Chapter "_s + hit.chapter
                              : (covered ? SpoilerGuard::coveredLabel(*chapter) : chapter->displayLabel());
    return label + u" \u00B7 Page "_s + QString::number(hit.page) +
           (hit.source == TranscriptHit::Source::commentary ? u" \u00B7 Commentary"_s : QString());
}
