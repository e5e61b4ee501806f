/*
 * Checks the reading state from both sides: what page visits, reading time, chapter marks and text
 * imports do to it, and how it is kept in a store of scalars plus a JSON state file. Cases build a
 * fixture with its own temporary directory, optionally seed the store or the file, and then call
 * make() to load a tracker from them. Calling make() again stands for a restart: it flushes and
 * destroys the earlier tracker, so references to that one are dead afterwards. The clock stands at
 * noon on 14 March 2026 unless a case moves it, and pushRequests counts the changes flagged as
 * local.
 */
#include "TrackerFixture.h"

#include "model/ReferenceDate.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Compared word for word by the cases where the input has no usable form, so it has to match the
// tracker's message exactly.
const QString nothingToImport =
    u"Nothing to import: paste a cookie string, page URL, chapter-page ID or state JSON."_s;

// Gives an empty array when the file cannot be opened, so a missing file then fails in the
// caller's check of the content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TrackerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshInstall()
    {
        TrackerFixture f;
        ReaderTracker &t = f.make();
        QCOMPARE(t.lastViewedKey(), PageKey(u"1"_s, 1));
        QCOMPARE(t.readerModeRaw(), u"singlePage"_s);
        QCOMPARE(t.themePreset(), ThemePreset::vosLight);
        QVERIFY(t.httpIsRetina());
        QCOMPARE(t.vosPagesRead(), 0);
        QCOMPARE(t.bestConsecutivePages(), 0);
        QVERIFY(!t.vosReturningVisitor());
        QVERIFY(t.history().isEmpty() && t.uniquePagesRead().isEmpty() && t.favorites().isEmpty());
        // The two flags are written differently, one as yes or no and the other as 1 or 0; the
        // import has to read both forms back.
        QCOMPARE(
            t.exportCookieString(),
            u"VOSLastPageViewed=1-1; VOSPagesRead=0; VOSConsecutivePages=0; VOSReturningVisitor=no; HTTP_IS_RETINA=1"_s);
    }

    void storedTextReadsSafely()
    {
        TrackerFixture f;
        ReaderTracker &t = f.make();
        // Text that is no page key falls back to chapter 1, page 1 when read.
        t.setVosLastPageViewed(u"abc"_s);
        QCOMPARE(t.lastViewedKey(), PageKey(u"1"_s, 1));
        // The raw id "12dot5" comes back as the canonical "12.5", so keys compare equal whichever
        // form was stored.
        t.setVosLastPageViewed(u"12dot5-7"_s);
        QCOMPARE(t.lastViewedKey(), PageKey(u"12.5"_s, 7));
        // A name that matches no preset reads as the default theme.
        t.setThemePresetRaw(u"Dracula"_s);
        QCOMPARE(t.themePreset(), ThemePreset::vosLight);
        t.setThemePreset(ThemePreset::tokyoNight);
        QCOMPARE(t.themePresetRaw(), u"tokyoNight"_s);
    }

    void returningVisitorAtStart()
    {
        TrackerFixture f;
        // Five pages read outweigh the stored false: the flag is put right while loading, before
        // any visit is recorded.
        QVERIFY(f.make([](UserDefaults &d) {
                     d.setInteger(u"VOSPagesRead"_s, 5);
                     d.setBoolean(u"VOSReturningVisitor"_s, false);
                 }).vosReturningVisitor());
    }

    void stateSurvivesRestart()
    {
        TrackerFixture f;
        ReaderTracker &t = f.make();
        t.recordPageVisit(PageKey(u"3"_s, 4), u"Three"_s);
        t.addReadingTime(2.5, u"3"_s);
        // A copy is needed, because the next make() destroys the tracker that t refers to.
        const QList<PageVisitRecord> history = t.history();
        ReaderTracker &again = f.make();
        QCOMPARE(again.history(), history);
        QCOMPARE(again.uniquePagesRead(), QSet<QString>{u"3-4"_s});
        QCOMPARE(again.chapterReadingSeconds().value(u"3"_s), 2.5);
        QCOMPARE(again.vosLastPageViewed(), u"3-4"_s);
        QCOMPARE(again.dailyPagesRead().value(u"2026-03-14"_s), 1);
    }

    void damagedStateFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addRow("not json") << QByteArray("{\"favorites\": [");
        // Each collection must be present; one missing key makes the file count as damaged rather
        // than as having an empty collection.
        QTest::addRow("missing uniquePagesRead") << QByteArray(
            R"({"favorites":[],"history":[],"dailyReadingSeconds":{},"dailyPagesRead":{},"chapterReadingSeconds":{}})");
        QTest::addRow("count as fraction") << QByteArray(
            R"({"favorites":[],"history":[],"dailyReadingSeconds":{},"dailyPagesRead":{"2026-01-01":1.5},"chapterReadingSeconds":{},"uniquePagesRead":[]})");
        // The entry has a key but nothing else. Its valid neighbour "1-1" must not be loaded
        // either: a file is taken whole or not at all.
        QTest::addRow("bad history entry") << QByteArray(
            R"({"favorites":[],"history":[{"key":{"chapter":"1","page":1}}],"dailyReadingSeconds":{},"dailyPagesRead":{},"chapterReadingSeconds":{},"uniquePagesRead":["1-1"]})");
    }

    void damagedStateFile()
    {
        QFETCH(QByteArray, content);
        TrackerFixture f;
        // Written before make(), since the tracker reads the file while it is being built.
        AtomicFile::write(f.statePath(), content);
        ReaderTracker &t = f.make();
        QVERIFY(t.uniquePagesRead().isEmpty());
        QVERIFY(t.history().isEmpty());
        QVERIFY(t.storageNotice().contains(u"state.json.corrupt-"_s));

        // Set aside, never overwritten: the next change writes a new file beside it.
        t.recordPageVisit(PageKey(u"2"_s, 1), u"Two"_s);
        t.flush();
        const QStringList aside = QDir(f.dir.path()).entryList({u"state.json.corrupt-*"_s});
        QCOMPARE(aside.size(), 1);
        QFile kept(f.dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The file set aside must hold the same bytes as before, so that nothing in it is lost.
        QCOMPARE(kept.readAll(), content);
        QVERIFY(ExtraState::fromJson(readAll(f.statePath())).ok());

        // Said once: the next start finds a readable file and nothing to report.
        QVERIFY(f.make().storageNotice().isEmpty());
        QCOMPARE(f.tracker->uniquePagesRead(), QSet<QString>{u"2-1"_s});
    }

    void updatedAtNeverLowersTheStamp()
    {
        // Left without its closing brace so that each step below can append an updatedAt member or
        // just close the object.
        const QByteArray base =
            R"({"favorites":[{"chapter":"2","page":3}],"history":[],"dailyReadingSeconds":{},"dailyPagesRead":{},"chapterReadingSeconds":{},"uniquePagesRead":["2-3"])";
        TrackerFixture f;
        AtomicFile::write(f.statePath(), base + "}");
        // With no updatedAt in the file, the stamp from the store stands.
        QCOMPARE(
            f.make([](UserDefaults &d) { d.setReal(u"LocalStateUpdatedAt"_s, 1000); }).localStateUpdatedAt(),
            1000.0);
        QCOMPARE(f.tracker->favorites(), QList<PageKey>{PageKey(u"2"_s, 3)});

        // 500 s after 1970 is older than the stored stamp; 2000 s is newer.
        AtomicFile::write(f.statePath(), base + R"(,"updatedAt":)" +
                                             QByteArray::number(500 - ReferenceDate::epochOffset, 'f', 0) +
                                             "}");
        // The file counts seconds from 2001, so 500 s after 1970 is written as 500 - 978307200 =
        // -978306700. The later of the two stamps wins, here the stored 1000. Since make() flushes
        // the old tracker first, the hand-written file survives only because that tracker has no
        // unsaved change.
        QCOMPARE(f.make().localStateUpdatedAt(), 1000.0);
        AtomicFile::write(f.statePath(), base + R"(,"updatedAt":)" +
                                             QByteArray::number(2000 - ReferenceDate::epochOffset, 'f', 0) +
                                             "}");
        QCOMPARE(f.make().localStateUpdatedAt(), 2000.0);
    }

    void stateFileForm()
    {
        TrackerFixture f;
        ReaderTracker &t = f.make();
        // Pages from an older device: the collections change, the local change time stays "never".
        TrackerState other;
        other.uniquePagesRead = {u"3-1"_s};
        // The merge carries a stamp of 0, and taking in pages from elsewhere does not count as a
        // change made here.
        t.mergeFromOtherDevice(other, QDateTime::fromSecsSinceEpoch(0, Qt::UTC));
        t.flush();
        QJsonObject json = QJsonDocument::fromJson(readAll(f.statePath())).object();
        // A stamp of 0 (never) is still written: 1970 in seconds since 2001.
        QCOMPARE(json.value(u"updatedAt"_s).toDouble(), -978307200.0);
        // Empty collections are written too, because loading rejects a file that lacks one of
        // these keys.
        for (const char *key : {"favorites", "history", "dailyReadingSeconds", "dailyPagesRead",
                                "chapterReadingSeconds", "uniquePagesRead"})
            QVERIFY2(json.contains(QLatin1StringView(key)), key);

        // Scalars go to the store under their keys, in the same step as the file.
        t.recordPageVisit(PageKey(u"3"_s, 2), u"Three"_s);
        t.flush();
        json = QJsonDocument::fromJson(readAll(f.statePath())).object();
        QCOMPARE(json.value(u"updatedAt"_s).toDouble(), t.localStateUpdatedAt() - ReferenceDate::epochOffset);
        // A second store over the same file shows what reached the disk, not what f.defaults holds
        // in memory.
        UserDefaults stored(f.defaults->filePath());
        // One, not two: the merged page 3-1 joined the set of unique pages, but only the recorded
        // visit raises the counter.
        QCOMPARE(stored.integer(u"VOSPagesRead"_s), 1);
        QCOMPARE(stored.string(u"VOSLastPageViewed"_s), u"3-2"_s);
        QCOMPARE(stored.real(u"LocalStateUpdatedAt"_s), t.localStateUpdatedAt());
        // No pending file may remain once the flush has finished both the store and the state
        // file.
        QVERIFY(!QFile::exists(f.statePath() + u".pending"_s));
    }

    void clearAllData()
    {
        TrackerFixture f;
        ReaderTracker &t = f.make();
        t.setReaderModeRaw(u"webcomic"_s);
        t.setThemePreset(ThemePreset::dracula);
        t.recordPageVisit(PageKey(u"5"_s, 2), u"Five"_s);
        t.addReadingTime(3, u"5"_s);
        // Puts the state file on disk first, so that its absence after the clearing proves a
        // removal.
        t.flush();
        QVERIFY(QFile::exists(f.statePath()));
        // Clearing must not be flagged as a local change, so the count has to be the same
        // afterwards.
        const int pushes = f.pushRequests;
        t.clearAllData();
        t.flush();
        QVERIFY(!QFile::exists(f.statePath()));
        QCOMPARE(f.pushRequests, pushes);
        QCOMPARE(t.vosPagesRead(), 0);
        QCOMPARE(t.vosLastPageViewed(), u"1-1"_s);
        QCOMPARE(t.totalReadingSeconds(), 0.0);
        QVERIFY(t.history().isEmpty() && t.dailyReadingSeconds().isEmpty());
        // Reader mode and theme are settings, not reading data, and outlive the clearing.
        QCOMPARE(t.readerModeRaw(), u"webcomic"_s);
        QCOMPARE(t.themePreset(), ThemePreset::dracula);
    }

    void runOfPages_data()
    {
        // A row gives the stored last page and run, the page visited next, and the run and marker
        // expected after it. The marker is emptied when the run grows, becomes "one" when it
        // starts over, and stays "keep" when the visit leaves it alone.
        QTest::addColumn<QString>("last");
        QTest::addColumn<qint64>("run");
        QTest::addColumn<QString>("visit");
        QTest::addColumn<qint64>("expectedRun");
        QTest::addColumn<QString>("expectedMarker");
        // Seeing the same page again does not lengthen the run, so it stays 0.
        QTest::addRow("fresh state, same page")
            << u"1-1"_s << qint64(0) << u"1-1"_s << qint64(0) << u"keep"_s;
        QTest::addRow("fresh state, next page") << u"1-1"_s << qint64(0) << u"1-2"_s << qint64(1) << u""_s;
        QTest::addRow("next page") << u"5-10"_s << qint64(4) << u"5-11"_s << qint64(5) << u""_s;
        // Page 1 of another chapter carries the run on, whether or not page 10 was the last of
        // chapter 5: 4 becomes 5.
        QTest::addRow("next chapter from page 1") << u"5-10"_s << qint64(4) << u"6-1"_s << qint64(5) << u""_s;
        QTest::addRow("any chapter from page 1") << u"5-10"_s << qint64(4) << u"9-1"_s << qint64(5) << u""_s;
        // Landing on page 2 of another chapter breaks the run; the new run starts at 1 because
        // this page is its first.
        QTest::addRow("other chapter mid-way") << u"5-10"_s << qint64(4) << u"6-2"_s << qint64(1) << u"one"_s;
        QTest::addRow("backwards") << u"5-10"_s << qint64(4) << u"5-9"_s << qint64(1) << u"one"_s;
        QTest::addRow("skip ahead") << u"5-10"_s << qint64(4) << u"5-12"_s << qint64(1) << u"one"_s;
        QTest::addRow("same page again") << u"5-10"_s << qint64(4) << u"5-10"_s << qint64(4) << u"keep"_s;
        // There is no earlier page to compare with, so the run starts at 1, yet this is not
        // treated as a break and the marker is untouched.
        QTest::addRow("unparsable last page") << u"abc"_s << qint64(4) << u"5-3"_s << qint64(1) << u"keep"_s;
    }

    void runOfPages()
    {
        QFETCH(QString, last);
        QFETCH(qint64, run);
        QFETCH(QString, visit);
        QFETCH(qint64, expectedRun);
        QFETCH(QString, expectedMarker);
        TrackerFixture f;
        ReaderTracker &t = f.make([&](UserDefaults &d) {
            d.setString(u"VOSLastPageViewed"_s, last);
            d.setInteger(u"VOSConsecutivePages"_s, run);
            // The best run starts at 4, so a run of 5 must raise it while a fall back to 1 must
            // leave it.
            d.setInteger(u"BestConsecutivePages"_s, 4);
            d.setString(u"VOSBreakingReadthrough"_s, u"keep"_s);
        });
        const qint64 pagesBefore = t.vosPagesRead();

        // The result is dereferenced unchecked, so the visit column must hold readable ids; only
        // the last column may hold something like "abc".
        t.recordPageVisit(*PageKey::fromCookieID(visit), u"Title"_s);
        QCOMPARE(t.vosConsecutivePages(), expectedRun);
        QCOMPARE(t.vosBreakingReadthrough(), expectedMarker);
        QCOMPARE(t.bestConsecutivePages(), std::max<qint64>(4, expectedRun));
        // Counts visits, not distinct pages: seeing the same page again also adds one here, in the
        // history and in the day's count.
        QCOMPARE(t.vosPagesRead(), pagesBefore + 1);
        QCOMPARE(t.vosLastPageViewed(), visit);
        QCOMPARE(t.history().size(), 1);
        QCOMPARE(t.dailyPagesRead().value(u"2026-03-14"_s), 1);
        QVERIFY(t.vosReturningVisitor());
        // A visit changes many fields but must announce itself as one local change.
        QCOMPARE(f.pushRequests, 1);
    }

    void historyIsBounded()
    {
        TrackerFixture f;
        ReaderTracker &t = f.make();
        for (int i = 1; i <= 151; ++i)
            t.recordPageVisit(PageKey(u"2"_s, i), u"Two"_s);
        // The newest visit is at the front. Of 151 visits the oldest, page 1, falls off the end,
        // which leaves pages 151 down to 2.
        QCOMPARE(t.history().size(), 150);
        QCOMPARE(t.history().first().key, PageKey(u"2"_s, 151));
        QCOMPARE(t.history().last().key, PageKey(u"2"_s, 2));

        // A longer history taken over by an import keeps its length: one in, one out.
        ExtraState imported;
        for (int i = 0; i < 400; ++i)
            imported.history.append(PageVisitRecord{PageKey(u"1"_s, 1), u"One"_s, f.now.toUTC(), 0});
        t.replaceCollections(imported);
        t.recordPageVisit(PageKey(u"3"_s, 1), u"Three"_s);
        QCOMPARE(t.history().size(), 400);
    }

    void daysFollowTheLocalCalendar()
    {
        TrackerFixture f;
        ReaderTracker &t = f.make();
        f.now = QDateTime(QDate(2026, 3, 14), QTime(23, 59, 30), Qt::LocalTime);
        t.recordPageVisit(PageKey(u"2"_s, 1), u"Two"_s);
        // 23:59:30 plus 60 s is 00:00:30 on the 15th, so the second visit belongs to the next
        // local day.
        f.now = f.now.addSecs(60);
        t.recordPageVisit(PageKey(u"2"_s, 2), u"Two"_s);
        QCOMPARE(t.dailyPagesRead().value(u"2026-03-14"_s), 1);
        QCOMPARE(t.dailyPagesRead().value(u"2026-03-15"_s), 1);
    }

    void readingTime()
    {
        TrackerFixture f;
        ReaderTracker &t = f.make();
        // NaN needs its own check, as a plain "less than or equal to zero" test is false for it; a
        // single NaN or infinity added to a total would spoil it for good.
        for (double nothing : {0.0, -3.0, std::nan(""), std::numeric_limits<double>::infinity()})
            t.addReadingTime(nothing, u"5"_s);
        QCOMPARE(t.localStateUpdatedAt(), 0.0);
        QCOMPARE(f.pushRequests, 0);
        // Ignored input leaves nothing to save, so even an explicit flush creates no file.
        t.flush();
        QVERIFY(!QFile::exists(f.statePath()));

        // The chapter id is used as given: the time is filed under "12dot5" and not under "12.5".
        t.addReadingTime(2.5, u"12dot5"_s);
        QCOMPARE(t.totalReadingSeconds(), 2.5);
        QCOMPARE(t.chapterReadingSeconds(), (QMap<QString, double>{{u"12dot5"_s, 2.5}}));
        QCOMPARE(t.dailyReadingSeconds().value(u"2026-03-14"_s), 2.5);
        QVERIFY(t.localStateUpdatedAt() > 0);
    }

    void chapterProgress()
    {
        TrackerFixture f;
        ReaderTracker &t = f.make();
        ExtraState state;
        // Page 1 has the canonical id and page 2 the raw one, and both count. Page 21 lies beyond
        // the chapter's 20 pages and does not, so the progress is 2 of 20.
        state.uniquePagesRead = {u"12.5-1"_s, u"12dot5-2"_s, u"12.5-21"_s};
        t.replaceCollections(state);
        const ChapterInfo intermission = *f.catalogue->chapterFor(u"12.5"_s);
        QCOMPARE(t.chapterProgress(intermission).read, 2);
        QCOMPARE(t.chapterProgress(intermission).total, 20);
        QVERIFY(!t.isChapterCompleted(intermission));

        // Only the pages that are out count; unmarking leaves the raw-id member alone.
        const ChapterInfo seven = *f.catalogue->chapterFor(u"7"_s);
        // The chapter has 30 pages but 12 are published, so marking adds 7-1 to 7-12 and that
        // already makes it complete.
        t.markChapter(seven, true);
        QCOMPARE(t.chapterProgress(seven).read, 12);
        QVERIFY(t.isChapterCompleted(seven));
        QVERIFY(!t.uniquePagesRead().contains(u"7-13"_s));
        // Takes out only the canonical ids within the chapter's pages, here 12.5-1; the raw
        // 12dot5-2 and the out-of-range 12.5-21 stay.
        t.markChapter(intermission, false);
        QCOMPARE(t.uniquePagesRead(),
                 (QSet<QString>{u"12dot5-2"_s, u"12.5-21"_s, u"7-1"_s, u"7-2"_s, u"7-3"_s, u"7-4"_s, u"7-5"_s,
                                u"7-6"_s, u"7-7"_s, u"7-8"_s, u"7-9"_s, u"7-10"_s, u"7-11"_s, u"7-12"_s}));
    }

    // The furthest page read: the last chapter in catalogue order with a page read, its highest page.
    void furthestPageRead_data()
    {
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QString>("expected"); // empty: none

        QTest::newRow("nothing read") << QStringList() << QString();
        // Compared as text, "9" would sort after "10" and the answer would be 1-9.
        QTest::newRow("pages as numbers, not text: 10 beats 9")
            << QStringList{u"1-3"_s, u"1-9"_s, u"1-10"_s} << u"1-10"_s;
        QTest::newRow("a later chapter beats a higher page, read out of order")
            << QStringList{u"13-2"_s, u"1-20"_s, u"12.5-19"_s} << u"13-2"_s;
        // Page 3 wins over page 20 because chapter 104.5 follows 104 in the catalogue; the answer
        // carries the canonical id though the raw one was stored.
        QTest::newRow("intermission after its chapter, raw id")
            << QStringList{u"104-20"_s, u"104dot5-3"_s} << u"104.5-3"_s;
        // The pages 2 and 9 belong to one chapter under two ids, so 9 is its highest; 12-10 has a
        // higher page but an earlier chapter.
        QTest::newRow("canonical and raw ids of one chapter together")
            << QStringList{u"12.5-2"_s, u"12dot5-9"_s, u"12-10"_s} << u"12.5-9"_s;
        QTest::newRow("chapters the catalogue lacks are passed over")
            << QStringList{u"999-1"_s, u"1-5"_s} << u"1-5"_s;
        QTest::newRow("only plain page numbers count")
            << QStringList{u"1-4"_s, u"1-x"_s, u"1-9-3"_s, u"1-"_s} << u"1-4"_s;
        QTest::newRow("only chapters the catalogue lacks") << QStringList{u"999-1"_s} << QString();
    }
    void furthestPageRead()
    {
        QFETCH(QStringList, read);
        // The default catalogue ends at chapter 80, so these rows need their own, with two
        // intermissions placed straight after their chapters. The array order is the order that
        // decides which chapter is further.
        TrackerFixture f(R"([{"id":"1","title":"A","pages":20},{"id":"12","title":"B","pages":10},
            {"id":"12dot5","title":"Intermission: C","pages":20},{"id":"13","title":"D","pages":10},
            {"id":"104","title":"E","pages":20},{"id":"104dot5","title":"Intermission: F","pages":6},
            {"id":"105","title":"G","pages":20}])");
        ReaderTracker &t = f.make();
        // Starts from the tracker's present collections, so the replacement below changes only the
        // unique pages.
        TrackerCollections collections = t.state();
        for (const QString &page : read)
            collections.uniquePagesRead.insert(page);
        t.replaceCollections(collections);
        const std::optional<PageKey> furthest = t.furthestPageRead();
        // No result is turned into an empty string, which is how the rows write "none".
        QTEST(furthest ? furthest->id() : QString(), "expected");
    }

    void markAllPriorChapters()
    {
        TrackerFixture f(
            R"([{"id":"1","title":"a","pages":2},{"id":"2","title":"b","pages":2},{"id":"3","title":"c","pages":2},{"id":"4","title":"d","pages":2}])");
        ReaderTracker &t = f.make();
        const QList<ChapterInfo> chapters = f.catalogue->chapters();
        // chapters[2] is chapter 3, which is the limit and is not marked itself: two chapters of
        // two pages give four ids.
        t.markAllPriorChapters(chapters[2], chapters);
        QCOMPARE(t.uniquePagesRead(), (QSet<QString>{u"1-1"_s, u"1-2"_s, u"2-1"_s, u"2-2"_s}));
        // Chapter 99 is not in the list, so nothing ends the marking early and all four chapters
        // are filled, 4 x 2 = 8 pages.
        t.markAllPriorChapters(ChapterInfo(u"99"_s, u"x"_s, 1), chapters);
        QCOMPARE(t.uniquePagesRead().size(), 8);
    }

    void countersStopAtTheTop()
    {
        TrackerFixture f;
        constexpr qint64 top = std::numeric_limits<qint64>::max();
        ReaderTracker &t = f.make([&](UserDefaults &d) {
            d.setInteger(u"VOSPagesRead"_s, top);
            // The last page is the largest qint64 as well, so looking for the next page by adding
            // 1 to it would overflow.
            d.setString(u"VOSLastPageViewed"_s, u"5-9223372036854775807"_s);
            d.setInteger(u"VOSConsecutivePages"_s, top);
        });
        // Page 1 of another chapter prolongs the run, so both counters are asked to go one past
        // the top and must stay there.
        t.recordPageVisit(PageKey(u"6"_s, 1), u"Six"_s);
        QCOMPARE(t.vosPagesRead(), top);
        QCOMPARE(t.vosConsecutivePages(), top);
        // The same limit reached by the other way of prolonging a run, the next page of the same
        // chapter.
        t.recordPageVisit(PageKey(u"6"_s, 2), u"Six"_s);
        QCOMPARE(t.vosConsecutivePages(), top);
    }

    void import_data()
    {
        // The tracker in import() starts with last page 3-3, 7 pages read and a run of 3. Where a
        // row expects these values, the import must have left that field alone.
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("markPrior");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("lastPage");
        QTest::addColumn<qint64>("pagesRead");
        QTest::addColumn<qint64>("run");
        QTest::addColumn<int>("uniquePages");
        const QString updated = u"Successfully imported state (Updated cookies)"_s;
        // Chapters 1 to 74 at 20 pages give 1480, less 8 because chapter 7 has only 12 out, plus
        // 20 for chapter 12.5, plus pages 1 to 10 of chapter 75: 1502.
        QTest::addRow("cookie string, prior chapters")
            << u"VOSLastPageViewed=75-10; VOSPagesRead=120; VOSConsecutivePages=15"_s << true
            << u"Successfully imported state (Jumped to 75-10)"_s << u"75-10"_s << qint64(120) << qint64(15)
            << 74 * 20 - 8 + 20 + 10; // chapter 7 has 12 pages out, 12.5 adds 20
        // Without the prior chapters, a jump to page 10 still marks pages 1 to 10 of its own
        // chapter.
        QTest::addRow("cookie string alone")
            << u"VOSLastPageViewed=75-10; VOSPagesRead=120; VOSConsecutivePages=15"_s << false
            << u"Successfully imported state (Jumped to 75-10)"_s << u"75-10"_s << qint64(120) << qint64(15)
            << 10;
        // Blanks around the id are ignored, and a bare id moves the last page without touching the
        // counters.
        QTest::addRow("chapter-page id")
            << u" 75-10\n"_s << false << u"Successfully imported state (Jumped to 75-10)"_s << u"75-10"_s
            << qint64(7) << qint64(3) << 10;
        QTest::addRow("page address") << u"https://www.velvetorchid.example/c12.5/p3"_s << false
                                      << u"Successfully imported state (Jumped to 12.5-3)"_s << u"12.5-3"_s
                                      << qint64(7) << qint64(3) << 3;
        // Page numbers start at 1, so page 0 is raised to 1.
        QTest::addRow("page zero") << u"https://x.example/c12/p0"_s << false
                                   << u"Successfully imported state (Jumped to 12-1)"_s << u"12-1"_s
                                   << qint64(7) << qint64(3) << 1;
        // The equals sign in the query must not make the address pass for a cookie string.
        QTest::addRow("address with a query")
            << u"https://x.example/c12/p4?ref=home"_s << false
            << u"Successfully imported state (Jumped to 12-4)"_s << u"12-4"_s << qint64(7) << qint64(3) << 4;
        // Once a known cookie is found, the address beside it is not followed: the last page stays
        // 3-3 and no page is marked.
        QTest::addRow("cookies beside an address with a query")
            << u"VOSPagesRead=9; https://x.example/c12/p4?a=b"_s << false << updated << u"3-3"_s << qint64(9)
            << qint64(3) << 0;
        // "comment-5" has the shape of a chapter-page id, but the path of the address decides.
        QTest::addRow("address with a fragment")
            << u"https://x.example/c12/p3#comment-5"_s << false
            << u"Successfully imported state (Jumped to 12-3)"_s << u"12-3"_s << qint64(7) << qint64(3) << 3;
        QTest::addRow("quoted value")
            << u"VOSPagesRead=\"42\""_s << false << updated << u"3-3"_s << qint64(42) << qint64(3) << 0;
        // A known name is enough for the import to succeed; its unreadable value leaves the count
        // at 7.
        QTest::addRow("unreadable value")
            << u"VOSPagesRead=abc"_s << false << updated << u"3-3"_s << qint64(7) << qint64(3) << 0;
        // Only the malformed pair is skipped, and the run after it is still taken over.
        QTest::addRow("two equals signs") << u"VOSPagesRead=1=2; VOSConsecutivePages=9"_s << false << updated
                                          << u"3-3"_s << qint64(7) << qint64(9) << 0;
        // A line break separates cookies just as a semicolon does.
        QTest::addRow("last occurrence wins") << u"VOSPagesRead=1\nVOSPagesRead=2"_s << false << updated
                                              << u"3-3"_s << qint64(2) << qint64(3) << 0;
        // The jump itself needs no catalogue entry, but marking does: even with prior chapters
        // asked for, no page is added.
        QTest::addRow("unknown chapter jumps without marking")
            << u"999-4"_s << true << u"Successfully imported state (Jumped to 999-4)"_s << u"999-4"_s
            << qint64(7) << qint64(3) << 0;
        // The last page keeps the full number, while marking stops after 10001 ids; going through
        // every page up to it would never end in practice.
        QTest::addRow("huge page is bounded")
            << u"5-9223372036854775807"_s << false
            << u"Successfully imported state (Jumped to 5-9223372036854775807)"_s
            << u"5-9223372036854775807"_s << qint64(7) << qint64(3) << 10001;
    }

    void import()
    {
        QFETCH(QString, input);
        QFETCH(bool, markPrior);
        TrackerFixture f;
        ReaderTracker &t = f.make([](UserDefaults &d) {
            d.setString(u"VOSLastPageViewed"_s, u"3-3"_s);
            d.setInteger(u"VOSPagesRead"_s, 7);
            d.setInteger(u"VOSConsecutivePages"_s, 3);
            // Higher than any run in the rows, so an import with a smaller run must not lower the
            // best.
            d.setInteger(u"BestConsecutivePages"_s, 20);
        });
        const auto result = t.importStateString(input, markPrior, f.catalogue->chapters());
        QVERIFY(result.ok());
        QTEST(result.value(), "message");
        QTEST(t.vosLastPageViewed(), "lastPage");
        QTEST(t.vosPagesRead(), "pagesRead");
        QTEST(t.vosConsecutivePages(), "run");
        QTEST(static_cast<int>(t.uniquePagesRead().size()), "uniquePages");
        QCOMPARE(t.bestConsecutivePages(), std::max<qint64>(20, t.vosConsecutivePages()));
        // Holds for each row, so an import that succeeds without altering a value is stamped as a
        // change too.
        QVERIFY(t.localStateUpdatedAt() > 0);
    }

    void importFlags()
    {
        TrackerFixture f;
        ReaderTracker &t = f.make();
        // The value is read without regard to case.
        t.importStateString(u"VOSReturningVisitor=YES"_s, false, {});
        QVERIFY(t.vosReturningVisitor());
        t.importStateString(u"VOSReturningVisitor=no"_s, false, {});
        QVERIFY(!t.vosReturningVisitor());
        // Jumping to a page makes the reader a returning visitor, and that outweighs the "no" in
        // the same string.
        t.importStateString(u"VOSReturningVisitor=no; VOSLastPageViewed=4-2"_s, false, {});
        QVERIFY(t.vosReturningVisitor());
        t.importStateString(u"HTTP_IS_RETINA=0"_s, false, {});
        QVERIFY(!t.httpIsRetina());
        t.importStateString(u"HTTP_IS_RETINA=1"_s, false, {});
        QVERIFY(t.httpIsRetina());
        // Only "1" turns this flag on, so "true" turns it off; the flag was set just before to
        // make the change visible.
        t.importStateString(u"HTTP_IS_RETINA=true"_s, false, {});
        QVERIFY(!t.httpIsRetina());

        // Blank input has its own message, apart from the one for text that holds nothing usable.
        const auto empty = t.importStateString(u"  \n "_s, false, {});
        QVERIFY(!empty.ok());
        QCOMPARE(empty.error().description, u"Please enter a cookie string, page URL, or chapter-page ID."_s);
        QCOMPARE(ImportError::domain, "Import"_L1);
        QCOMPARE(ImportError::code, 1);
    }

    void importFullState()
    {
        TrackerFixture f;
        ReaderTracker &t = f.make();
        // Gives the tracker something to lose: the document must replace the collections, not
        // merge with them, so this visit disappears from the history and the unique pages.
        t.recordPageVisit(PageKey(u"4"_s, 1), u"Four"_s);
        ExtraState document;
        document.favorites = {PageKey(u"9"_s, 9)};
        document.uniquePagesRead = {u"9-9"_s};
        document.chapterReadingSeconds = {{u"9"_s, 12.0}};
        const auto result =
            t.importStateString(QString::fromUtf8(document.toJson()), true, f.catalogue->chapters());
        QCOMPARE(result.value(), u"Imported full inkvale state JSON."_s);
        QCOMPARE(t.favorites(), document.favorites);
        QCOMPARE(t.uniquePagesRead(), document.uniquePagesRead);
        QVERIFY(t.history().isEmpty());
        // The last page and the counters are scalars outside the document, so they keep what the
        // visit set.
        QCOMPARE(t.vosLastPageViewed(), u"4-1"_s);
        QCOMPARE(t.vosPagesRead(), 1);

        // A document that does not decode is ordinary text, here text of no form at all.
        QCOMPARE(t.importStateString(u"{\"favorites\": 3}"_s, false, {}).error().description,
                 nothingToImport);
    }

    void importOfNothingChangesNothing_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addRow("a word") << u"hello"_s;
        // Well-formed cookies with unknown names do not count as an import, unlike a known name
        // with an unreadable value.
        QTest::addRow("unknown cookies") << u"session=abc; theme=dark"_s;
        QTest::addRow("an address that is no page") << u"https://x.example/about?x=1"_s;
        QTest::addRow("a chapter without a page") << u"12-"_s;
    }

    void importOfNothingChangesNothing()
    {
        QFETCH(QString, input);
        TrackerFixture f;
        ReaderTracker &t = f.make([](UserDefaults &d) { d.setString(u"VOSLastPageViewed"_s, u"3-3"_s); });
        // A copy taken before the import, since the tracker changes its state in place.
        const TrackerState before = t.state();
        // Prior chapters are asked for on purpose: a failed import must not mark any of them.
        const auto result = t.importStateString(input, true, f.catalogue->chapters());
        QVERIFY(!result.ok());
        QCOMPARE(result.error().description, nothingToImport);
        QVERIFY(t.state() == before);
        QCOMPARE(f.pushRequests, 0);
    }

    void exportClearImportRoundTrip()
    {
        TrackerFixture f;
        ReaderTracker &t = f.make();
        // Chapter 6 is entered at page 1, so the run grows from 0 to 3 over these visits and the
        // exported string has non-default values to carry.
        t.recordPageVisit(PageKey(u"6"_s, 1), u"Six"_s);
        t.recordPageVisit(PageKey(u"6"_s, 2), u"Six"_s);
        t.recordPageVisit(PageKey(u"6"_s, 3), u"Six"_s);
        t.setHttpIsRetina(false);
        const QString exported = t.exportCookieString();
        t.clearAllData();
        // Set to the opposite of the exported value, so that only the import can bring the 0 back.
        t.setHttpIsRetina(true);
        QVERIFY(t.importStateString(exported, false, f.catalogue->chapters()).ok());
        QCOMPARE(t.exportCookieString(), exported);
        // The string holds just the last page, 6-3. The three ids return because a jump marks the
        // pages before it in the chapter, which equals the original set only because reading began
        // at page 1.
        QCOMPARE(t.uniquePagesRead(), (QSet<QString>{u"6-1"_s, u"6-2"_s, u"6-3"_s}));
    }
};

// Passes on the result of qExec, which is 0 when no test failed.
int runTrackerTests(int argc, char **argv)
{
    TrackerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TrackerTest.moc"
