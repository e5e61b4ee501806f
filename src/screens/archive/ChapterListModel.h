#pragma once

#include "ArchiveFilter.h"
#include "model/ChapterInfo.h"
#include "tracker/TrackerState.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

class ChapterRepository;
class DownloadManager;
class ReaderTracker;
class SpoilerGuard;

/// The archive's rows: the catalogue's chapters that the current query keeps, each with the reader's
/// progress, reading time and download state.
///
/// Reading and downloading change rows in place: a chapter whose progress, reading time or download
/// state changes gets dataChanged for its row alone, so the list keeps its scroll position and a
/// running download does not rebuild it. Only rows whose data has been handed out are announced (no
/// view holds the others), which keeps the work per change to what is on screen. A new query removes
/// and inserts the rows that leave and join, in as few runs as the two lists allow; a new catalogue
/// resets the list.
class ChapterListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The archive's view model owns its chapter list.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role
    {
        /// The canonical id, which every action takes.
        ChapterIdRole = Qt::UserRole + 1,
        /// The title line, "12. Title" or "Intermission 12.5: Title".
        DisplayLabelRole,
        TitleRole,
        /// Empty when the chapter has none.
        SummaryRole,
        VolumeRole,
        /// The chapter's icon; an invalid URL when none can be formed (the id is the fallback text).
        IconUrlRole,
        PagesReadRole,
        PagesTotalRole,
        CompletedRole,
        BadgeKindRole,
        /// "✓ Read", "24p" or "5/24", by the badge's kind.
        BadgeTextRole,
        /// "Posted " and the date, or empty when the chapter gives none.
        PostedTextRole,
        /// "• ⏱ 2m 5s", or empty while no time has been spent reading the chapter.
        ReadingTimeTextRole,
        DownloadStateRole,
        /// Whole percent while downloading, else 0.
        DownloadPercentRole,
        /// Pages readable offline while only some are (neither downloading nor downloaded), else 0.
        OfflinePagesRole,
        /// Pages not readable offline, under the same condition, else 0.
        MissingPagesRole,
        /// "17 of 24 pages offline" under the same condition, else empty.
        OfflineTextRole,
        /// "Fetch 7 missing" under the same condition, else empty.
        FetchMissingTextRole,
        /// The chapter lies wholly past the furthest page read and spoiler-safe mode covers it: its
        /// title and summary say "Not read yet" and its icon is veiled.
        HiddenRole,
    };
    Q_ENUM(Role)

    // Capitalised so that QML can name them (ChapterListModel.Downloading).
    enum BadgeKind
    {
        ReadBadge,
        PagesBadge,
        ProgressBadge,
    };
    Q_ENUM(BadgeKind)

    enum DownloadState
    {
        NotDownloaded,
        Downloading,
        Downloaded,
    };
    Q_ENUM(DownloadState)

    struct Services
    {
        ChapterRepository *catalogue = nullptr;
        ReaderTracker *tracker = nullptr;
        DownloadManager *downloads = nullptr;
        /// Without it no row is covered.
        SpoilerGuard *spoilers = nullptr;
    };

    explicit ChapterListModel(QObject *parent = nullptr);

    /// Starts following the services; without them the list is empty.
    void attach(const Services &services);
    [[nodiscard]] const Services &services() const { return m_services; }

    [[nodiscard]] const ArchiveQuery &query() const { return m_query; }
    void setQuery(const ArchiveQuery &query);

    [[nodiscard]] int count() const { return static_cast<int>(m_rows.size()); }
    [[nodiscard]] ChapterInfo chapterAt(int row) const;
    /// The catalogue's chapter with this id (normalised), shown or not.
    [[nodiscard]] std::optional<ChapterInfo> chapterFor(const QString &id) const;
    /// The row showing the chapter, or -1.
    [[nodiscard]] int rowOf(const QString &id) const;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    /// The percent a download shows: progress × 100, cut to a whole number.
    [[nodiscard]] static int downloadPercent(double progress);

    /// Downloads the pages of the chapter that are not readable offline (the row's "Fetch N missing").
    Q_INVOKABLE void fetchMissing(const QString &chapterID);
    /// Uncovers a chapter's row for the rest of the run.
    Q_INVOKABLE void reveal(const QString &chapterID);

    /// "17 of 24 pages offline".
    [[nodiscard]] static QString offlineText(qint64 stored, qint64 total);
    /// "Fetch 7 missing".
    [[nodiscard]] static QString fetchMissingText(qint64 missing);

    /// Draws the chapter's row as downloading at `percent` whatever the downloads hold, for
    /// screenshots: nothing is fetched. An empty id ends the preview; one preview at a time.
    void setDownloadPreview(const QString &chapterID, int percent);

Q_SIGNALS:
    void countChanged();

private:
    /// What of a row changes while the list stands: the reader's progress and time, the download.
    struct RowState
    {
        qint64 read = 0;
        qint64 total = 0;
        QString readingTime;
        DownloadState download = NotDownloaded;
        int percent = 0;
        /// Pages offline and in all, only while some but not all are and nothing else is going on.
        qint64 offlineStored = 0;
        qint64 offlineTotal = 0;

        [[nodiscard]] bool completed() const { return total > 0 && read >= total; }
        friend bool operator==(const RowState &, const RowState &) = default;
    };

    void rebuildCatalogue();
    void refilter();
    void applyRows(const QList<qsizetype> &next);
    void trackerChanged(TrackerChanges what);
    void downloadsChanged();
    void offlineStatusChanged(const QStringList &ids);
    void spoilersChanged();
    [[nodiscard]] bool isHidden(const ChapterInfo &chapter) const;
    /// Recomputes the handed-out state of a catalogue position and announces its row if it differs;
    /// the progress only when the pages read changed.
    void refresh(qsizetype position, bool pagesChanged);
    [[nodiscard]] bool isCompleted(qsizetype position) const;
    /// The row's state now; with `sameProgress`, its pages read are taken from there.
    [[nodiscard]] RowState computeState(qsizetype position, const RowState *sameProgress = nullptr) const;
    [[nodiscard]] const RowState &stateAt(qsizetype position) const;
    [[nodiscard]] int rowOfPosition(qsizetype position) const;
    [[nodiscard]] QSet<QString> activeDownloadIDs() const;

    Services m_services;
    ArchiveQuery m_query;
    QList<ChapterInfo> m_chapters;
    QList<ChapterSearchFields> m_fields;
    QHash<QString, qsizetype> m_positions;
    /// Catalogue positions of the rows, ascending.
    QList<qsizetype> m_rows;
    /// Per catalogue position, the state last handed out by data(); empty for rows no view has read.
    mutable std::vector<std::optional<RowState>> m_shown;
    /// Per catalogue position, whether the chapter is completely read (-1: not asked yet). Kept
    /// between keystrokes, dropped when the pages read change.
    mutable std::vector<signed char> m_completed;
    /// Per catalogue position, whether the row was handed out covered (-1: not handed out since the
    /// list was made), so that a change of what is covered announces only the rows it turns.
    mutable std::vector<signed char> m_hiddenShown;
    /// The downloads as last seen, to tell which chapters a download signal is about.
    QSet<QString> m_activeDownloads;
    QSet<QString> m_downloaded;
    /// The catalogue position drawn as downloading for a screenshot (-1: none), and at what percent.
    qsizetype m_previewPosition = -1;
    int m_previewPercent = 0;
};
