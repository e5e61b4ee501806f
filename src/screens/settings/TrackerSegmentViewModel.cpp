/*
 * Turns the state of the tracker, the timer and the catalogue into the texts, numbers and colours
 * a settings view binds to, and carries the copy, import and open actions back. The path starts in
 * attach, run by the injecting constructor or by classBegin; the live getters dereference the
 * pointers it sets, so they may be read only after it. Change signals then renew the cached count
 * of completed chapters and the ranked chapter list, while the remaining tracker and timer figures
 * are fetched on each read. The list model compares old and new rows to choose between a reset and
 * row updates.
 */
#include "TrackerSegmentViewModel.h"

#include "CoreAccess.h"
#include "catalogue/ChapterRepository.h"
#include "core/InkvaleCore.h"
#include "model/Config.h"
#include "theme/VOSTheme.h"
#include "tracker/Duration.h"
#include "tracker/ReaderTracker.h"
#include "tracker/ReadingTimerManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

TrackerChapterTimesModel::TrackerChapterTimesModel(QObject *parent)
    : QAbstractListModel(parent)
{}

QList<TrackerChapterTimesModel::Entry> TrackerChapterTimesModel::longest(const QMap<QString, double> &seconds,
                                                                         const ChapterRepository &catalogue)
{
    QList<Entry> entries;
    for (auto it = seconds.cbegin(); it != seconds.cend(); ++it) {
        if (it.value() > 0)
            entries.append({it.key(), QString(), it.value()});
    }
    // Stable, over the map's key order: equal times keep one order from tick to tick.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.seconds > b.seconds; });
    // Cutting before the titles are looked up keeps the catalogue lookups to ten at most. With 12
    // chapters above zero the two shortest go; with 3 the list is left alone, since resizing it
    // regardless would pad it with empty entries.
    if (entries.size() > limit)
        entries.resize(limit);
    for (Entry &entry : entries) {
        // A chapter newer than the catalogue the app shipped with still gets a row it can open.
        const std::optional<ChapterInfo> chapter = catalogue.chapterFor(entry.key);
        entry.title = chapter ? chapter->displayLabel() : u"Chapter "_s + entry.key;
    }
    return entries;
}

int TrackerChapterTimesModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, which would ask for the children of a row, gets 0.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant TrackerChapterTimesModel::data(const QModelIndex &index, int role) const
{
    // Rejects an index of another model, one past the last row and one with a parent, so at()
    // below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Entry &entry = m_entries.at(index.row());
    switch (role) {
    case ChapterKeyRole:
        return entry.key;
    case TitleRole:
    case Qt::DisplayRole:
        return entry.title;
    case DurationTextRole:
        return QString(formatDuration(entry.seconds) + u" spent reading"_s);
    case SecondsRole:
        return entry.seconds;
    default:
        return {};
    }
}

QHash<int, QByteArray> TrackerChapterTimesModel::roleNames() const
{
    // These replace the default names, so delegates see four roles and no "display", although data
    // answers Qt::DisplayRole as well.
    return {
        {ChapterKeyRole, "chapterKey"},
        {TitleRole, "title"},
        {DurationTextRole, "durationText"},
        {SecondsRole, "seconds"},
    };
}

void TrackerChapterTimesModel::setEntries(QList<Entry> entries)
{
    // Entries compare by key, title and seconds, so an update that altered nothing emits no
    // signal.
    if (entries == m_entries)
        return;
    // Only the keys and their order decide between a reset and an update in place. A 50, B 40
    // becoming A 50, B 45 keeps the rows; B reaching 51 swaps the keys and resets. The size test
    // has to come first, because std::equal reads as many elements from m_entries as entries
    // holds.
    const bool sameRows = entries.size() == m_entries.size() &&
                          std::equal(entries.cbegin(), entries.cend(), m_entries.cbegin(),
                                     [](const Entry &a, const Entry &b) { return a.key == b.key; });
    if (!sameRows) {
        // Worked out before the move, since the old size is gone afterwards. Ten rows giving way
        // to ten others reset the model without countChanged.
        const bool countMoves = entries.size() != m_entries.size();
        beginResetModel();
        m_entries = std::move(entries);
        endResetModel();
        if (countMoves)
            Q_EMIT countChanged();
        return;
    }
    // The usual case while reading: one chapter's time grew and it kept its place.
    for (qsizetype row = 0; row < entries.size(); ++row) {
        if (entries.at(row) == m_entries.at(row))
            continue;
        // Stored before the signal, because a view handling dataChanged reads the new value back
        // through data. No roles are named, so a changed title is covered as well as a changed
        // time.
        m_entries[row] = entries.at(row);
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
    }
}

TrackerSegmentViewModel::TrackerSegmentViewModel(QObject *parent)
    : QObject(parent)
{}

TrackerSegmentViewModel::TrackerSegmentViewModel(ReaderTracker &tracker, ReadingTimerManager &timer,
                                                 const ChapterRepository &catalogue, QObject *parent)
    : QObject(parent)
{
    attach(tracker, timer, catalogue);
}

void TrackerSegmentViewModel::classBegin()
{
    // The injecting constructor has attached already; attaching again would connect a second set
    // of signals and swap its sources for the core's.
    if (m_tracker)
        return;
    InkvaleCore &core = CoreAccess::of(this);
    attach(core.tracker(), core.timer(), core.catalogue());
}

void TrackerSegmentViewModel::attach(ReaderTracker &tracker, ReadingTimerManager &timer,
                                     const ChapterRepository &catalogue)
{
    m_tracker = &tracker;
    m_timer = &timer;
    m_catalogue = &catalogue;
    // Both initial values need the pointers set above. They are filled without a signal, so a
    // binding made later finds them ready.
    m_chaptersRead = countChaptersRead();
    m_chapterTimes.setEntries(
        TrackerChapterTimesModel::longest(m_tracker->chapterReadingSeconds(), *m_catalogue));
    // The count is renewed before statsChanged, since chaptersRead returns the cached number and
    // bindings read it on that signal. Counting walks the whole catalogue, so a tick that only
    // adds reading time skips it.
    connect(m_tracker, &ReaderTracker::changed, this, [this](TrackerChanges what) {
        if (what.testFlag(TrackerChange::uniquePagesRead))
            m_chaptersRead = countChaptersRead();
        Q_EMIT statsChanged();
        if (what.testFlag(TrackerChange::chapterReadingSeconds))
            refreshChapterTimes();
    });
    connect(m_timer, &ReadingTimerManager::sessionSecondsChanged, this,
            &TrackerSegmentViewModel::sessionChanged);
    // A new catalogue can alter the completed count and the titles alike. A row shown as "Chapter
    // 12" takes its proper label here; its key is unchanged, so this alone does not reset the
    // list.
    connect(m_catalogue, &ChapterRepository::chaptersChanged, this, [this] {
        m_chaptersRead = countChaptersRead();
        Q_EMIT statsChanged();
        refreshChapterTimes();
    });
}

int TrackerSegmentViewModel::countChaptersRead() const
{
    const QList<ChapterInfo> &chapters = m_catalogue->chapters();
    return int(std::count_if(chapters.cbegin(), chapters.cend(), [this](const ChapterInfo &chapter) {
        return m_tracker->isChapterCompleted(chapter);
    }));
}

void TrackerSegmentViewModel::refreshChapterTimes()
{
    m_chapterTimes.setEntries(
        TrackerChapterTimesModel::longest(m_tracker->chapterReadingSeconds(), *m_catalogue));
}

QString TrackerSegmentViewModel::totalReadingText() const
{
    return formatDuration(m_tracker->totalReadingSeconds());
}

QString TrackerSegmentViewModel::sessionText() const
{
    return formatDuration(m_timer->sessionSeconds());
}

int TrackerSegmentViewModel::uniquePages() const
{
    return m_tracker->uniquePagesReadCount();
}

qint64 TrackerSegmentViewModel::streak() const
{
    return m_tracker->vosConsecutivePages();
}

qint64 TrackerSegmentViewModel::bestStreak() const
{
    return m_tracker->bestConsecutivePages();
}

QColor TrackerSegmentViewModel::streakColorFor(qint64 streak)
{
    return streak >= 11 ? VOSTheme::goldStreak() : VOSTheme::purple();
}

QString TrackerSegmentViewModel::cookieLastPageViewed() const
{
    return m_tracker->vosLastPageViewed();
}

QString TrackerSegmentViewModel::cookiePagesRead() const
{
    return QString::number(m_tracker->vosPagesRead());
}

QString TrackerSegmentViewModel::cookieConsecutivePages() const
{
    // The same counter that streak returns, as text without digit grouping: 12345 stays "12345".
    return QString::number(m_tracker->vosConsecutivePages());
}

QString TrackerSegmentViewModel::cookieRetina() const
{
    return m_tracker->httpIsRetina() ? u"true"_s : u"false"_s;
}

QString TrackerSegmentViewModel::syncCaption()
{
    // The cookies mirror the site the app reads from, so the host follows the configured site.
    return u"Telemetry synchronized with "_s + QUrl(Config::siteBase()).host() + u':';
}

void TrackerSegmentViewModel::setImportInput(const QString &text)
{
    // Ignoring equal text ends the loop of a two-way binding, where the field writes, the signal
    // updates the field and the field writes again.
    if (text == m_importInput)
        return;
    m_importInput = text;
    Q_EMIT importInputChanged();
}

void TrackerSegmentViewModel::setMarkPriorRead(bool mark)
{
    if (mark == m_markPriorRead)
        return;
    m_markPriorRead = mark;
    Q_EMIT markPriorReadChanged();
}

QColor TrackerSegmentViewModel::importMessageColor() const
{
    // The red the archive uses for its destructive control.
    return m_importSuccess ? VOSTheme::green() : QColor(0xE5, 0x48, 0x4D);
}

void TrackerSegmentViewModel::setShowCopiedAlert(bool show)
{
    if (show == m_showCopiedAlert)
        return;
    m_showCopiedAlert = show;
    Q_EMIT showCopiedAlertChanged();
}

void TrackerSegmentViewModel::copyCookies()
{
    QGuiApplication::clipboard()->setText(m_tracker->exportCookieString());
    // While the alert is still up this emits nothing, so the flag has to be set back to false
    // before another copy can announce itself.
    setShowCopiedAlert(true);
}

void TrackerSegmentViewModel::importCookies()
{
    const Result<QString, ImportError> result =
        m_tracker->importStateString(m_importInput, m_markPriorRead, m_catalogue->chapters());
    if (result.ok()) {
        m_importSuccess = true;
        m_importMessage = result.value();
        // Cleared through the setter, so that a field bound to importInput hears of it.
        setImportInput(QString());
    } else {
        // The text stays so that a typo can be corrected rather than pasted again.
        m_importSuccess = false;
        m_importMessage = result.error().description;
    }
    // Message, flag and colour share this signal, so it goes out once both fields are settled. It
    // is emitted even if the outcome equals the last one.
    Q_EMIT importResultChanged();
}

void TrackerSegmentViewModel::openChapterTime(int row)
{
    const QList<TrackerChapterTimesModel::Entry> &entries = m_chapterTimes.entries();
    // The row comes from the view, so one outside the current list, -1 included, does nothing.
    if (row < 0 || row >= entries.size())
        return;
    Q_EMIT openReader(entries.at(row).key, 1);
}
