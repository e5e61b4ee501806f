#pragma once

#include "ReadingWidgetData.h"

#include <QString>
#include <QStringList>

#include <optional>

class ChapterRepository;
struct PageKey;

/// Where the application leaves the reading position for the widget program: a file in each
/// application group's container, the group's user-defaults suite, and the app's own store.
namespace WidgetStorage {

/// "group." + the bundle identifier.
[[nodiscard]] QString defaultAppGroupID();
inline constexpr QLatin1StringView widgetDataKey{"VOSReadingWidgetData"};
inline constexpr QLatin1StringView widgetDataFileName{"reading_widget_data.json"};

/// The groups signed into the running executable (duplicates dropped, order kept), then the default
/// group when it is not among them. Read afresh on every call.
[[nodiscard]] QStringList candidateAppGroupIDs();
/// The same rule over a given list of signed groups.
[[nodiscard]] QStringList candidatesFrom(const QStringList &signedGroups);

/// Writes the record everywhere the widget may look; every failure is silent.
void save(const ReadingWidgetData &record);

/// The newest record (by lastUpdated) among the group files, the group suites and the app's own store.
[[nodiscard]] std::optional<ReadingWidgetData> loadNewest();

/// The record for a page: title as given, description and page total from the catalogue's chapter
/// (the page itself as total when the catalogue lacks the chapter).
[[nodiscard]] ReadingWidgetData recordFor(const PageKey &key, const QString &chapterTitle,
                                          const ChapterRepository &catalogue, const QDateTime &now);

} // namespace WidgetStorage
