/*
 * Presents the filtered catalogue as list rows whose costly facts are worked out when first asked
 * for and then cached. The caches are indexed by position in the catalogue, not by row, and m_rows
 * maps rows to positions in ascending order. A new catalogue resets everything, while a new query
 * only removes and inserts the rows that differ. Signals from the services lead to a comparison
 * with what a row last showed, and only roles that changed are announced. attach() has to run
 * before there is anything to show.
 */
#include "ChapterListModel.h"

#include "catalogue/ChapterRepository.h"
#include "offline/DownloadManager.h"
#include "tracker/ReaderTracker.h"
#include "tracker/SpoilerGuard.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The badge's kind and text are derived from the pages read and the total, so these roles are
// announced together.
const QList<int> progressRoles{ChapterListModel::PagesReadRole, ChapterListModel::PagesTotalRole,
                               ChapterListModel::CompletedRole, ChapterListModel::BadgeKindRole,
                               ChapterListModel::BadgeTextRole};
// The roles whose answer depends on whether the chapter is covered; data() gives Qt::DisplayRole
// the same label as DisplayLabelRole.
const QList<int> coveredRoles{ChapterListModel::HiddenRole, Qt::DisplayRole,
                              ChapterListModel::DisplayLabelRole, ChapterListModel::TitleRole,
                              ChapterListModel::SummaryRole};

} // namespace

ChapterListModel::ChapterListModel(QObject *parent)
    : QAbstractListModel(parent)
{}

// Call it once: earlier connections are not undone, so a second call with the same services would
// run each slot twice per signal. The spoiler guard may be null, and then no chapter is hidden;
// the other three services are required.
void ChapterListModel::attach(const Services &services)
{
    Q_ASSERT(services.catalogue && services.tracker && services.downloads);
    m_services = services;
    connect(m_services.catalogue, &ChapterRepository::chaptersChanged, this,
            &ChapterListModel::rebuildCatalogue);
    connect(m_services.tracker, &ReaderTracker::changed, this, &ChapterListModel::trackerChanged);
    connect(m_services.downloads, &DownloadManager::activeDownloadsChanged, this,
            &ChapterListModel::downloadsChanged);
    connect(m_services.downloads, &DownloadManager::downloadedChapterIDsChanged, this,
            &ChapterListModel::downloadsChanged);
    connect(m_services.downloads, &DownloadManager::offlineStatusChanged, this,
            &ChapterListModel::offlineStatusChanged);
    if (m_services.spoilers)
        connect(m_services.spoilers, &SpoilerGuard::changed, this, &ChapterListModel::spoilersChanged);
    // These two snapshots are what downloadsChanged() compares against, so they are taken before
    // the first change can arrive.
    m_activeDownloads = activeDownloadIDs();
    m_downloaded = m_services.downloads->downloadedChapterIDs();
    rebuildCatalogue();
}

void ChapterListModel::rebuildCatalogue()
{
    const int before = count();
    // The rows, the chapters and the caches must agree whenever a view asks for data, so all of
    // them are replaced inside one reset.
    beginResetModel();
    m_chapters = m_services.catalogue->chapters();
    m_fields.clear();
    m_fields.reserve(m_chapters.size());
    m_positions.clear();
    m_positions.reserve(m_chapters.size());
    for (qsizetype i = 0; i < m_chapters.size(); ++i) {
        m_fields.append(ChapterSearchFields(m_chapters[i]));
        // The first of two rows with one id wins, as in the catalogue's own lookups.
        const QString id = m_chapters[i].canonicalID();
        if (!m_positions.contains(id))
            m_positions.insert(id, i);
    }
    // A new catalogue may move or drop the previewed chapter; the preview ends with the old list.
    m_previewPosition = -1;
    // Nothing is known of the new chapters yet: an empty state means the row was not asked for,
    // and -1 means that the completion or the cover was not looked up. Each cache has one entry
    // per catalogue position.
    m_shown.assign(static_cast<size_t>(m_chapters.size()), std::nullopt);
    m_completed.assign(static_cast<size_t>(m_chapters.size()), -1);
    m_hiddenShown.assign(static_cast<size_t>(m_chapters.size()), -1);
    // Filtering comes after the caches are resized, because isCompleted() reads and writes
    // m_completed by position.
    m_rows = Archive::filteredChapters(m_fields, m_query, [this](qsizetype p) { return isCompleted(p); });
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged();
}

void ChapterListModel::setQuery(const ArchiveQuery &query)
{
    if (query == m_query)
        return;
    m_query = query;
    refilter();
}

void ChapterListModel::refilter()
{
    // Before attach() the query is merely stored; rebuildCatalogue() applies it once there is a
    // catalogue.
    if (!m_services.catalogue)
        return;
    applyRows(Archive::filteredChapters(m_fields, m_query, [this](qsizetype p) { return isCompleted(p); }));
}

// Changes the rows into `next` with as few notifications as the runs allow, so a view can keep its
// place. With rows {1, 3, 5} and next {3, 4, 5}, the first pass keeps 3 and 5, the second removes
// row 0, and the third inserts 4 at row 1. Both lists must be ascending and free of duplicates.
void ChapterListModel::applyRows(const QList<qsizetype> &next)
{
    const int before = count();
    // Both lists are in catalogue order, so one merge pass tells which rows stay.
    std::vector<bool> keep(static_cast<size_t>(m_rows.size()));
    for (qsizetype i = 0, j = 0; i < m_rows.size(); ++i) {
        while (j < next.size() && next[j] < m_rows[i])
            ++j;
        keep[static_cast<size_t>(i)] = j < next.size() && next[j] == m_rows[i];
    }
    // Leaving rows go in runs, the last run first so that the rows before it keep their numbers.
    for (qsizetype end = m_rows.size(); end > 0;) {
        if (keep[static_cast<size_t>(end - 1)]) {
            --end;
            continue;
        }
        qsizetype begin = end - 1;
        while (begin > 0 && !keep[static_cast<size_t>(begin - 1)])
            --begin;
        beginRemoveRows({}, static_cast<int>(begin), static_cast<int>(end - 1));
        // A row out of the list is no longer refreshed by trackerChanged(), so its cached state
        // would go stale; it is dropped here and computed anew if the row returns. This reads
        // m_rows and so comes before the removal.
        for (qsizetype i = begin; i < end; ++i)
            m_shown[static_cast<size_t>(m_rows[i])].reset();
        m_rows.remove(begin, end - begin);
        endRemoveRows();
        end = begin;
    }
    // What is left is a subsequence of the new list; the joining rows go in between, in runs.
    qsizetype row = 0;
    for (qsizetype j = 0; j < next.size();) {
        if (row < m_rows.size() && m_rows[row] == next[j]) {
            ++row;
            ++j;
            continue;
        }
        qsizetype runEnd = j;
        // The run of joining rows ends at the next row that was kept, or at the end of the new
        // list.
        while (runEnd < next.size() && !(row < m_rows.size() && m_rows[row] == next[runEnd]))
            ++runEnd;
        const qsizetype n = runEnd - j;
        beginInsertRows({}, static_cast<int>(row), static_cast<int>(row + n - 1));
        // Opens a gap of n zeros that the copy fills at once, before endInsertRows() lets a view
        // read it.
        m_rows.insert(row, n, 0);
        std::copy(next.cbegin() + j, next.cbegin() + runEnd, m_rows.begin() + row);
        endInsertRows();
        row += n;
        j = runEnd;
    }
    // One row out and one in leaves the count unchanged, and then only the row notifications are
    // sent.
    if (count() != before)
        Q_EMIT countChanged();
}

void ChapterListModel::trackerChanged(TrackerChanges what)
{
    // Other tracker changes touch nothing that a row shows, so they end here.
    const bool pages = what.testFlag(TrackerChange::uniquePagesRead);
    if (!pages && !what.testFlag(TrackerChange::chapterReadingSeconds))
        return;
    if (pages) {
        // The known completions are forgotten before refilter(), which would otherwise filter by
        // the old answers.
        std::fill(m_completed.begin(), m_completed.end(), -1);
        // A chapter read to its end leaves "Unread" and joins "Read".
        if (m_query.readFilter != ArchiveReadFilter::all)
            refilter();
    }
    // When only reading time moved, `pages` is false and refresh() reuses the page counts instead
    // of asking for them again.
    for (const qsizetype position : std::as_const(m_rows))
        refresh(position, pages);
}

QSet<QString> ChapterListModel::activeDownloadIDs() const
{
    const QStringList ids = m_services.downloads->activeDownloadsMap().keys();
    return QSet<QString>(ids.cbegin(), ids.cend());
}

void ChapterListModel::downloadsChanged()
{
    // The manager does not say which chapter moved: it is one that was or is running, or one whose
    // downloaded mark came or went. The downloads in flight are few, so this stays small.
    const QSet<QString> active = activeDownloadIDs();
    // Both sets are needed: a download that just ended is only in the old one, and one that just
    // began is only in the new one. Those in both may have a new percentage.
    QSet<QString> touched = m_activeDownloads | active;
    const QSet<QString> &downloaded = m_services.downloads->downloadedChapterIDs();
    // A mere step in progress leaves this set equal, which spares both loops over it.
    if (downloaded != m_downloaded) {
        for (const QString &id : downloaded) {
            if (!m_downloaded.contains(id))
                touched.insert(id);
        }
        for (const QString &id : std::as_const(m_downloaded)) {
            if (!downloaded.contains(id))
                touched.insert(id);
        }
        m_downloaded = downloaded;
    }
    m_activeDownloads = active;
    for (const QString &id : std::as_const(touched)) {
        // An id that the catalogue doesn't hold has no row and is passed over.
        const auto it = m_positions.constFind(id);
        if (it != m_positions.constEnd())
            refresh(*it, false);
    }
}

void ChapterListModel::offlineStatusChanged(const QStringList &ids)
{
    for (const QString &id : ids) {
        const auto it = m_positions.constFind(id);
        if (it != m_positions.constEnd())
            refresh(*it, false);
    }
}

bool ChapterListModel::isHidden(const ChapterInfo &chapter) const
{
    return m_services.spoilers && m_services.spoilers->isChapterHidden(chapter.canonicalID());
}

// Announces only the rows whose cover really changed. It compares with what data() last answered,
// so a guard change that concerns one chapter does not repaint the whole list.
void ChapterListModel::spoilersChanged()
{
    for (int row = 0; row < count(); ++row) {
        const qsizetype position = m_rows[row];
        signed char &shown = m_hiddenShown[static_cast<size_t>(position)];
        // No view has asked for this row's texts yet, so there is nothing to correct; data() asks
        // the guard itself when one does.
        if (shown < 0)
            continue;
        const signed char now = isHidden(m_chapters[position]) ? 1 : 0;
        if (now == shown)
            continue;
        shown = now;
        Q_EMIT dataChanged(index(row), index(row), coveredRoles);
    }
}

// Announces nothing itself; the row is updated when the guard's changed signal reaches
// spoilersChanged().
void ChapterListModel::reveal(const QString &chapterID)
{
    if (m_services.spoilers)
        m_services.spoilers->revealChapter(chapterID);
}

// Recomputes a row that was already asked for and announces just the roles that differ.
// `pagesChanged` says whether the page counts must be asked for again or can be taken from the
// cached state.
void ChapterListModel::refresh(qsizetype position, bool pagesChanged)
{
    std::optional<RowState> &shown = m_shown[static_cast<size_t>(position)];
    // A state that was never computed cannot be out of date; stateAt() will compute it on demand.
    if (!shown)
        return;
    const RowState now = computeState(position, pagesChanged ? nullptr : &*shown);
    if (now == *shown)
        return;
    QList<int> roles;
    if (now.read != shown->read || now.total != shown->total)
        roles += progressRoles;
    if (now.readingTime != shown->readingTime)
        roles << ReadingTimeTextRole;
    if (now.download != shown->download || now.percent != shown->percent)
        roles << DownloadStateRole << DownloadPercentRole;
    if (now.offlineStored != shown->offlineStored || now.offlineTotal != shown->offlineTotal)
        roles << OfflinePagesRole << MissingPagesRole << OfflineTextRole << FetchMissingTextRole;
    // The new state is stored before the signal, because a view may call data() from within it.
    shown = now;
    const int row = rowOfPosition(position);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), roles);
}

// Remembers the tracker's answer per position: -1 is unknown, 0 is not completed and 1 is
// completed. Filtering by read state asks this for many chapters on each keystroke, while the
// answers last until pages are read or the catalogue changes.
bool ChapterListModel::isCompleted(qsizetype position) const
{
    signed char &known = m_completed[static_cast<size_t>(position)];
    if (known < 0)
        known = m_services.tracker->isChapterCompleted(m_chapters[position]) ? 1 : 0;
    return known == 1;
}

int ChapterListModel::downloadPercent(double progress)
{
    // Fractions are cut, not rounded: 0.999 gives 99, so 100 appears only when the progress
    // reaches 1.
    return static_cast<int>(progress * 100);
}

QString ChapterListModel::offlineText(qint64 stored, qint64 total)
{
    return u"%1 of %2 pages offline"_s.arg(stored).arg(total);
}

QString ChapterListModel::fetchMissingText(qint64 missing)
{
    return u"Fetch %1 missing"_s.arg(missing);
}

void ChapterListModel::fetchMissing(const QString &chapterID)
{
    if (const auto chapter = chapterFor(chapterID); chapter && m_services.downloads)
        m_services.downloads->fetchMissing(*chapter);
}

void ChapterListModel::setDownloadPreview(const QString &chapterID, int percent)
{
    // An empty or unknown id ends up as position -1, which matches no row and so ends the preview.
    const auto it = chapterID.isEmpty() ? m_positions.constEnd()
                                        : m_positions.constFind(ChapterInfo::normalizeID(chapterID));
    const qsizetype position = it == m_positions.constEnd() ? -1 : *it;
    const qsizetype before = m_previewPosition;
    // Both members are set before the refreshes below, since computeState() reads them to decide
    // which row is the preview.
    m_previewPosition = position;
    m_previewPercent = std::clamp(percent, 0, 100);
    // The row that left the preview goes back to what the downloads say of it.
    if (before >= 0 && before != position)
        refresh(before, false);
    if (position >= 0)
        refresh(position, false);
}

// Gathers what a row shows from the tracker and the downloads. `sameProgress` is the previous
// state when the pages read are known not to have changed, and null when they have to be counted.
ChapterListModel::RowState ChapterListModel::computeState(qsizetype position,
                                                          const RowState *sameProgress) const
{
    const ChapterInfo &chapter = m_chapters[position];
    RowState state;
    // Counting a chapter's pages read is the dear part; the reading timer's ticks leave them alone.
    if (sameProgress) {
        state.read = sameProgress->read;
        state.total = sameProgress->total;
    } else {
        const ReaderTracker::Progress progress = m_services.tracker->chapterProgress(chapter);
        state.read = progress.read;
        state.total = progress.total;
    }
    const double seconds = m_services.tracker->chapterReadingSeconds().value(chapter.canonicalID(), 0);
    // Without any recorded time the text is left empty, so there is no "0s" for an unread chapter.
    if (seconds > 0)
        state.readingTime = u"\u2022 \u23F1 "_s + Archive::formatSeconds(seconds);
    const DownloadManager &downloads = *m_services.downloads;
    // The order decides which state wins: the preview covers the real one, a running download
    // comes before a finished one, and stored pages are looked at only when neither applies.
    if (position == m_previewPosition) {
        state.download = Downloading;
        state.percent = m_previewPercent;
    } else if (downloads.isDownloading(chapter)) {
        state.download = Downloading;
        state.percent = downloadPercent(downloads.downloadProgress(chapter));
    } else if (downloads.isDownloaded(chapter)) {
        state.download = Downloaded;
    } else if (const auto offline = downloads.offlineStatus(chapter)) {
        // A known count that is not partial leaves the offline fields at their defaults, and no
        // further count is requested for it.
        if (offline->partial()) {
            state.offlineStored = offline->stored;
            state.offlineTotal = offline->total;
        }
    } else {
        // Counting reads the disk, so it happens in the background, for the rows that are drawn; the
        // row is announced again when the count comes back.
        m_services.downloads->requestOfflineStatus({chapter});
    }
    return state;
}

// Computes the state on first use. That also marks the row as one to keep current, because
// refresh() skips positions without a state. The reference points into m_shown and does not
// outlive a catalogue rebuild.
const ChapterListModel::RowState &ChapterListModel::stateAt(qsizetype position) const
{
    std::optional<RowState> &shown = m_shown[static_cast<size_t>(position)];
    if (!shown)
        shown = computeState(position);
    return *shown;
}

int ChapterListModel::rowOfPosition(qsizetype position) const
{
    // The binary search holds only because m_rows is ascending. A chapter that the filter left out
    // gives -1.
    const auto it = std::lower_bound(m_rows.cbegin(), m_rows.cend(), position);
    return it != m_rows.cend() && *it == position ? static_cast<int>(it - m_rows.cbegin()) : -1;
}

ChapterInfo ChapterListModel::chapterAt(int row) const
{
    return row >= 0 && row < count() ? m_chapters[m_rows[row]] : ChapterInfo();
}

std::optional<ChapterInfo> ChapterListModel::chapterFor(const QString &id) const
{
    // The id is normalised first because the keys are canonical ids. The whole catalogue is
    // searched, so a chapter that is filtered out of the rows is found too.
    const auto it = m_positions.constFind(ChapterInfo::normalizeID(id));
    if (it == m_positions.constEnd())
        return std::nullopt;
    return m_chapters[*it];
}

int ChapterListModel::rowOf(const QString &id) const
{
    const auto it = m_positions.constFind(ChapterInfo::normalizeID(id));
    // -1 stands both for an unknown id and for a chapter that the current query leaves out.
    return it == m_positions.constEnd() ? -1 : rowOfPosition(*it);
}

int ChapterListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, which would be one of its rows, has no children.
    return parent.isValid() ? 0 : count();
}

QVariant ChapterListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const qsizetype position = m_rows[index.row()];
    const ChapterInfo &chapter = m_chapters[position];
    // These roles are answered from the chapter and the guard alone. Keeping them ahead of
    // stateAt() means that asking for a title neither counts pages nor requests an offline count.
    switch (role) {
    case HiddenRole:
    case Qt::DisplayRole:
    case DisplayLabelRole:
    case TitleRole:
    case SummaryRole: {
        const bool hidden = isHidden(chapter);
        // Notes what the view was told, so that spoilersChanged() can tell whether this row needs
        // repainting.
        m_hiddenShown[static_cast<size_t>(position)] = hidden ? 1 : 0;
        if (role == HiddenRole)
            return hidden;
        if (role == SummaryRole)
            return hidden ? SpoilerGuard::notReadYet.toString() : chapter.summary.value_or(QString());
        if (role == TitleRole)
            return hidden ? SpoilerGuard::notReadYet.toString() : chapter.cleanTitle();
        return hidden ? SpoilerGuard::coveredLabel(chapter) : chapter.displayLabel();
    }
    case ChapterIdRole:
        return chapter.canonicalID();
    case VolumeRole:
        return chapter.volume();
    case IconUrlRole:
        return chapter.resolvedIconURL().value_or(QUrl());
    case PostedTextRole:
        return chapter.posted && !chapter.posted->isEmpty() ? QString(u"Posted "_s + *chapter.posted)
                                                            : QString();
    default:
        break;
    }
    // The remaining roles share one cached state, so a delegate that reads several of them costs
    // one computation.
    const RowState &state = stateAt(position);
    switch (role) {
    case PagesReadRole:
        return state.read;
    case PagesTotalRole:
        return state.total;
    case CompletedRole:
        return state.completed();
    case BadgeKindRole:
        // Completion is tested first. Otherwise a chapter with no page read shows its page count,
        // and one in between shows its progress.
        return state.completed() ? ReadBadge : state.read < 1 ? PagesBadge : ProgressBadge;
    case BadgeTextRole:
        if (state.completed())
            return u"\u2713 Read"_s;
        // With 20 available pages and none read the badge is "20p"; with 7 of 20 read it is
        // "7/20".
        if (state.read < 1)
            return QString(QString::number(chapter.availablePages()) + u'p');
        return QString(QString::number(state.read) + u'/' + QString::number(state.total));
    case ReadingTimeTextRole:
        return state.readingTime;
    case DownloadStateRole:
        return state.download;
    case DownloadPercentRole:
        return state.percent;
    case OfflinePagesRole:
        return state.offlineStored;
    case MissingPagesRole:
        // With 12 of 20 pages stored this is 8, the number that the fetch text names as well.
        return state.offlineTotal - state.offlineStored;
    case OfflineTextRole:
        // A total above zero is set only for a partly stored chapter, so other rows get no offline
        // text.
        return state.offlineTotal > 0 ? offlineText(state.offlineStored, state.offlineTotal) : QString();
    case FetchMissingTextRole:
        return state.offlineTotal > 0 ? fetchMissingText(state.offlineTotal - state.offlineStored)
                                      : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> ChapterListModel::roleNames() const
{
    // QML delegates bind to these names, so renaming one breaks them without a compile error. This
    // map replaces the base class's, so Qt::DisplayRole has no name in QML.
    return {
        {ChapterIdRole, "chapterId"},
        {DisplayLabelRole, "displayLabel"},
        {TitleRole, "title"},
        {SummaryRole, "summary"},
        {VolumeRole, "volume"},
        {IconUrlRole, "iconUrl"},
        {PagesReadRole, "pagesRead"},
        {PagesTotalRole, "pagesTotal"},
        {CompletedRole, "completed"},
        {BadgeKindRole, "badgeKind"},
        {BadgeTextRole, "badgeText"},
        {PostedTextRole, "postedText"},
        {ReadingTimeTextRole, "readingTimeText"},
        {DownloadStateRole, "downloadState"},
        {DownloadPercentRole, "downloadPercent"},
        {OfflinePagesRole, "offlinePages"},
        {MissingPagesRole, "missingPages"},
        {OfflineTextRole, "offlineText"},
        {FetchMissingTextRole, "fetchMissingText"},
        {HiddenRole, "hidden"},
    };
}
