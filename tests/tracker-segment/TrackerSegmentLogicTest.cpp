/*
 * Checks the model behind the tracker segment against a tracker, a timer and a catalogue, on a
 * clock the tests move by hand. Tests of the model build a Segment of their own, change the
 * tracker or the timer underneath, and then look at what the model shows and which signals it
 * sent. Spies are set up before the step they watch, since they count only what comes after.
 * Formatting of durations is checked by itself, without a Segment.
 */
#include "TrackerSegmentViewModel.h"
#include "theme/VOSTheme.h"
#include "tracker/Duration.h"
#include "tracker/ReadingTimerManager.h"
#include "tracker/TrackerFixture.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

using SecondsByChapter = QMap<QString, double>;

namespace {

/// The segment's model over the fixture's tracker and catalogue (chapters 1 to 80, "2. Chapter title
/// 2" and so on) and a timer on the fixture's clock.
struct Segment
{
    // The order of the members is the order they are built in: the timer needs the tracker, and
    // the model needs both and the catalogue. They are destroyed in reverse, so the model goes
    // before what it refers to.
    TrackerFixture fixture;
    ReaderTracker &tracker;
    ReadingTimerManager timer;
    TrackerSegmentViewModel model;

    // The timer's clock captures this Segment by address and reads fixture.now at each call, so a
    // test moves time by assigning to it. A Segment must therefore stay where it was built.
    explicit Segment(const std::function<void(UserDefaults &)> &stored = {})
        : tracker(fixture.make(stored))
        , timer(tracker, [this] { return fixture.now; })
        , model(tracker, timer, *fixture.catalogue)
    {}

    void setChapterSeconds(const SecondsByChapter &seconds)
    {
        // Starts from a copy of the present collections, so replacing them changes the chapter
        // times and leaves the others as they were.
        TrackerCollections collections = tracker.state();
        collections.chapterReadingSeconds = seconds;
        tracker.replaceCollections(collections);
    }

    // Reads each row through index() and data(), the way a view does, so the list comes back in
    // the order shown.
    [[nodiscard]] QStringList rowValues(int role)
    {
        QStringList values;
        TrackerChapterTimesModel *rows = model.chapterTimes();
        for (int row = 0; row < rows->rowCount(); ++row)
            values << rows->data(rows->index(row), role).toString();
        return values;
    }
};

} // namespace

class TrackerSegmentLogicTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void formatDuration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // 3725 is 3600 + 2 * 60 + 5. From an hour on the seconds are not shown, so the 5
        // disappears.
        QTest::newRow("hours and minutes") << 3725.0 << u"1h 2m"_s;
        QTest::newRow("minutes and seconds") << 125.0 << u"2m 5s"_s;
        // Cut off, not rounded: rounding would make 60 and turn the text into 1m 0s.
        QTest::newRow("fraction dropped") << 59.9 << u"59s"_s;
        QTest::newRow("one hour exactly") << 3600.0 << u"1h 0m"_s;
        // 59 * 60 + 59, the last whole second before the hour format takes over.
        QTest::newRow("just under an hour") << 3599.0 << u"59m 59s"_s;
        QTest::newRow("one minute exactly") << 60.0 << u"1m 0s"_s;
        QTest::newRow("nothing") << 0.0 << u"0s"_s;
    }
    void formatDuration()
    {
        QFETCH(double, seconds);
        // The two colons reach the free function, which the test method of the same name would
        // otherwise hide.
        QTEST(::formatDuration(seconds), "text");
    }

    // The colour turns at 11, and the model reads the streak from the tracker as it is now.
    void streakColour_data()
    {
        QTest::addColumn<qint64>("streak");
        QTest::addColumn<QColor>("colour");
        // The casts are needed: a value streamed into a row has to have exactly the type of its
        // column, and a bare 0 is an int.
        QTest::newRow("none") << qint64(0) << VOSTheme::purple();
        QTest::newRow("10 purple") << qint64(10) << VOSTheme::purple();
        QTest::newRow("11 gold") << qint64(11) << VOSTheme::goldStreak();
        QTest::newRow("longer") << qint64(250) << VOSTheme::goldStreak();
    }
    void streakColour()
    {
        QFETCH(qint64, streak);
        QFETCH(QColor, colour);
        // If the two colours were the same, the rows could not tell one side of the limit from the
        // other.
        QVERIFY(VOSTheme::purple() != VOSTheme::goldStreak());
        Segment segment;
        QSignalSpy stats(&segment.model, &TrackerSegmentViewModel::statsChanged);
        // The streak is set through an import, so the model has to pick it up from the tracker and
        // announce it.
        QVERIFY(
            segment.tracker.importStateString(u"VOSConsecutivePages="_s + QString::number(streak), false, {})
                .ok());
        QVERIFY(!stats.isEmpty());
        QCOMPARE(segment.model.streak(), streak);
        QCOMPARE(segment.model.streakColor(), colour);
        // The static function has to agree with the property for the same streak.
        QCOMPARE(TrackerSegmentViewModel::streakColorFor(streak), colour);
    }

    void chapterTimes_data()
    {
        QTest::addColumn<SecondsByChapter>("seconds");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("durations");

        // Chapter n gets n minutes. The map sorts its keys as text (1, 10, 11, 12, 2), so the
        // order expected below cannot come from the map by chance.
        SecondsByChapter twelve;
        for (int chapter = 1; chapter <= 12; ++chapter)
            twelve.insert(QString::number(chapter), 60.0 * chapter);
        // Longest first, and ten at most: 12 down to 3, with chapters 1 and 2 cut off.
        QStringList twelveKeys;
        for (int chapter = 12; chapter >= 3; --chapter)
            twelveKeys << QString::number(chapter);
        QStringList twelveTitles;
        QStringList twelveDurations;
        for (const QString &key : std::as_const(twelveKeys)) {
            // The fixture names chapter 7 "Seven".
            twelveTitles << (key == u"7"_s ? u"7. Seven"_s : key + u". Chapter title "_s + key);
            twelveDurations << key + u"m 0s spent reading"_s;
        }
        QTest::newRow("twelve chapters, the ten longest")
            << twelve << twelveKeys << twelveTitles << twelveDurations;

        QTest::newRow("zero times left out")
            << SecondsByChapter{{u"1"_s, 0.0}, {u"2"_s, 125.0}, {u"3"_s, 3725.0}, {u"4"_s, 0.0}}
            << QStringList{u"3"_s, u"2"_s} << QStringList{u"3. Chapter title 3"_s, u"2. Chapter title 2"_s}
            << QStringList{u"1h 2m spent reading"_s, u"2m 5s spent reading"_s};

        // A key without a catalogue entry keeps its row and gets a plain title. Its 59.9 seconds
        // rank above 20 and are shown as 59s.
        QTest::newRow("a key the catalogue does not know")
            << SecondsByChapter{{u"2"_s, 20.0}, {u"999"_s, 59.9}} << QStringList{u"999"_s, u"2"_s}
            << QStringList{u"Chapter 999"_s, u"2. Chapter title 2"_s}
            << QStringList{u"59s spent reading"_s, u"20s spent reading"_s};

        QTest::newRow("none") << SecondsByChapter{{u"5"_s, 0.0}} << QStringList{} << QStringList{}
                              << QStringList{};
    }
    void chapterTimes()
    {
        QFETCH(SecondsByChapter, seconds);
        QFETCH(QStringList, keys);
        Segment segment;
        // Attached before the rows change, so it also checks the signals the model sends while it
        // fills.
        QAbstractItemModelTester tester(segment.model.chapterTimes(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        segment.setChapterSeconds(seconds);
        QCOMPARE(segment.model.chapterTimes()->count(), keys.size());
        QCOMPARE(segment.rowValues(TrackerChapterTimesModel::ChapterKeyRole), keys);
        QTEST(segment.rowValues(TrackerChapterTimesModel::TitleRole), "titles");
        QTEST(segment.rowValues(TrackerChapterTimesModel::DurationTextRole), "durations");

        // Every row opens the reader at its own key, page 1, known to the catalogue or not.
        QSignalSpy opened(&segment.model, &TrackerSegmentViewModel::openReader);
        for (int row = 0; row < keys.size(); ++row)
            segment.model.openChapterTime(row);
        // One past the last row, which for the empty list is row 0. It has to be ignored, so the
        // count below stays at the number of keys.
        segment.model.openChapterTime(int(keys.size()));
        QCOMPARE(opened.size(), keys.size());
        for (int row = 0; row < keys.size(); ++row) {
            QCOMPARE(opened.at(row).at(0).toString(), keys.at(row));
            QCOMPARE(opened.at(row).at(1).toLongLong(), 1);
        }
    }

    // Reading time grows once a second: the row whose figure moved is announced, the list is not
    // rebuilt, and the session time follows the timer.
    void readingMovesRowsInPlace()
    {
        Segment segment;
        segment.setChapterSeconds({{u"2"_s, 100.0}, {u"3"_s, 50.0}});
        TrackerChapterTimesModel *rows = segment.model.chapterTimes();
        // Made after the times were filed, so filling the list is not counted as a reset.
        QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
        QSignalSpy changedRows(rows, &QAbstractItemModel::dataChanged);
        QSignalSpy session(&segment.model, &TrackerSegmentViewModel::sessionChanged);
        QCOMPARE(segment.model.sessionText(), u"0s"_s);

        // The tick credits the 5 seconds since the start. The pause follows at the same moment and
        // has nothing to add, which is why one session signal is expected.
        segment.timer.startReading(u"3"_s);
        segment.fixture.now = segment.fixture.now.addSecs(5);
        segment.timer.tick();
        segment.timer.pauseReading();

        QCOMPARE(session.size(), 1);
        QCOMPARE(segment.model.sessionText(), u"5s"_s);
        QCOMPARE(segment.model.totalReadingText(), u"5s"_s);
        QCOMPARE(resets.size(), 0);
        // Chapter 3 goes from 50 to 55 seconds and stays below the 100 of chapter 2, so the order
        // holds and only row 1 is announced.
        QCOMPARE(changedRows.size(), 1);
        QCOMPARE(changedRows.at(0).at(0).value<QModelIndex>().row(), 1);
        QCOMPARE(segment.rowValues(TrackerChapterTimesModel::DurationTextRole),
                 (QStringList{u"1m 40s spent reading"_s, u"55s spent reading"_s}));
    }

    void importer_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("inputAfter");
        // A successful import empties the input field, while a refused one leaves the text there
        // to be corrected.
        QTest::newRow("cookie string") << u"VOSLastPageViewed=3-2; VOSPagesRead=42"_s << true
                                       << u"Successfully imported state (Jumped to 3-2)"_s << QString();
        QTest::newRow("nothing recognised")
            << u"hello there"_s << false
            << u"Nothing to import: paste a cookie string, page URL, chapter-page ID or state JSON."_s
            << u"hello there"_s;
    }
    void importer()
    {
        QFETCH(QString, input);
        QFETCH(bool, success);
        Segment segment;
        // The toggle for marking earlier chapters is on from the start; the last check of this
        // test depends on it.
        QVERIFY(segment.model.markPriorRead());
        QVERIFY(segment.model.importMessage().isEmpty());
        segment.model.setImportInput(input);
        // Set up after the input was filled in, so the one signal expected comes from the import.
        QSignalSpy result(&segment.model, &TrackerSegmentViewModel::importResultChanged);
        segment.model.importCookies();
        QCOMPARE(result.size(), 1);
        QCOMPARE(segment.model.importSuccess(), success);
        QTEST(segment.model.importMessage(), "message");
        QTEST(segment.model.importInput(), "inputAfter");
        // Works in both directions: the message is green after a success and must not be green
        // after a failure.
        QCOMPARE(segment.model.importMessageColor() == VOSTheme::green(), success);
        if (success) {
            // The toggle was on: chapters 1 and 2 now count as read.
            QCOMPARE(segment.model.chaptersRead(), 2);
            QCOMPARE(segment.model.cookiePagesRead(), u"42"_s);
        }
    }

    void freshCookieRows()
    {
        Segment segment;
        // Without anything stored, retina counts as true and both page counts as 0.
        QCOMPARE(segment.model.cookieRetina(), u"true"_s);
        QCOMPARE(segment.model.cookiePagesRead(), u"0"_s);
        QCOMPARE(segment.model.cookieConsecutivePages(), u"0"_s);
        // The cookie row has to follow the tracker at once, with no import or reload between.
        segment.tracker.setHttpIsRetina(false);
        QCOMPARE(segment.model.cookieRetina(), u"false"_s);
    }
};

QTEST_GUILESS_MAIN(TrackerSegmentLogicTest)
#include "TrackerSegmentLogicTest.moc"
