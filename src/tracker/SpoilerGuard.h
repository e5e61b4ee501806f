#pragma once

#include "TrackerState.h"
#include "model/PageKey.h"

#include <QHash>
#include <QLatin1StringView>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringView>

#include <optional>

class ChapterInfo;
class ChapterRepository;
class ReaderTracker;

/// Keeps what lies past the furthest page read out of sight while spoiler-safe mode is on: a page or a
/// chapter beyond that point is hidden until the reader asks to see it. What was asked for stays shown
/// until the program ends and is never stored, so every run starts with everything beyond hidden again.
/// The mode itself is a setting kept in the tracker's settings file. Main thread only.
class SpoilerGuard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)

public:
    static constexpr QLatin1StringView enabledKey{"SpoilerSafeMode"};
    /// What a covered title or summary says.
    static constexpr QStringView notReadYet = u"Not read yet";
    /// The chapter's title line with "Not read yet" for its title: "12. Not read yet",
    /// "Intermission 12.5: Not read yet". The number stays; it tells chapters apart and gives nothing
    /// away.
    [[nodiscard]] static QString coveredLabel(const ChapterInfo &chapter);

    SpoilerGuard(ReaderTracker &tracker, const ChapterRepository &catalogue, QObject *parent = nullptr);

    [[nodiscard]] bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    /// Whether the page lies past the furthest page read, whatever the mode: with nothing read, every
    /// page does; once something is, a page of a chapter the catalogue lacks has no place to compare
    /// and does not.
    [[nodiscard]] bool isBeyond(const PageKey &page) const;
    /// Whether every page of the chapter lies past the furthest page read (the chapter comes after the
    /// furthest page's chapter).
    [[nodiscard]] bool isChapterBeyond(const QString &chapter) const;

    /// Beyond, with the mode on, and not revealed this run.
    [[nodiscard]] bool isPageHidden(const PageKey &page) const;
    [[nodiscard]] bool isChapterHidden(const QString &chapter) const;

    void revealPage(const PageKey &page);
    void revealChapter(const QString &chapter);

Q_SIGNALS:
    /// The mode, a reveal or the furthest page read changed: whatever is hidden may differ now.
    void changed();

private:
    void trackerChanged(TrackerChanges what);
    void catalogueChanged();
    /// True when the furthest page moved.
    bool updateFurthest();
    /// The chapter's place in catalogue order, -1 when the catalogue lacks it.
    [[nodiscard]] qsizetype placeOf(const QString &chapter) const;

    ReaderTracker &m_tracker;
    const ChapterRepository &m_catalogue;
    bool m_enabled = false;
    std::optional<PageKey> m_furthest;
    qsizetype m_furthestPlace = -1;
    /// Canonical id to its first place in the catalogue, as the tracker's helpers match chapters.
    QHash<QString, qsizetype> m_places;
    /// Page ids ("12.5-3") and canonical chapter ids the reader chose to see.
    QSet<QString> m_revealedPages;
    QSet<QString> m_revealedChapters;
};
