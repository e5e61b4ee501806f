/*
 * Reduces the catalogue to the positions that pass the volume, read-state and search tests, and
 * words the labels shown with them. Each chapter's texts are prepared once as search fields, and
 * the typed text is normalised once per pass before it is compared with them. Nothing is kept
 * between calls: the read state comes in through a callback, so the caller decides how it is
 * looked up and cached.
 */
#include "ArchiveFilter.h"

#include <cmath>

using namespace Qt::StringLiterals;

ChapterSearchFields::ChapterSearchFields(const ChapterInfo &chapter)
    : volume(chapter.volume())
    , title(chapter.title.toLower())
    , label(chapter.displayLabel().toLower())
{
    const QString canonical = chapter.canonicalID();
    id = canonical.toLower();
    chapterPhrase = u"chapter "_s + canonical;
    chPhrase = u"ch "_s + canonical;
    if (chapter.summary)
        summary = chapter.summary->toLower();
}

namespace Archive {

QStringList readFilterNames()
{
    // The order must follow the enum's declaration: readFilterName() indexes this list by the
    // enum's value and readFilterNamed() casts a position back, so "Read" at position 2 is
    // ArchiveReadFilter::read.
    return {u"All"_s, u"Unread"_s, u"Read"_s};
}

QString readFilterName(ArchiveReadFilter filter)
{
    return readFilterNames().at(static_cast<int>(filter));
}

std::optional<ArchiveReadFilter> readFilterNamed(const QString &name)
{
    // The comparison is exact, case included, so "read" finds nothing and gives nullopt.
    const qsizetype index = readFilterNames().indexOf(name);
    if (index < 0)
        return std::nullopt;
    return static_cast<ArchiveReadFilter>(index);
}

QString volumeLabel(int volume)
{
    switch (volume) {
    case 0:
        return u"All"_s;
    case 1:
        return u"Vol 1 (1\u201323)"_s;
    case 2:
        return u"Vol 2 (24\u201348)"_s;
    case 3:
        return u"Vol 3 (49\u201371)"_s;
    case 4:
        return u"Vol 4 (72\u201392)"_s;
    case 5:
        return u"Vol 5 (93\u2013112)"_s;
    case 6:
        return u"Vol 6 (113+)"_s;
    default:
        return u"Vol "_s + QString::number(volume);
    }
}

QString formatSeconds(double seconds)
{
    // Cut toward zero like a plain integer conversion; a value no integer holds counts as none.
    const qint64 s = std::isfinite(seconds) && std::abs(seconds) < 9.0e18 ? static_cast<qint64>(seconds) : 0;
    // 125.9 was cut to 125, which gives 125 / 60 = 2 and 125 % 60 = 5, so "2m 5s".
    if (s < 60)
        return QString::number(s) + u's';
    return QString::number(s / 60) + u"m "_s + QString::number(s % 60) + u's';
}

QString searchQuery(const QString &searchText)
{
    return searchText.toLower().trimmed();
}

bool matchesSearch(const ChapterSearchFields &chapter, const QString &query)
{
    return chapter.title.contains(query) || chapter.label.contains(query) || chapter.id.contains(query) ||
           chapter.chapterPhrase.contains(query) || chapter.chPhrase.contains(query) ||
           (chapter.summary && chapter.summary->contains(query));
}

QList<qsizetype> filteredChapters(const QList<ChapterSearchFields> &catalogue, const ArchiveQuery &query,
                                  const std::function<bool(qsizetype)> &isCompleted)
{
    const QString q = searchQuery(query.searchText);
    QList<qsizetype> kept;
    kept.reserve(catalogue.size());
    for (qsizetype i = 0; i < catalogue.size(); ++i) {
        const ChapterSearchFields &chapter = catalogue[i];
        if (query.volume != 0 && chapter.volume != query.volume)
            continue;
        // A chapter goes when its state differs from the one wanted: under "Unread" the right side
        // is false, so a completed chapter compares true with false and is skipped.
        if (query.readFilter != ArchiveReadFilter::all &&
            isCompleted(i) != (query.readFilter == ArchiveReadFilter::read))
            continue;
        if (!q.isEmpty() && !matchesSearch(chapter, q))
            continue;
        // Positions are appended in ascending order, and ChapterListModel's merge and binary
        // search depend on that.
        kept.append(i);
    }
    return kept;
}

} // namespace Archive
