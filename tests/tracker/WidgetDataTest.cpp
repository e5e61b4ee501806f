/*
 * Checks the path from a reading position to what the platform shows outside the app: a page visit
 * on the tracker goes through the publisher and a save queue, and ends as a JSON record in the app
 * group's container and as a quick action. The first tests take the record, its JSON form and the
 * container candidates on their own; the last two drive the whole chain. Writes wait in the queue,
 * so each of those tests calls flush() before it reads anything back.
 */
#include "TrackerFixture.h"

#include "integration/PositionPublisher.h"
#include "integration/ReadingWidgetData.h"
#include "integration/WidgetStorage.h"
#include "platform/AppGroup.h"
#include "platform/QuickActions.h"
#include "platform/SaveQueue.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

class WidgetDataTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordsFromTheCatalogue()
    {
        TrackerFixture f;
        const auto seven = WidgetStorage::recordFor(PageKey(u"7"_s, 4), u"Seven"_s, *f.catalogue, f.now);
        QCOMPARE(seven.totalPages, 12);
        QCOMPARE(seven.chapterDisc, u"S"_s);
        // The catalogue has no chapter 999, so the page itself stands in as the total: page 9
        // gives totalPages 9, with no chapter text to go with it.
        const auto unknown = WidgetStorage::recordFor(PageKey(u"999"_s, 9), u"Lost"_s, *f.catalogue, f.now);
        QCOMPARE(unknown.totalPages, 9);
        QCOMPARE(unknown.chapterDisc, QString());
        // The constructor lifts a total of 0 to 1, whereas progressAndLink() expects fromJson() to
        // keep a stored 0.
        QCOMPARE(ReadingWidgetData(u"1"_s, u"t"_s, {}, 1, 0, f.now).totalPages, 1);
    }

    void progressAndLink()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QCOMPARE(ReadingWidgetData(u"1"_s, {}, {}, 3, 10, now).progress(), 0.3);
        // Page 15 of 10 must come out as exactly 1.0, not 1.5.
        QCOMPARE(ReadingWidgetData(u"1"_s, {}, {}, 15, 10, now).progress(), 1.0);
        auto decoded = *ReadingWidgetData::fromJson(
            R"({"chapterID":"1","chapterTitle":"t","chapterDisc":"","currentPage":3,"totalPages":0,"lastUpdated":0})");
        // A decoded total of 0 stays 0, so progress() has to answer 0.0 instead of dividing by it.
        QCOMPARE(decoded.totalPages, 0);
        QCOMPARE(decoded.progress(), 0.0);
        QCOMPARE(ReadingWidgetData(u"12.5"_s, {}, {}, 3, 10, now).deepLinkURL()->toString(),
                 u"inkvale://reader?chapter=12.5&page=3"_s);
        // An id with a space in it yields no link at all, not an escaped one.
        QVERIFY(!ReadingWidgetData(u"a b"_s, {}, {}, 3, 10, now).deepLinkURL());
    }

    void recordJson()
    {
        // The time carries 600 milliseconds, so the round trip below fails if the JSON form drops
        // fractions of a second.
        const ReadingWidgetData record(u"12.5"_s, u"Rain"_s, u"Wet"_s, 3, 20,
                                       QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 600), Qt::UTC));
        QCOMPARE(*ReadingWidgetData::fromJson(record.toJson()), record);
        QVERIFY(!ReadingWidgetData::fromJson(R"({"chapterID":"1"})").ok());
        const auto placeholder = ReadingWidgetData::placeholder(QDateTime::currentDateTimeUtc());
        QCOMPARE(placeholder.chapterTitle, u"Quiet Mornings"_s);
        QCOMPARE(placeholder.totalPages, 10);
    }

    void candidates()
    {
        const QString fallback = WidgetStorage::defaultAppGroupID();
        // Duplicates keep their first place and the default id goes last; when the default is
        // already listed, as in the third case, it keeps its position and is not added again.
        QCOMPARE(WidgetStorage::candidatesFrom({u"A"_s, u"B"_s, u"A"_s}),
                 (QStringList{u"A"_s, u"B"_s, fallback}));
        QCOMPARE(WidgetStorage::candidatesFrom({}), QStringList{fallback});
        QCOMPARE(WidgetStorage::candidatesFrom({fallback, u"A"_s}), (QStringList{fallback, u"A"_s}));
    }

    // The publisher follows the tracker into the widget's file and the launcher's quick action.
    void publishing()
    {
        TrackerFixture f;
        ReaderTracker &t = f.make();
        SaveQueue saves;
        // The clock lambda holds f by reference and the publisher is given the tracker, catalogue
        // and queue, so it is declared last and destroyed before them.
        PositionPublisher publisher(t, *f.catalogue, saves, [&f] { return f.now; });
        t.recordPageVisit(PageKey(u"40"_s, 7), u"Storm"_s);
        saves.flush();

        const auto container = AppGroup::containerDirectory(WidgetStorage::defaultAppGroupID());
        QVERIFY(container);
        QFile file(QDir(*container).filePath(WidgetStorage::widgetDataFileName));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto record = ReadingWidgetData::fromJson(file.readAll());
        QVERIFY(record.ok());
        QCOMPARE(record->chapterID, u"40"_s);
        QCOMPARE(record->currentPage, 7);
        QCOMPARE(record->totalPages, 20);
        // Reading the default container by hand and asking loadNewest() must give the same whole
        // record, not just the same page.
        QCOMPARE(WidgetStorage::loadNewest(), *record);

        QList<ShortcutItem> items = QuickActions::shortcutItems();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].type, PositionPublisher::quickActionType());
        QCOMPARE(items[0].localizedTitle, u"Resume Reading"_s);
        QCOMPARE(items[0].localizedSubtitle, u"Chapter 40: Storm"_s);
        QCOMPARE(items[0].userInfo.value(u"chapter"_s), u"40"_s);
        QCOMPARE(items[0].userInfo.value(u"page"_s), u"7"_s);

        // A chapter still coming out counts the pages that are out.
        t.recordPageVisit(PageKey(u"7"_s, 4), u"Seven"_s);
        saves.flush();
        QCOMPARE(WidgetStorage::loadNewest()->totalPages, 12);

        // A last page outside the catalogue still publishes, under "Chapter" and its id.
        t.setVosLastPageViewed(u"999-2"_s);
        saves.flush();
        items = QuickActions::shortcutItems();
        QCOMPARE(items[0].localizedSubtitle, u"Chapter 999: Chapter 999"_s);
        QCOMPARE(WidgetStorage::loadNewest()->chapterTitle, u"Chapter 999"_s);
    }

    // A burst of page turns writes the record and the quick action once each, and the last page wins.
    void publishingCoalesces()
    {
        TrackerFixture f;
        ReaderTracker &t = f.make();
        // A delay of a minute keeps the timer from firing during the loop, so only flush() runs
        // the jobs.
        SaveQueue saves(std::chrono::seconds(60));
        PositionPublisher publisher(t, *f.catalogue, saves, [&f] { return f.now; });
        // Clears jobs already queued before the count is taken, so the difference below covers the
        // 20 visits alone: one job for the record and one for the quick action.
        saves.flush();
        const int before = saves.jobsRun();
        for (int page = 1; page <= 20; ++page)
            t.recordPageVisit(PageKey(u"41"_s, page), u"Chapter title 41"_s);
        saves.flush();
        QCOMPARE(saves.jobsRun() - before, 2);
        QCOMPARE(WidgetStorage::loadNewest()->currentPage, 20);
        // value(0) gives a default item when the list is empty, so a missing action fails the
        // comparison instead of indexing out of range.
        QCOMPARE(QuickActions::shortcutItems().value(0).userInfo.value(u"page"_s), u"20"_s);
    }
};

int runWidgetDataTests(int argc, char **argv)
{
    WidgetDataTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WidgetDataTest.moc"
