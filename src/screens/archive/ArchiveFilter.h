#pragma once

#include "model/ChapterInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

/// The archive's read-state filter; its raw value is what the menu shows and what identifies it.
enum class ArchiveReadFilter
{
    all,
    unread,
    read,
};

/// What narrows the archive's list. Nothing of it is kept beyond the screen's life.
struct ArchiveQuery
{
    /// 0 is every volume.
    int volume = 0;
    ArchiveReadFilter readFilter = ArchiveReadFilter::all;
    QString searchText;

    friend bool operator==(const ArchiveQuery &, const ArchiveQuery &) = default;
};

/// A chapter's texts as the search compares them, lower-cased once per catalogue rather than on
/// every keystroke.
struct ChapterSearchFields
{
    explicit ChapterSearchFields(const ChapterInfo &chapter);

    int volume = 0;
    QString title;
    QString label;
    QString id;
    /// "chapter " and "ch " followed by the canonical id as it is, not lower-cased.
    QString chapterPhrase;
    QString chPhrase;
    /// Absent when the chapter has no summary: such a chapter cannot match on it.
    std::optional<QString> summary;
};

namespace Archive {

/// "All", "Unread", "Read", in menu order.
[[nodiscard]] QStringList readFilterNames();
[[nodiscard]] QString readFilterName(ArchiveReadFilter filter);
[[nodiscard]] std::optional<ArchiveReadFilter> readFilterNamed(const QString &name);

/// The volume chips' label: "All" for 0, the volume's chapter range for 1 to 6, else "Vol <n>".
[[nodiscard]] QString volumeLabel(int volume);
/// Reading time as the archive's rows show it: "59s", "2m 5s", "60m 0s" (no hours, fractions dropped).
[[nodiscard]] QString formatSeconds(double seconds);

/// The text a search looks for: lower-cased, then trimmed of blanks and line breaks. Empty means no
/// search at all.
[[nodiscard]] QString searchQuery(const QString &searchText);
/// Whether a query (as searchQuery() gives it, not empty) occurs in the chapter's title, label, id,
/// "chapter <id>", "ch <id>" or summary. The query itself is not normalised: "75dot5" is not 75.5.
[[nodiscard]] bool matchesSearch(const ChapterSearchFields &chapter, const QString &query);

/// The list the archive shows, as positions in `catalogue` (which is in catalogue order): the
/// chapters of the volume, then those the read filter keeps, then those the search finds.
/// `isCompleted` is asked only while a read filter other than "All" is in force.
[[nodiscard]] QList<qsizetype> filteredChapters(const QList<ChapterSearchFields> &catalogue,
                                                const ArchiveQuery &query,
                                                const std::function<bool(qsizetype)> &isCompleted);

} // namespace Archive
