/*
 * Computes the reading statistics on a worker thread and publishes them as three list models and a
 * set of texts. Changes in the tracker or catalogue lead to refresh, which gathers a copied Input
 * and starts compute; when the watcher reports the end, the result goes to apply on the view
 * model's own thread. A generation counter drops results overtaken by a newer request, and one
 * pending rerun stands for however many requests came meanwhile. Preview mode swaps generated data
 * in at the input step and leaves the rest of the path as it is.
 */
#include "StatisticsViewModel.h"

#include "CoreAccess.h"
#include "catalogue/ChapterRepository.h"
#include "core/InkvaleCore.h"

#include <QLocale>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

StatisticsListModel::StatisticsListModel(const QList<QByteArray> &roles, QObject *parent)
    : QAbstractListModel(parent)
    , m_roles(roles)
{}

int StatisticsListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant StatisticsListModel::data(const QModelIndex &index, int role) const
{
    // Undoes the numbering of roleNames: Qt::UserRole + 1 is column 0. Built-in roles such as
    // Qt::DisplayRole come out negative and get an empty value.
    const int column = role - (Qt::UserRole + 1);
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || column < 0 || column >= m_roles.size())
        return {};
    // Cells are found by role name, so a key missing from the row's map gives an invalid QVariant.
    return m_rows.at(index.row()).value(QString::fromLatin1(m_roles.at(column)));
}

QHash<int, QByteArray> StatisticsListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_roles.at(i));
    return names;
}

void StatisticsListModel::setRows(const QList<QVariantMap> &rows)
{
    // With an equal row count the rows are replaced in place, which lets a view keep its
    // delegates. The maps are not compared, so the whole range is reported as changed. An empty
    // list has no index(0) to report and stays silent.
    if (rows.size() == m_rows.size()) {
        m_rows = rows;
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(count() - 1));
        return;
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
    Q_EMIT countChanged();
}

namespace {

// The C locale keeps month and day names in English on any system, in step with the English
// phrases they are joined to.
QString dayLabel(QDate date)
{
    return QLocale::c().toString(date, u"d MMM"_s);
}

QString longDayLabel(QDate date)
{
    return QLocale::c().toString(date, u"ddd d MMM yyyy"_s);
}

QString pagesText(qint64 pages)
{
    return pages == 1 ? u"1 page"_s : u"%1 pages"_s.arg(pages);
}

QString timeText(double seconds)
{
    return seconds > 0 ? ReadingStatistics::hoursAndMinutes(seconds) : u"no reading"_s;
}

QString daysText(int days)
{
    return days == 1 ? u"1 day"_s : u"%1 days"_s.arg(days);
}

} // namespace

StatisticsViewModel::Figures StatisticsViewModel::compute(const Input &in)
{
    namespace RS = ReadingStatistics;
    Figures f;

    // The last days, as bars.
    const QList<RS::Day> days = RS::lastDays(in.daySeconds, in.dayPages, in.today, dayCount);
    double totalSeconds = 0;
    qint64 totalPages = 0;
    QStringList timeParts;
    QStringList pageParts;
    for (const RS::Day &day : days) {
        f.maxDaySeconds = std::max(f.maxDaySeconds, day.seconds);
        f.maxDayPages = std::max(f.maxDayPages, double(day.pages));
        totalSeconds += day.seconds;
        totalPages += day.pages;
        const QString label = dayLabel(day.date);
        timeParts.append(label + u' ' + timeText(day.seconds));
        pageParts.append(label + u' ' + pagesText(day.pages));
        f.days.append(
            QVariantMap{{u"date"_s, RS::keyOf(day.date)},
                        {u"label"_s, label},
                        {u"seconds"_s, day.seconds},
                        {u"pages"_s, double(day.pages)},
                        {u"timeText"_s, timeText(day.seconds)},
                        {u"pagesText"_s, pagesText(day.pages)},
                        {u"tooltip"_s, QString(longDayLabel(day.date) + u": "_s + timeText(day.seconds) +
                                               u", "_s + pagesText(day.pages))}});
    }
    f.daysTotalText = u"%1 in the last %2 days, %3"_s.arg(RS::hoursAndMinutes(totalSeconds))
                          .arg(dayCount)
                          .arg(pagesText(totalPages));
    f.timeDescription = u"Reading time per day, last %1 days: "_s.arg(dayCount) + timeParts.join(u"; "_s);
    f.pagesDescription = u"Pages read per day, last %1 days: "_s.arg(dayCount) + pageParts.join(u"; "_s);

    // The calendar: whole weeks from Monday, the last one holding today.
    const QDate firstDay = RS::calendarStart(in.today, weekCount);
    int readingDays = 0;
    double yearSeconds = 0;
    QDate busiest;
    double busiestSeconds = 0;
    QMap<QDate, std::pair<int, double>> months;
    // Days after today still get a cell, so that the last week is complete, but they count as 0
    // seconds. If today is a Wednesday, four future cells follow it, Thursday to Sunday.
    for (int i = 0; i < weekCount * 7; ++i) {
        const QDate date = firstDay.addDays(i);
        const bool future = date > in.today;
        const double seconds = future ? 0 : std::max(0.0, in.daySeconds.value(RS::keyOf(date), 0));
        if (seconds > 0) {
            ++readingDays;
            yearSeconds += seconds;
            // Keyed by the first of the month, so the map runs in calendar order and the same
            // month of two years stays apart. A month met for the first time starts at 0 days and
            // 0 seconds.
            auto &month = months[QDate(date.year(), date.month(), 1)];
            ++month.first;
            month.second += seconds;
            // The strict comparison keeps the earliest of several equally long days.
            if (seconds > busiestSeconds) {
                busiestSeconds = seconds;
                busiest = date;
            }
        }
        // A month's name sits over the first column that holds its first day.
        const bool firstWeekOfMonth = date.dayOfWeek() == 1 && date.day() <= 7;
        f.calendar.append(QVariantMap{
            {u"date"_s, RS::keyOf(date)},
            {u"label"_s, QString(longDayLabel(date) + u": "_s + timeText(seconds))},
            {u"seconds"_s, seconds},
            {u"level"_s, RS::heatLevel(seconds)},
            {u"future"_s, future},
            {u"monthLabel"_s, firstWeekOfMonth ? QLocale::c().toString(date, u"MMM"_s) : QString()}});
    }
    f.runs = RS::runs(in.daySeconds, in.dayPages, in.today);
    QStringList monthParts;
    for (auto it = months.cbegin(); it != months.cend(); ++it) {
        monthParts.append(QLocale::c().toString(it.key(), u"MMMM yyyy"_s) + u": "_s + daysText(it->first) +
                          u", "_s + RS::hoursAndMinutes(it->second));
    }
    // The form of arg with several arguments fills the markers in one pass, so an inserted text is
    // not searched for markers in turn.
    f.calendarDescription =
        u"Reading calendar from %1 to %2: %3 with reading, %4 in all. Current run %5, longest run %6."_s.arg(
            longDayLabel(firstDay), longDayLabel(in.today), daysText(readingDays),
            RS::hoursAndMinutes(yearSeconds), daysText(f.runs.current), daysText(f.runs.longest));
    // No day with reading leaves the date invalid, and the sentence is dropped.
    if (busiest.isValid())
        f.calendarDescription +=
            u" Longest day: %1, %2."_s.arg(longDayLabel(busiest), RS::hoursAndMinutes(busiestSeconds));
    if (!monthParts.isEmpty())
        f.calendarDescription += u" By month: "_s + monthParts.join(u"; "_s) + u'.';

    // The chapters read longest.
    QHash<QString, const ChapterInfo *> byId;
    // The hash points into in.chapters, which must stay unmodified while it is used. Of two
    // chapters with one canonical ID the later wins.
    for (const ChapterInfo &chapter : in.chapters)
        byId.insert(chapter.canonicalID(), &chapter);
    const QList<RS::ChapterTime> top = RS::topChapters(in.chapterSeconds, topChapterCount);
    QStringList chapterParts;
    for (const RS::ChapterTime &entry : top) {
        // The hash is keyed by canonical ID, so the tracker's key is normalised before the lookup.
        // A chapter the catalogue does not know keeps its row, with a title made from its ID and
        // page 1 to open at.
        const ChapterInfo *chapter = byId.value(ChapterInfo::normalizeID(entry.chapter));
        const QString id = chapter ? chapter->canonicalID() : ChapterInfo::normalizeID(entry.chapter);
        const QString title = chapter ? chapter->displayLabel() : u"Chapter "_s + id;
        qint64 page = 1;
        if (chapter) {
            const qint64 total = chapter->availablePages();
            // Moves on to the first unread page, taking a page as read under either form of the
            // chapter's ID. With pages 1, 2 and 4 of 20 read it stops at 3. A finished chapter
            // stops at its last page, and one without pages stays at 1.
            while (page < total && (in.pagesRead.contains(id + u'-' + QString::number(page)) ||
                                    in.pagesRead.contains(chapter->id + u'-' + QString::number(page))))
                ++page;
        }
        const QString time = RS::hoursAndMinutes(entry.seconds);
        chapterParts.append(title + u", "_s + time);
        // The fraction is measured against the first entry: with 7200 s there, a chapter of 1800 s
        // gets 0.25. Inside this loop top has at least one entry, so first() is valid.
        f.chapters.append(QVariantMap{{u"chapter"_s, id},
                                      {u"title"_s, title},
                                      {u"seconds"_s, entry.seconds},
                                      {u"fraction"_s, entry.seconds / top.first().seconds},
                                      {u"timeText"_s, time},
                                      {u"page"_s, double(page)}});
    }
    f.chaptersDescription = chapterParts.isEmpty()
                                ? u"No reading time recorded for any chapter yet."_s
                                : u"Chapters by reading time: "_s + chapterParts.join(u"; "_s);

    // Time to catch up.
    f.pace = RS::pace(in.daySeconds, in.dayPages, in.today);
    f.unreadPages = RS::unreadPages(in.chapters, in.pagesRead);
    f.catchUpSeconds = RS::catchUpSeconds(f.pace, f.unreadPages);
    // Tests whether there is an estimate, not its size, so an estimate of 0 seconds still takes
    // this branch.
    if (f.catchUpSeconds) {
        f.catchUpText = RS::hoursAndMinutes(*f.catchUpSeconds);
        f.paceText = u"%1 unread at your pace of %2 s a page (median of %3 timed in the last %4 days)"_s
                         .arg(pagesText(f.unreadPages))
                         .arg(std::lround(f.pace.secondsPerPage))
                         .arg(pagesText(f.pace.timedPages))
                         .arg(RS::paceWindowDays);
    } else {
        f.paceText = u"Shown once %1 pages have been timed; %2 so far."_s.arg(RS::minimumTimedPages)
                         .arg(f.pace.timedPages);
    }
    return f;
}

StatisticsViewModel::Input StatisticsViewModel::previewInput(QDate today, const QList<ChapterInfo> &chapters)
{
    Input in;
    in.today = today;
    in.chapters = chapters;
    // The fixed seed gives the same sample for the same day and catalogue. The draws form one
    // sequence, so adding, dropping or reordering one changes the values after it.
    QRandomGenerator random(20240611);
    const auto between = [&random](double low, double high) { return low + random.bounded(high - low); };
    // Weekends are read longer; a few breaks of several days make the runs worth looking at.
    int pause = 0;
    // Covers 365 days, from 364 days ago up to and including today.
    for (int i = 364; i >= 0; --i) {
        const QDate date = today.addDays(-i);
        if (pause > 0) {
            --pause;
            continue;
        }
        // About 6 in 100 of the days that get this far start a break. This day is skipped and 2 to
        // 5 more follow, the upper bound being exclusive, so one break takes 3 to 6 days.
        if (random.bounded(100) < 6) {
            pause = static_cast<int>(random.bounded(2, 6));
            continue;
        }
        const bool weekend = date.dayOfWeek() >= 6;
        const double minutes = weekend ? between(20.0, 95.0) : between(3.0, 45.0);
        const double secondsPerPage = between(28.0, 55.0);
        const QString key = ReadingStatistics::keyOf(date);
        in.daySeconds.insert(key, minutes * 60);
        // Pages follow from the time: 30 minutes at 40 s a page make 1800 / 40 = 45 pages.
        in.dayPages.insert(key, std::max<qint64>(1, std::llround(minutes * 60 / secondsPerPage)));
    }
    // The first two thirds of the catalogue read, the longer chapters taking longer.
    const qsizetype readChapters = chapters.size() * 2 / 3;
    QList<QString> pagesRead;
    for (qsizetype c = 0; c < chapters.size(); ++c) {
        const ChapterInfo &chapter = chapters.at(c);
        const qint64 total = chapter.availablePages();
        // With 10 chapters readChapters is 20 / 3 = 6, so indexes 0 to 5 are read whole, index 6
        // to the half and the rest not at all.
        const qint64 read = c < readChapters ? total : c == readChapters ? total / 2 : 0;
        for (qint64 p = 1; p <= read; ++p)
            pagesRead.append(chapter.canonicalID() + u'-' + QString::number(p));
        // A chapter with no page read gets no time either; that includes a half-read chapter of a
        // single page, as 1 / 2 is 0.
        if (read > 0)
            in.chapterSeconds.insert(chapter.canonicalID(), double(read) * between(20.0, 90.0));
    }
    in.pagesRead = PageIdSet::fromList(std::move(pagesRead));
    return in;
}

namespace {
// These names are also the keys of the maps compute builds, so both places have to change
// together. Their order fixes the role numbers.
const QList<QByteArray> dayRoles{"date", "label", "seconds", "pages", "timeText", "pagesText", "tooltip"};
const QList<QByteArray> calendarRoles{"date", "label", "seconds", "level", "future", "monthLabel"};
const QList<QByteArray> chapterRoles{"chapter", "title", "seconds", "fraction", "timeText", "page"};
} // namespace

StatisticsViewModel::StatisticsViewModel(QObject *parent)
    : QObject(parent)
    , m_days(dayRoles)
    , m_calendar(calendarRoles)
    , m_chapters(chapterRoles)
{
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(1000);
    connect(&m_coalesce, &QTimer::timeout, this, &StatisticsViewModel::refresh);
    connect(&m_watcher, &QFutureWatcher<Figures>::finished, this, [this] {
        // A refresh during the run raises m_generation, so the stale result is dropped. If run 3
        // is under way and two requests arrive, the generation is 5, result 3 is discarded and the
        // rerun becomes 6. m_running must be cleared before that refresh, which would otherwise
        // only set m_again once more.
        if (m_running == m_generation)
            apply(m_watcher.result());
        m_running = -1;
        if (m_again) {
            m_again = false;
            refresh();
        }
    });
}

StatisticsViewModel::StatisticsViewModel(ReaderTracker &tracker, const ChapterRepository &catalogue,
                                         QObject *parent)
    : StatisticsViewModel(parent)
{
    attach(tracker, catalogue);
}

StatisticsViewModel::~StatisticsViewModel()
{
    // The computation holds only its own copy; waiting keeps the watcher from outliving its result.
    m_watcher.waitForFinished();
}

void StatisticsViewModel::classBegin()
{
    // Attached by the other constructor already; a second attach would double the connections.
    if (m_tracker)
        return;
    InkvaleCore &core = CoreAccess::of(this);
    attach(core.tracker(), core.catalogue());
}

void StatisticsViewModel::attach(ReaderTracker &tracker, const ChapterRepository &catalogue)
{
    m_tracker = &tracker;
    m_catalogue = &catalogue;
    connect(m_tracker, &ReaderTracker::changed, this, [this](TrackerChanges what) {
        if (m_preview)
            return;
        if (what & (TrackerChange::dailyReadingSeconds | TrackerChange::dailyPagesRead |
                    TrackerChange::chapterReadingSeconds | TrackerChange::uniquePagesRead)) {
            // A running timer is not restarted, since changes arriving faster than its interval
            // would then put the refresh off without end. Steady changes give about one refresh a
            // second.
            if (!m_coalesce.isActive())
                m_coalesce.start();
        }
    });
    // These two refresh without the timer's delay, and in preview as well, because the sample is
    // built from the tracker's day and the catalogue.
    connect(m_tracker, &ReaderTracker::dayStartHourChanged, this, &StatisticsViewModel::refresh);
    connect(m_catalogue, &ChapterRepository::chaptersChanged, this, &StatisticsViewModel::refresh);
    refresh();
}

void StatisticsViewModel::setPreview(bool preview)
{
    if (preview == m_preview)
        return;
    m_preview = preview;
    Q_EMIT previewChanged();
    // Before a tracker is attached only the flag is kept; the refresh that ends attach picks it
    // up.
    if (m_tracker)
        refresh();
}

StatisticsViewModel::Input StatisticsViewModel::input() const
{
    const QDate today = m_tracker->day();
    if (m_preview)
        return previewInput(today, m_catalogue->chapters());
    const TrackerState &state = m_tracker->state();
    // The values are matched to the fields of Input by position, so their order must follow its
    // declaration.
    return {state.dailyReadingSeconds, state.dailyPagesRead,    state.chapterReadingSeconds,
            state.uniquePagesRead,     m_catalogue->chapters(), today};
}

void StatisticsViewModel::refresh()
{
    if (!m_tracker)
        return;
    // This run covers whatever the timer was waiting to report, so the pending timeout is
    // cancelled.
    m_coalesce.stop();
    ++m_generation;
    // One computation runs at a time; the finished handler starts the rerun, which gathers its
    // input afresh.
    if (m_running >= 0) {
        m_again = true;
        return;
    }
    m_running = m_generation;
    // input() is evaluated here, on the calling thread, so the worker does not reach into the
    // tracker or the catalogue.
    m_watcher.setFuture(QtConcurrent::run(&StatisticsViewModel::compute, input()));
}

void StatisticsViewModel::apply(const Figures &figures)
{
    // Figures and models are all replaced before figuresChanged, so a handler of that signal finds
    // texts and rows of one computation.
    m_figures = figures;
    m_days.setRows(figures.days);
    m_calendar.setRows(figures.calendar);
    m_chapters.setRows(figures.chapters);
    m_ready = true;
    Q_EMIT figuresChanged();
}

void StatisticsViewModel::openChapter(int row)
{
    const QVariantMap chapter = m_chapters.get(row);
    if (chapter.isEmpty())
        return;
    // The page is the one compute chose: the first unread one, or the last of a finished chapter.
    Q_EMIT openReader(chapter.value(u"chapter"_s).toString(), chapter.value(u"page"_s).toDouble());
}
