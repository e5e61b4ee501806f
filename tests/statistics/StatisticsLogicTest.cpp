/*
 * Checks the reading statistics: which day a moment belongs to, runs of reading days, counted
 * reading time, pace, unread pages and the figures the screen draws. Table rows go straight into
 * the ReadingStatistics functions as moments or as maps keyed by ISO day. The tracker and timer
 * tests work through TrackerFixture, whose `now` is a clock moved by hand, and making its tracker
 * a second time stands for the next run. The last test passes one set of maps through
 * StatisticsViewModel::compute, where those calculations meet.
 */
#include "TrackerFixture.h"

#include "StatisticsViewModel.h"
#include "tracker/ReadingTimerManager.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;
namespace RS = ReadingStatistics;

namespace {

// A named zone keeps the expected days the same on a machine set to another one.
const QTimeZone berlin("Europe/Berlin");

QDate day(const char *text)
{
    return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// As the catalogue decodes it: the id kept as stored ("12dot5"), which the constructor would normalise.
ChapterInfo chapter(const QString &id, qint64 pages, std::optional<qint64> published = {})
{
    ChapterInfo info(id, u"Title "_s + id, pages, {}, published);
    info.id = id;
    return info;
}

} // namespace

class StatisticsLogicTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Without time zone data the zone would be invalid. A failure here stops the run before rows
    // fail for a reason that has nothing to do with their subject.
    void initTestCase() { QVERIFY(berlin.isValid()); }

    // The moment is given in UTC so the rows pin down the instant, not a wall-clock reading.
    void dayOfAMoment_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<int>("dayStart");
        QTest::addColumn<QDate>("expected");
        const auto utc = [](const char *text) {
            return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
        };
        // Berlin is an hour ahead of UTC in winter, so 23:30 UTC on the 13th is already 00:30 on
        // the 14th.
        QTest::addRow("midnight start, 00:30") << utc("2026-03-13T23:30:00Z") << 0 << day("2026-03-14");
        QTest::addRow("start 4:00, 01:30 files under the day before")
            << utc("2026-03-14T00:30:00Z") << 4 << day("2026-03-13");
        QTest::addRow("start 4:00, 03:59") << utc("2026-03-14T02:59:00Z") << 4 << day("2026-03-13");
        QTest::addRow("start 4:00, 04:00 opens the day")
            << utc("2026-03-14T03:00:00Z") << 4 << day("2026-03-14");
        // 01:00 UTC is 02:00 in Berlin, before the start, so 1 March steps back to 28 February,
        // 2026 not being a leap year.
        QTest::addRow("start 4:00 across a month end")
            << utc("2026-03-01T01:00:00Z") << 4 << day("2026-02-28");
        // 03:30 CEST on the night the clocks go forward: four hours of real time earlier is still 28 March
        // 22:30 UTC, but 04:30 CEST is past the start on the wall clock.
        QTest::addRow("start 4:00, 03:30 summer time")
            << utc("2026-03-29T01:30:00Z") << 4 << day("2026-03-28");
        // 02:30 UTC is 04:30 CEST but only three and a half hours after midnight. Taking four real
        // hours off would give 23:30 on the 28th, so the hour must be compared on the wall clock.
        QTest::addRow("start 4:00, 04:30 summer time")
            << utc("2026-03-29T02:30:00Z") << 4 << day("2026-03-29");
        // The night the clocks go back has an hour more: 04:00 CET comes five hours after midnight.
        QTest::addRow("start 4:00, 03:30 winter time")
            << utc("2026-10-25T02:30:00Z") << 4 << day("2026-10-24");
        // The row before is four and a half real hours past midnight and still belongs to the
        // 24th, as its clock shows 03:30. This one shows 04:00 exactly, and the start hour itself
        // belongs to the new day.
        QTest::addRow("start 4:00, 04:00 winter time")
            << utc("2026-10-25T03:00:00Z") << 4 << day("2026-10-25");
        // Summer time is two hours ahead of UTC: 03:59 becomes 05:59, a minute short of the start,
        // and the day before lies in June.
        QTest::addRow("start 6:00, 05:59") << utc("2026-07-01T03:59:00Z") << 6 << day("2026-06-30");
    }
    void dayOfAMoment()
    {
        QFETCH(QDateTime, moment);
        QFETCH(int, dayStart);
        QFETCH(QDate, expected);
        QCOMPARE(RS::dayOf(moment, dayStart, berlin), expected);
    }

    // The tracker files visits and reading time under the day the setting says, keeps the stored key
    // form, and reads the setting back in the next run.
    void trackerFilesUnderTheDayStart()
    {
        TrackerFixture fixture;
        // Given in local time, so that 01:30 lies before a start at 4:00 in whatever zone the test
        // runs.
        fixture.now = QDateTime(QDate(2026, 3, 14), QTime(1, 30), Qt::LocalTime);
        ReaderTracker &tracker = fixture.make(
            [](UserDefaults &defaults) { defaults.setInteger(QString(RS::dayStartHourKey), 4); });
        // The hour was put in the settings and not set on the tracker, so this shows that a stored
        // value is picked up.
        QCOMPARE(tracker.dayStartHour(), 4);
        tracker.recordPageVisit(PageKey(u"3"_s, 1), QString());
        tracker.addReadingTime(60, u"3"_s);
        QCOMPARE(tracker.dailyPagesRead().value(u"2026-03-13"_s), 1);
        QCOMPARE(tracker.dailyReadingSeconds().value(u"2026-03-13"_s), 60.0);

        // 04:30 is past a start at 4:00 but before one at 5:00, so the day now depends on which
        // setting holds.
        fixture.now = QDateTime(QDate(2026, 3, 14), QTime(4, 30), Qt::LocalTime);
        tracker.setDayStartHour(0);
        // The last value must win at once: a start at 0 would file the next 30 s under the 14th,
        // while 5 adds them to the 60 s of the 13th and gives 90.
        tracker.setDayStartHour(5);
        tracker.addReadingTime(30, u"3"_s);
        QCOMPARE(tracker.dailyReadingSeconds().value(u"2026-03-13"_s), 90.0);

        // An empty change still re-reads the settings file, as a fresh process would.
        ReaderTracker &again = fixture.make([](UserDefaults &) {});
        QCOMPARE(again.dayStartHour(), 5);
        QCOMPARE(again.dailyReadingSeconds().value(u"2026-03-13"_s), 90.0);
        // Nothing was filed under the 14th by any of the settings tried above.
        QVERIFY(!again.dailyReadingSeconds().contains(u"2026-03-14"_s));
    }

    void runsOfReadingDays_data()
    {
        // "timed" lists the days given reading time and "paged" the days given pages; a day in
        // either list is a reading day.
        QTest::addColumn<QStringList>("timed");
        QTest::addColumn<QStringList>("paged");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("longest");
        QTest::addRow("across a month end")
            << QStringList{u"2026-01-30"_s, u"2026-01-31"_s, u"2026-02-01"_s, u"2026-02-02"_s}
            << QStringList{} << day("2026-02-02") << 4 << 4;
        QTest::addRow("across a leap day") << QStringList{u"2028-02-28"_s, u"2028-02-29"_s, u"2028-03-01"_s}
                                           << QStringList{} << day("2028-03-01") << 3 << 3;
        // A run may end yesterday: the 12th and 13th still count as 2 on the 14th, since today can
        // yet be read.
        QTest::addRow("not yet read today keeps yesterday's run")
            << QStringList{u"2026-03-12"_s, u"2026-03-13"_s} << QStringList{} << day("2026-03-14") << 2 << 2;
        // The 13th passed with nothing read, so the current run is 0, while the longest keeps its
        // 2.
        QTest::addRow("a whole day without reading ends it")
            << QStringList{u"2026-03-11"_s, u"2026-03-12"_s} << QStringList{} << day("2026-03-14") << 0 << 2;
        // The 12th has only time and the next two days only pages, so the run of 3 needs both maps
        // joined.
        QTest::addRow("pages alone make a reading day")
            << QStringList{u"2026-03-12"_s} << QStringList{u"2026-03-13"_s, u"2026-03-14"_s}
            << day("2026-03-14") << 3 << 3;
        // Four days in a row across the new year beat today's single day.
        QTest::addRow("the longest run lies in the past")
            << QStringList{u"2025-12-30"_s, u"2025-12-31"_s, u"2026-01-01"_s, u"2026-01-02"_s,
                           u"2026-03-14"_s}
            << QStringList{} << day("2026-03-14") << 1 << 4;
        QTest::addRow("nothing read") << QStringList{} << QStringList{} << day("2026-03-14") << 0 << 0;
    }
    void runsOfReadingDays()
    {
        QFETCH(QStringList, timed);
        QFETCH(QStringList, paged);
        QFETCH(QDate, today);
        QMap<QString, double> seconds;
        QMap<QString, qint64> pages;
        for (const QString &key : timed)
            seconds.insert(key, 120);
        for (const QString &key : paged)
            pages.insert(key, 3);
        // A day listed with zero is not a reading day.
        seconds.insert(today.addDays(-400).toString(Qt::ISODate), 0);
        // In the "nothing read" row the zero entry is the only key, so counting keys without
        // looking at their values would give a longest run of 1.
        const RS::Runs runs = RS::runs(seconds, pages, today);
        QTEST(runs.current, "current");
        QTEST(runs.longest, "longest");
    }

    // An evening of reading each day across both clock changes, filed in Berlin: one key per day,
    // none skipped or doubled, so the run is unbroken.
    void runsAcrossClockChanges_data()
    {
        // Seven days from each date take in the change: 29 March in spring, 25 October in autumn.
        QTest::addColumn<QDate>("first");
        QTest::addRow("spring") << day("2026-03-26");
        QTest::addRow("autumn") << day("2026-10-22");
    }
    void runsAcrossClockChanges()
    {
        QFETCH(QDate, first);
        QMap<QString, double> seconds;
        // Half an hour before midnight, a shift of one hour is enough to land on the wrong date.
        QDateTime moment(first, QTime(23, 30), berlin);
        QDate last;
        for (int i = 0; i < 7; ++i) {
            last = RS::dayOf(moment, 0, berlin);
            // Two evenings filed under the same day would share one key and leave fewer than seven
            // entries.
            seconds[RS::keyOf(last)] += 600;
            // addDays keeps the clock at 23:30. Adding 24 real hours to 28 March 23:30 would give
            // 30 March 00:30 and skip the 29th.
            moment = moment.addDays(1);
        }
        QCOMPARE(seconds.size(), 7);
        const RS::Runs runs = RS::runs(seconds, {}, last);
        QCOMPARE(runs.current, 7);
        QCOMPARE(runs.longest, 7);
    }

    // The timer driven second by second over 20 minutes of a page open.
    void honestTiming_data()
    {
        // Times are seconds since the page was opened. An inputEvery of 0 means no input at all,
        // -1 means the event never comes, and each "to" is the first second back.
        QTest::addColumn<bool>("honest");
        QTest::addColumn<int>("inputEvery");
        QTest::addColumn<int>("hiddenFrom");
        QTest::addColumn<int>("hiddenTo");
        QTest::addColumn<int>("unfocusedFrom");
        QTest::addColumn<int>("unfocusedTo");
        QTest::addColumn<double>("counted");
        QTest::addRow("left open without input counts the limit")
            << true << 0 << -1 << -1 << -1 << -1 << 300.0;
        QTest::addRow("input each minute counts it all") << true << 60 << -1 << -1 << -1 << -1 << 1200.0;
        // The first 300 s count, then nothing until the input at 600 s opens another 300 s. The
        // input at 1200 s comes too late to add any.
        QTest::addRow("input at 10 minutes counts two limits")
            << true << 600 << -1 << -1 << -1 << -1 << 600.0;
        QTest::addRow("switched off counts it all") << false << 0 << -1 << -1 << -1 << -1 << 1200.0;
        // Being minimised has no grace: 1200 less the whole 200 s.
        QTest::addRow("minimised for 200 s") << true << 10 << 100 << 300 << -1 << -1 << 1000.0;
        // Losing focus allows 30 s before the count stops: 1200 - 200 + 30 = 1030.
        QTest::addRow("unfocused for 200 s counts the first 30")
            << true << 10 << -1 << -1 << 100 << 300 << 1030.0;
        // 1201 lies past the last step, so focus never returns: 100 s before it is lost plus the
        // 30 s allowed.
        QTest::addRow("unfocused to the end") << true << 10 << -1 << -1 << 100 << 1201 << 130.0;
        QTest::addRow("unfocused for 20 s counts it all") << true << 10 << -1 << -1 << 100 << 120 << 1200.0;
    }
    void honestTiming()
    {
        QFETCH(bool, honest);
        QFETCH(int, inputEvery);
        QFETCH(int, hiddenFrom);
        QFETCH(int, hiddenTo);
        QFETCH(int, unfocusedFrom);
        QFETCH(int, unfocusedTo);
        TrackerFixture fixture;
        // The timer asks the fixture for the time, so 20 minutes pass as fast as the loop runs.
        ReadingTimerManager timer(fixture.make(), [&fixture] { return fixture.now; });
        QCOMPARE(timer.honestTiming(), true);
        // The expected counts in the table rest on this default of 300 s.
        QCOMPARE(timer.idleLimitSeconds(), 300);
        timer.setHonestTiming(honest);
        timer.startReading(u"5"_s);
        for (int t = 1; t <= 1200; ++t) {
            // The order within a second matters: the clock moves first, then window changes and
            // input are reported, and the tick comes last so that it sees them all.
            fixture.now = fixture.now.addSecs(1);
            if (t == hiddenFrom)
                timer.setWindowShown(false);
            if (t == hiddenTo)
                timer.setWindowShown(true);
            if (t == unfocusedFrom)
                timer.setWindowFocused(false);
            if (t == unfocusedTo)
                timer.setWindowFocused(true);
            // Nobody gives input to a window they have left. With -1 at both ends a range is
            // empty, since no t is both at least -1 and below it.
            const bool away = (t >= hiddenFrom && t < hiddenTo) || (t >= unfocusedFrom && t < unfocusedTo);
            // Testing inputEvery first also keeps the remainder from dividing by zero.
            if (inputEvery > 0 && t % inputEvery == 0 && !away)
                timer.noteInput();
            timer.tick();
        }
        timer.pauseReading();
        // The tracker's total, the timer's session and the chapter's own entry are kept apart and
        // must agree, as one chapter is all that was read.
        QTEST(fixture.tracker->totalReadingSeconds(), "counted");
        QTEST(timer.sessionSeconds(), "counted");
        QTEST(fixture.tracker->chapterReadingSeconds().value(u"5"_s), "counted");
    }

    // The settings live in the tracker's settings file and come back in the next run.
    void timerSettingsAreKept()
    {
        TrackerFixture fixture;
        {
            // This timer ends with the block, before the fixture makes its tracker again.
            ReadingTimerManager timer(fixture.make(), [&fixture] { return fixture.now; });
            timer.setHonestTiming(false);
            timer.setIdleLimitSeconds(120);
            timer.setIdleLimitSeconds(5); // below a minute: a minute
        }
        ReadingTimerManager timer(fixture.make([](UserDefaults &) {}), [&fixture] { return fixture.now; });
        QCOMPARE(timer.honestTiming(), false);
        // The 5 was raised to 60 and replaced the earlier 120; had it been refused, 120 would have
        // come back.
        QCOMPARE(timer.idleLimitSeconds(), 60);
    }

    void paceAndCatchUp_data()
    {
        QTest::addColumn<QList<QList<double>>>("days"); // {days before today, seconds, pages}
        QTest::addColumn<double>("secondsPerPage");
        QTest::addColumn<qint64>("timedPages");
        QTest::addColumn<double>("catchUp"); // for 120 unread pages; -1 when hidden
        // One page short of the 20 that an estimate needs. The pace itself is still worked out,
        // 950 / 19 = 50 s, and only the catch-up time is withheld.
        QTest::addRow("19 timed pages: hidden")
            << QList<QList<double>>{{0, 950, 19}} << 50.0 << qint64(19) << -1.0;
        // 1000 / 20 = 50 s a page, and 120 unread pages at that pace take 6000 s.
        QTest::addRow("20 timed pages: shown")
            << QList<QList<double>>{{0, 1000, 20}} << 50.0 << qint64(20) << 6000.0;
        // 10 pages at 30 s, 10 at 40 s, 5 at 200 s: the 13th page is at 40 s (the mean would be 68 s).
        QTest::addRow("the median, not the mean")
            << QList<QList<double>>{{1, 300, 10}, {2, 1000, 5}, {3, 400, 10}} << 40.0 << qint64(25) << 4800.0;
        // Of 20 pages the 10th took 30 s and the 11th took 50 s, so the median is their mean, 40
        // s.
        QTest::addRow("an even count takes the middle two")
            << QList<QList<double>>{{1, 300, 10}, {2, 500, 10}} << 40.0 << qint64(20) << 4800.0;
        // The window is today and the 29 days before it. If the older day counted, its 100 pages
        // at 1000 s each would swamp the median.
        QTest::addRow("30 days back is outside the window")
            << QList<QList<double>>{{30, 100000, 100}, {29, 600, 20}} << 30.0 << qint64(20) << 3600.0;
        // Only the 10 pages of the day with time are timed, too few for an estimate, although 60
        // were read.
        QTest::addRow("pages without time are not timed")
            << QList<QList<double>>{{0, 0, 50}, {1, 300, 10}} << 30.0 << qint64(10) << -1.0;
        // A day with no pages has no seconds per page to give and is left out before any division.
        QTest::addRow("time without pages is not a pace")
            << QList<QList<double>>{{0, 5000, 0}, {1, 600, 20}} << 30.0 << qint64(20) << 3600.0;
    }
    void paceAndCatchUp()
    {
        QFETCH(QList<QList<double>>, days);
        // On 1 March the 29 days before reach back through February to 31 January.
        const QDate today = day("2026-03-01");
        QMap<QString, double> seconds;
        QMap<QString, qint64> pages;
        for (const QList<double> &row : days) {
            const QString key = RS::keyOf(today.addDays(-qint64(row.at(0))));
            seconds.insert(key, row.at(1));
            pages.insert(key, qint64(row.at(2)));
        }
        const RS::Pace pace = RS::pace(seconds, pages, today);
        QTEST(pace.secondsPerPage, "secondsPerPage");
        QTEST(pace.timedPages, "timedPages");
        // The table writes "no estimate" as -1, which no real catch-up time can equal.
        QTEST(RS::catchUpSeconds(pace, 120).value_or(-1), "catchUp");
    }

    void unreadPagesFollowChapterProgress()
    {
        const QList<ChapterInfo> chapters{chapter(u"1"_s, 10), chapter(u"12dot5"_s, 4),
                                          chapter(u"7"_s, 30, 12)};
        // Pages of 12.5 count under either spelling; page 20 of chapter 7 is beyond what is out.
        const QSet<QString> read{u"1-1"_s, u"1-2"_s, u"12.5-1"_s, u"12dot5-2"_s, u"7-20"_s, u"9-1"_s};
        // Chapter 1 has 10 - 2 left and 12.5 has 4 - 2. Chapter 7 counts only its 12 published
        // pages, not 30, and the read page 20 takes nothing off them. Page 9-1 belongs to no
        // listed chapter and changes nothing.
        QCOMPARE(RS::unreadPages(chapters, read), qint64(8 + 2 + 12));
        // 990 s is 16.5 minutes, shown rounded up.
        QCOMPARE(RS::hoursAndMinutes(22 * 45.0), u"17 min"_s);
        // The 20 s left over are dropped, and minutes after an hour take two digits.
        QCOMPARE(RS::hoursAndMinutes(3 * 3600 + 5 * 60 + 20), u"3 h 05 min"_s);
        QCOMPARE(RS::hoursAndMinutes(20), u"< 1 min"_s);
    }

    // What the screen draws, from one set of maps: the days, the calendar's weeks, the chapters in
    // order with where the reader opens, and the catch-up card's figures.
    void screenFigures()
    {
        StatisticsViewModel::Input in;
        in.today = day("2026-03-18"); // a Wednesday
        // 17 February is 29 days before today, the oldest day the charts show.
        in.daySeconds = {{u"2026-03-18"_s, 1800}, {u"2026-03-17"_s, 600}, {u"2026-02-17"_s, 999}};
        in.dayPages = {{u"2026-03-18"_s, 30}, {u"2026-03-16"_s, 4}};
        // By number the order would be 1, 2, 12.5; by time read it is 1, 12.5, 2, which is what
        // the checks below expect.
        in.chapterSeconds = {{u"2"_s, 100}, {u"1"_s, 400}, {u"12dot5"_s, 250}};
        in.chapters = {chapter(u"1"_s, 10), chapter(u"2"_s, 10), chapter(u"12dot5"_s, 10)};
        in.pagesRead = {u"1-1"_s, u"1-2"_s, u"1-3"_s, u"12.5-1"_s};
        const StatisticsViewModel::Figures f = StatisticsViewModel::compute(in);

        QCOMPARE(f.days.size(), 30);
        QCOMPARE(f.days.first().value(u"date"_s).toString(), u"2026-02-17"_s);
        QCOMPARE(f.days.last().value(u"seconds"_s).toDouble(), 1800.0);
        QCOMPARE(f.days.last().value(u"pages"_s).toDouble(), 30.0);
        // Today is at index 29, so 27 is two days earlier, the 16th.
        QCOMPARE(f.days.at(27).value(u"pages"_s).toDouble(), 4.0);
        QCOMPARE(f.maxDaySeconds, 1800.0);
        QCOMPARE(f.maxDayPages, 30.0);
        QVERIFY2(f.timeDescription.contains(u"18 Mar 30 min"_s), qPrintable(f.timeDescription));
        QVERIFY2(f.pagesDescription.contains(u"16 Mar 4 pages"_s), qPrintable(f.pagesDescription));

        QCOMPARE(f.calendar.size(), StatisticsViewModel::weekCount * 7);
        // Qt numbers Monday as 1, so the calendar opens at the start of a week.
        QCOMPARE(QDate::fromString(f.calendar.first().value(u"date"_s).toString(), Qt::ISODate).dayOfWeek(),
                 1);
        // The calendar closes with Sunday 22 March, four cells after this Wednesday.
        const QVariantMap todayCell = f.calendar.at(f.calendar.size() - 5);
        QCOMPARE(todayCell.value(u"date"_s).toString(), u"2026-03-18"_s);
        QCOMPARE(todayCell.value(u"level"_s).toInt(), 3);
        QCOMPARE(todayCell.value(u"future"_s).toBool(), false);
        QCOMPARE(f.calendar.last().value(u"future"_s).toBool(), true);
        // The 16th has only pages and the 17th only time, and both belong to the run.
        QCOMPARE(f.runs.current, 3);
        // The calendar counts days with reading time, so the 16th is missing here although the run
        // includes it.
        QVERIFY2(f.calendarDescription.contains(u"March 2026: 2 days"_s), qPrintable(f.calendarDescription));

        QCOMPARE(f.chapters.size(), 3);
        QCOMPARE(f.chapters.at(0).value(u"chapter"_s).toString(), u"1"_s);
        // Pages 1 to 3 are read, so the reader opens at the first unread one.
        QCOMPARE(f.chapters.at(0).value(u"page"_s).toDouble(), 4.0);
        QCOMPARE(f.chapters.at(1).value(u"chapter"_s).toString(), u"12.5"_s);
        QCOMPARE(f.chapters.at(1).value(u"page"_s).toDouble(), 2.0);
        // Chapter 2 is measured against the chapter read longest: 100 / 400.
        QCOMPARE(f.chapters.at(2).value(u"fraction"_s).toDouble(), 0.25);

        // 30 pages timed at 60 s each; 26 unread.
        QCOMPARE(f.unreadPages, qint64(26));
        QVERIFY(f.catchUpSeconds.has_value());
        // Only today has both time and pages, 1800 / 30 = 60 s. The 17th lacks pages and the 16th
        // lacks time, so neither alters the pace.
        QCOMPARE(*f.catchUpSeconds, 26 * 60.0);
        QCOMPARE(f.catchUpText, u"26 min"_s);
        QVERIFY2(f.paceText.contains(u"60 s a page"_s), qPrintable(f.paceText));
    }
};

QTEST_GUILESS_MAIN(StatisticsLogicTest)
#include "StatisticsLogicTest.moc"
