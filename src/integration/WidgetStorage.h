#pragma once

#include "ReadingWidgetData.h"
#include "catalogue/ChapterRepository.h"
#include "model/PageKey.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <optional>

class UserDefaults;

/// Where the application leaves the reading position for the widget program: a file in each
/// application group's container, the group's user-defaults suite, and the app's own store. The
/// widget program reads it back from the same places and never writes any of them.
namespace WidgetStorage {

/// "group." + the bundle identifier.
[[nodiscard]] QString defaultAppGroupID();
inline constexpr QLatin1StringView widgetDataKey{"VOSReadingWidgetData"};
inline constexpr QLatin1StringView widgetDataFileName{"reading_widget_data.json"};
/// The key the widget program looks under first. Nothing writes it; the widget also reads
/// widgetDataKey, where the app does write, so the suites are a second channel beside the file.
inline constexpr QLatin1StringView storageKey{"inkvale_current_reading_widget"};

/// The groups signed into the running executable (duplicates dropped, order kept), then the default
/// group when it is not among them.
[[nodiscard]] QStringList candidateAppGroupIDs();
/// The same rule over a given list of signed groups.
[[nodiscard]] QStringList candidatesFrom(const QStringList &signedGroups);

/// Writes the record everywhere the widget may look; every failure is silent. Safe on any thread.
/// Without `standardStore` the copy in the app's standard store is left to the caller (the app writes
/// it with the tracker's settings, which share that file).
void save(const ReadingWidgetData &record, bool standardStore = true);

/// The newest record (by lastUpdated) of the given groups' files and suites, the earlier source on a
/// tie; when none of them holds one, the record in the standard store; nothing when that fails too.
/// Unreadable and undecodable sources are passed over. Reads only: no file, directory entry or
/// setting is created.
[[nodiscard]] std::optional<ReadingWidgetData> loadNewest(const QStringList &groups, UserDefaults &standard);
/// The same over the candidate groups and the standard store.
[[nodiscard]] std::optional<ReadingWidgetData> loadNewest();

/// What the widget shows: the newest stored record, or the placeholder made at `now`.
[[nodiscard]] ReadingWidgetData load(const QDateTime &now = QDateTime::currentDateTimeUtc());

/// The record for a page: title as given, description and page total from the catalogue's chapter
/// (its available pages: the published count, else its pages, at least 1), the page itself as total
/// when there is no chapter. The one rule for the widget's total: whichever process writes the record
/// (the app, a command-line run), the widget shows the same count for the same page.
// Defined here so that only the app, which builds records, links the catalogue; the widget program
// only reads them.
[[nodiscard]] inline ReadingWidgetData recordFor(const PageKey &key, const QString &chapterTitle,
                                                 const std::optional<ChapterInfo> &chapter,
                                                 const QDateTime &now)
{
    const QString description = chapter ? chapter->summary.value_or(QString()) : QString();
    const qint64 total = chapter ? chapter->availablePages() : key.page;
    return ReadingWidgetData(key.chapter, chapterTitle, description, key.page, total, now);
}

[[nodiscard]] inline ReadingWidgetData recordFor(const PageKey &key, const QString &chapterTitle,
                                                 const ChapterRepository &catalogue, const QDateTime &now)
{
    return recordFor(key, chapterTitle, catalogue.chapterFor(key.chapter), now);
}

/// What is published beyond a page: the rest of its chapter and every page of the chapters after it
/// in catalogue order, and the first of those pages. Nothing beyond a chapter the catalogue lacks.
struct PagesBeyond
{
    qint64 count = 0;
    std::optional<PageKey> first;
};
[[nodiscard]] inline PagesBeyond pagesBeyond(const QList<ChapterInfo> &chapters, const PageKey &page)
{
    PagesBeyond beyond;
    const QString id = ChapterInfo::normalizeID(page.chapter);
    const auto at = std::find_if(chapters.cbegin(), chapters.cend(),
                                 [&](const ChapterInfo &chapter) { return chapter.canonicalID() == id; });
    if (at == chapters.cend())
        return beyond;
    // A page read past the catalogue's count (the site was ahead of it) leaves none of its chapter.
    beyond.count = std::max<qint64>(0, at->availablePages() - page.page);
    if (beyond.count > 0)
        beyond.first = PageKey(id, page.page + 1);
    for (auto later = std::next(at); later != chapters.cend(); ++later) {
        beyond.count += later->availablePages();
        if (!beyond.first)
            beyond.first = PageKey(later->canonicalID(), 1);
    }
    return beyond;
}

/// The record as the app publishes it: recordFor() of the chapter the catalogue lists first under the
/// key's id, and, once something is read, the count of pages published beyond the furthest page read
/// with the first of them (where a click on the widget goes while there are new pages).
[[nodiscard]] inline ReadingWidgetData recordFor(const PageKey &key, const QString &chapterTitle,
                                                 const QList<ChapterInfo> &chapters,
                                                 const std::optional<PageKey> &furthestRead,
                                                 const QDateTime &now)
{
    const QString id = ChapterInfo::normalizeID(key.chapter);
    const auto chapter = std::find_if(chapters.cbegin(), chapters.cend(),
                                      [&](const ChapterInfo &c) { return c.canonicalID() == id; });
    ReadingWidgetData record =
        recordFor(key, chapterTitle,
                  chapter == chapters.cend() ? std::nullopt : std::optional<ChapterInfo>(*chapter), now);
    if (!furthestRead)
        return record;
    const PagesBeyond beyond = pagesBeyond(chapters, *furthestRead);
    record.newPages = beyond.count;
    if (beyond.first) {
        record.firstUnreadChapter = beyond.first->chapter;
        record.firstUnreadPage = beyond.first->page;
    }
    return record;
}

} // namespace WidgetStorage
