/*
 * Runs the stats command in-process and checks its daily table, its JSON, its calendar and its
 * refusal of bad arguments. Each test fills a fixture's tracker with the same few days, or leaves
 * it empty, and passes it to `run`, which gathers the exit code, the printed text and any usage
 * message in one value. The expected figures all follow from the maps set in `filled`.
 */
#include "TrackerFixture.h"

#include "StatsCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

/// `inkvale-cli stats --days/--calendar` over a tracker whose today is Saturday 14 March 2026.
class StatsCommandTest : public QObject
{
    Q_OBJECT

    struct Run
    {
        ExitCode code;
        QString out;
        QString usage;
    };

    // The command reports bad arguments through a callback. Here the callback keeps the message
    // and returns the usage code, so a test can tell a refusal from printed output.
    static Run run(const ReaderTracker &tracker, const QStringList &args)
    {
        QString text;
        QTextStream out(&text);
        QString usage;
        const ExitCode code = StatsCommand(tracker, out, false).run(args, [&usage](const QString &message) {
            usage = message;
            return ExitCode::usage;
        });
        // The stream buffers its text, so without this the string could still be empty when it is
        // copied into the result.
        out.flush();
        return {code, text, usage};
    }

    // The days are chosen for their gaps: the 10th and 11th have nothing, the 12th only time and
    // the 13th only pages. The tracker belongs to the fixture, which must outlive its use.
    static ReaderTracker &filled(TrackerFixture &fixture)
    {
        ReaderTracker &tracker = fixture.make();
        TrackerCollections c;
        c.dailyReadingSeconds = {{u"2026-03-14"_s, 125}, {u"2026-03-12"_s, 3725}, {u"2026-03-09"_s, 400}};
        c.dailyPagesRead = {{u"2026-03-14"_s, 3}, {u"2026-03-13"_s, 2}};
        tracker.replaceCollections(c);
        return tracker;
    }

private Q_SLOTS:
    void dailyTable()
    {
        TrackerFixture fixture;
        const Run r = run(filled(fixture), {u"--days"_s, u"3"_s});
        QCOMPARE(r.code, ExitCode::success);
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        // A heading, three days and the total.
        QCOMPARE(lines.size(), 5);
        // 3725 s is 1 h 2 min 5 s; once there are hours the seconds are not shown.
        QCOMPARE(lines.at(1).simplified(), u"2026-03-12 1h 2m 0"_s);
        QCOMPARE(lines.at(2).simplified(), u"2026-03-13 0s 2"_s);
        QCOMPARE(lines.at(3).simplified(), u"2026-03-14 2m 5s 3"_s);
        // 3725 + 125 = 3850 s, or 1 h 4 min 10 s. The 400 s of the 9th lie outside the three days.
        QCOMPARE(lines.at(4).simplified(), u"Total 1h 4m 5"_s);
    }

    void dailyJson()
    {
        TrackerFixture fixture;
        const Run r = run(filled(fixture), {u"--json"_s, u"--days"_s, u"7"_s});
        QCOMPARE(r.code, ExitCode::success);
        const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
        const QJsonArray days = doc.value(u"days"_s).toArray();
        QCOMPARE(days.size(), 7);
        // Seven days including today, the 14th, begin on the 8th, so the 9th is at index 1.
        QCOMPARE(days.first().toObject().value(u"date"_s).toString(), u"2026-03-08"_s);
        QCOMPARE(days.at(1).toObject().value(u"seconds"_s).toDouble(), 400.0);
        QCOMPARE(days.last().toObject().value(u"pages"_s).toInt(), 3);
        // All three timed days fall within the week: 125 + 3725 + 400.
        QCOMPARE(doc.value(u"totalSeconds"_s).toDouble(), 4250.0);
        QCOMPARE(doc.value(u"totalPages"_s).toInt(), 5);
    }

    // The last column is this week: Monday 9 March to Sunday 15 March, today the Saturday.
    void calendar()
    {
        TrackerFixture fixture;
        const Run r = run(filled(fixture), {u"--calendar"_s});
        QCOMPARE(r.code, ExitCode::success);
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 10);
        // Four characters for the row's label, then one for each week.
        const int width = 4 + StatsCommand::calendarWeeks;
        for (int row = 1; row <= 6; ++row)
            QCOMPARE(lines.at(row).size(), width);
        QCOMPARE(lines.at(1).back(), u'░'); // Monday: under 10 minutes
        QCOMPARE(lines.at(3).back(), u'·'); // Wednesday: nothing
        QCOMPARE(lines.at(4).back(), u'█'); // Thursday: over an hour
        // The cell shows reading time only, but the 13th still links the 12th to the 14th in the
        // run of three checked below.
        QCOMPARE(lines.at(5).back(), u'·'); // Friday: pages but no time
        QCOMPARE(lines.at(6).back(), u'░'); // Saturday, today
        QCOMPARE(lines.at(7).back(), u' '); // Sunday is still to come
        QVERIFY(lines.at(0).contains(u"Mar"_s));
        QCOMPARE(lines.last(), u"Current run: 3 days, longest run: 3 days"_s);
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addRow("no number") << QStringList{u"--days"_s};
        QTest::addRow("zero days") << QStringList{u"--days"_s, u"0"_s};
        QTest::addRow("not a number") << QStringList{u"--days"_s, u"week"_s};
        QTest::addRow("too many days") << QStringList{u"--days"_s, u"3661"_s};
        // The two views exclude each other, even when each is valid by itself.
        QTest::addRow("both forms") << QStringList{u"--calendar"_s, u"--days"_s, u"3"_s};
        QTest::addRow("stray word") << QStringList{u"--json"_s, u"today"_s};
    }
    void usageErrors()
    {
        QFETCH(QStringList, args);
        TrackerFixture fixture;
        // An empty tracker is enough, as the arguments are refused whatever has been read.
        const Run r = run(fixture.make(), args);
        QCOMPARE(r.code, ExitCode::usage);
        QVERIFY(!r.usage.isEmpty());
        // The message goes only through the callback, so a script reading the output gets no
        // half-made table.
        QVERIFY(r.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(StatsCommandTest)
#include "StatsCommandTest.moc"
