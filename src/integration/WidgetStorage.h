#pragma once

#include "ReadingWidgetData.h"
#include "catalogue/ChapterRepository.h"
#include "model/PageKey.h"

#include <QString>
#include <QStringList>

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

} // namespace WidgetStorage
