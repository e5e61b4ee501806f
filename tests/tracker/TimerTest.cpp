/*
 * Exercises the reading timer against a clock the test moves by hand, so elapsed time is exact and
 * only the last case waits for real. A case starts reading, advances the clock and calls tick();
 * the elapsed seconds go into the session total and, through the tracker, into the chapter and day
 * totals. No event loop runs in between, so the timer's own firing cannot add to the counts.
 */
#include "TrackerFixture.h"

#include "tracker/ReadingTimerManager.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TimerTest : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // Must stay above timer: members are built in this order, and the timer's constructor
        // needs the tracker that make() creates.
        TrackerFixture fixture;
        ReadingTimerManager timer;
        explicit Rig()
            : timer(fixture.make(), [this] { return fixture.now; })
        {}
        void advance(double seconds) { fixture.now = fixture.now.addMSecs(qRound64(seconds * 1000)); }
        ReaderTracker &tracker() { return *fixture.tracker; }
    };

private Q_SLOTS:
    void ticksCountIntoEveryTotal()
    {
        Rig rig;
        rig.timer.startReading(u"5"_s);
        QVERIFY(rig.timer.isReading());
        rig.advance(1);
        rig.timer.tick();
        rig.advance(1);
        rig.timer.tick();
        QCOMPARE(rig.timer.sessionSeconds(), 2.0);
        QCOMPARE(rig.tracker().totalReadingSeconds(), 2.0);
        QCOMPARE(rig.tracker().chapterReadingSeconds().value(u"5"_s), 2.0);
        QCOMPARE(rig.tracker().dailyReadingSeconds().value(rig.tracker().dayKey()), 2.0);
    }

    void longGapsAreDropped()
    {
        Rig rig;
        rig.timer.startReading(u"5"_s);
        // The whole 45 s are dropped, not cut to 30, but the tick still moves the starting point:
        // the next second counts as 1, not 46.
        rig.advance(45);
        rig.timer.tick();
        QCOMPARE(rig.timer.sessionSeconds(), 0.0);
        rig.advance(1);
        rig.timer.tick();
        QCOMPARE(rig.timer.sessionSeconds(), 1.0);
        rig.advance(30); // exactly 30 is a gap too
        rig.timer.tick();
        QCOMPARE(rig.timer.sessionSeconds(), 1.0);
        rig.advance(-5); // the clock went back
        rig.timer.tick();
        QCOMPARE(rig.timer.sessionSeconds(), 1.0);
    }

    void pauseCountsTheLastInterval_data()
    {
        QTest::addColumn<double>("wait");
        QTest::addColumn<double>("counted");
        QTest::addRow("ten seconds") << 10.0 << 10.0;
        QTest::addRow("forty seconds") << 40.0 << 0.0;
    }

    void pauseCountsTheLastInterval()
    {
        QFETCH(double, wait);
        Rig rig;
        rig.timer.startReading(u"5"_s);
        rig.advance(wait);
        // No tick came before this, so the pause itself books the 10 s; 40 s fall under the same
        // gap rule as in a tick.
        rig.timer.pauseReading();
        QTEST(rig.timer.sessionSeconds(), "counted");
        QVERIFY(!rig.timer.isReading());
        // A second pause and a firing that was already queued count nothing.
        rig.advance(3);
        rig.timer.pauseReading();
        rig.timer.tick();
        QTEST(rig.timer.sessionSeconds(), "counted");
    }

    void chapterChangeSplitsTheTime()
    {
        Rig rig;
        rig.timer.startReading(u"5"_s);
        rig.advance(2);
        // Books the open 2 s on chapter 5 before switching, so only the later 3 s go to chapter 6.
        rig.timer.updateActiveChapter(u"6"_s);
        rig.advance(3);
        rig.timer.tick();
        QCOMPARE(rig.tracker().chapterReadingSeconds().value(u"5"_s), 2.0);
        QCOMPARE(rig.tracker().chapterReadingSeconds().value(u"6"_s), 3.0);
        // The same chapter again changes nothing.
        rig.advance(1);
        // Booking the open second here would give 6.
        rig.timer.updateActiveChapter(u"6"_s);
        QCOMPARE(rig.timer.sessionSeconds(), 5.0);
    }

    void chapterChangeWhileIdle()
    {
        Rig rig;
        rig.timer.updateActiveChapter(u"8"_s);
        QCOMPARE(rig.timer.activeChapter(), u"8"_s);
        rig.advance(2);
        rig.timer.tick();
        QCOMPARE(rig.timer.sessionSeconds(), 0.0);
        rig.timer.startReading(u"9"_s);
        QCOMPARE(rig.timer.activeChapter(), u"9"_s);
    }

    void restartDropsTheOpenInterval()
    {
        Rig rig;
        rig.timer.startReading(u"5"_s);
        rig.advance(4);
        // Starting again discards the open 4 s, else the total would be 5.
        rig.timer.startReading(u"5"_s);
        rig.advance(1);
        rig.timer.tick();
        QCOMPARE(rig.timer.sessionSeconds(), 1.0);
    }

    // The real timer ticks on its own once a second.
    void timerRuns()
    {
        TrackerFixture fixture;
        ReadingTimerManager timer(fixture.make());
        timer.startReading(u"5"_s);
        // The macro runs the event loop while it waits, which the timer needs to fire.
        QTRY_VERIFY_WITH_TIMEOUT(timer.sessionSeconds() > 0.5, 3000);
        timer.pauseReading();
    }
};

int runTimerTests(int argc, char **argv)
{
    TimerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TimerTest.moc"
