/*
 * Checks the home screen's model against a real tracker and a small chapter catalogue, comparing
 * the texts, numbers and signals it yields with expected ones. A Home builds the chain of fixture,
 * tracker, spoiler guard and model; a test seeds it through the `stored` callback or changes the
 * tracker afterwards, then reads the model. Requests to open a page are seen only as openReader
 * signals, so a spy has to exist before the action that emits them. Where notices are counted, the
 * spies are created after the setup, so that seeding is not counted.
 */
#include "HomeViewModel.h"
#include "tracker/SpoilerGuard.h"
#include "tracker/TrackerFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

/// Chapter 1, intermission 12.5 (stored as "12dot5") and chapter 75 with 40 pages published of 45.
const QByteArray bannerCatalogue = R"([
    {"id":"1","title":"Quiet Mornings","pages":24},
    {"id":"12dot5","title":"Intermission: Rain","pages":20,"summary":"Puddles."},
    {"id":"75","title":"Harbour Lights","pages":45,"published":40,"summary":""}
])";

/// A catalogue of `chapters` chapters of `pages` pages each, numbered from 1.
QByteArray evenCatalogue(int chapters, int pages)
{
    // Commas go before the second and later entries, so no trailing comma can make the JSON
    // invalid; evenCatalogue(2, 5) gives ids "1" and "2" with 5 pages each, and zero chapters give
    // "[]".
    QByteArray json = "[";
    for (int i = 1; i <= chapters; ++i) {
        if (i > 1)
            json += ',';
        json += R"({"id":")" + QByteArray::number(i) + R"(","title":"T","pages":)" +
                QByteArray::number(pages) + '}';
    }
    return json + ']';
}

/// The home screen's model over a tracker whose stored scalars the test chooses.
struct Home
{
    // Declaration order matters: members are constructed top to bottom, and each later one is
    // built from those above it. Destruction runs in reverse, so the model goes before the guard
    // it was given a pointer to, and the fixture goes last.
    TrackerFixture fixture;
    ReaderTracker &tracker;
    SpoilerGuard spoilers;
    HomeViewModel model;

    explicit Home(const QByteArray &catalogue, const std::function<void(UserDefaults &)> &stored = {})
        : fixture(catalogue)
        , tracker(fixture.make(stored))
        , spoilers(tracker, *fixture.catalogue)
        , model(tracker, *fixture.catalogue, &spoilers)
    {}

    /// A tracker that has read before and whose last page is `lastViewed` as stored.
    static std::function<void(UserDefaults &)> returning(const QString &lastViewed, bool returning = true)
    {
        // Captures by value because the lambda is called after returning() has ended; a reference
        // to `lastViewed` or to the flag would dangle by then.
        return [=](UserDefaults &d) {
            d.setBoolean(u"VOSReturningVisitor"_s, returning);
            d.setString(u"VOSLastPageViewed"_s, lastViewed);
        };
    }

    // Adds pages to the read set without making a visit, so the resume position stays as stored.
    // Keys go in exactly as written, which lets a test mix the "12.5-4" and "12dot5-4" spellings.
    void markRead(const QStringList &pages)
    {
        // Works on a copy and hands the whole collection back in one call, so pages marked by an
        // earlier markRead are kept and a batch of pages is a single replacement.
        TrackerCollections collections = tracker.state();
        for (const QString &page : pages)
            collections.uniquePagesRead.insert(page);
        tracker.replaceCollections(collections);
    }
};

// Both ends are included: pagesOf("1", 1, 24) gives "1-1" to "1-24", 24 keys. A `from` above `to`
// gives an empty list.
QStringList pagesOf(const QString &chapter, int from, int to)
{
    QStringList pages;
    for (int p = from; p <= to; ++p)
        pages << chapter + u'-' + QString::number(p);
    return pages;
}

} // namespace

// Qt Test runs a slot once for each row its `_data` twin adds. Test bodies build their own Home,
// so nothing read or revealed in one row reaches the next.
class HomeLogicTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void resumeBanner_data()
    {
        QTest::addColumn<QString>("lastViewed");
        QTest::addColumn<QString>("chapter");
        // The column type must match the streamed value exactly, which is why the rows write
        // qint64(10) and not a plain 10: Qt Test asserts on an int streamed into a qint64 column.
        QTest::addColumn<qint64>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("pageText");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("hasIcon");

        // The total is the 40 published pages, not the 45 planned ones, so the bar stands at 10 /
        // 40 = 0.25.
        QTest::newRow("in the catalogue: its published pages")
            << u"75-10"_s << u"75"_s << qint64(10) << u"Harbour Lights"_s << u"Page 10 of 40"_s
            << u"Ch. 75 \u2022 p.10"_s << 0.25 << true;
        // The stored "12dot5" comes out as "12.5", and the title loses its "Intermission: "
        // prefix. 4 / 20 gives 0.2.
        QTest::newRow("intermission: id with a point, clean title")
            << u"12dot5-4"_s << u"12.5"_s << qint64(4) << u"Rain"_s << u"Page 4 of 20"_s
            << u"Ch. 12.5 \u2022 p.4"_s << 0.2 << true;
        // 50 / 40 would be 1.25; the bar is held at 1.0 while the text keeps the real page number.
        QTest::newRow("past the published pages: bar full")
            << u"75-50"_s << u"75"_s << qint64(50) << u"Harbour Lights"_s << u"Page 50 of 40"_s
            << u"Ch. 75 \u2022 p.50"_s << 1.0 << true;
        // Without a catalogue entry the title is made from the id, the total falls back to 10 and
        // there is no icon: 3 / 10 = 0.3.
        QTest::newRow("absent from the catalogue: ten pages")
            << u"999-3"_s << u"999"_s << qint64(3) << u"Chapter 999"_s << u"Page 3 of 10"_s
            << u"Ch. 999 \u2022 p.3"_s << 0.3 << false;
        // The fallback total grows with the page, the larger of 10 and 25 here, so the text never
        // reads "Page 25 of 10".
        QTest::newRow("absent, beyond ten pages: as many as the page")
            << u"999-25"_s << u"999"_s << qint64(25) << u"Chapter 999"_s << u"Page 25 of 25"_s
            << u"Ch. 999 \u2022 p.25"_s << 1.0 << false;
        QTest::newRow("unparseable: chapter 1, page 1")
            << QString() << u"1"_s << qint64(1) << u"Quiet Mornings"_s << u"Page 1 of 24"_s
            << u"Ch. 1 \u2022 p.1"_s << 1.0 / 24 << true;
        // The chapter part of "75-x" is readable, yet the whole key is dropped: the result is
        // chapter 1, page 1, not chapter 75 from its start.
        QTest::newRow("no page number: chapter 1, page 1")
            << u"75-x"_s << u"1"_s << qint64(1) << u"Quiet Mornings"_s << u"Page 1 of 24"_s
            << u"Ch. 1 \u2022 p.1"_s << 1.0 / 24 << true;
    }
    void resumeBanner()
    {
        QFETCH(QString, lastViewed);
        Home home(bannerCatalogue, Home::returning(lastViewed));
        const HomeViewModel &m = home.model;
        QVERIFY(m.returningVisitor());
        // QTEST compares with the current row's value in the named column, so these columns need
        // no QFETCH of their own.
        QTEST(m.resumeChapter(), "chapter");
        QTEST(m.resumePage(), "page");
        QTEST(m.bannerTitle(), "title");
        QTEST(m.bannerPageText(), "pageText");
        QTEST(m.resumeCaption(), "caption");
        QFETCH(double, progress);
        // QCOMPARE on doubles allows a tiny relative difference, so quotients such as 1.0 / 24
        // need not match to the last bit.
        QCOMPARE(m.bannerProgress(), progress);
        QTEST(!m.bannerIconUrl().isEmpty(), "hasIcon");

        // The button goes where the banner says.
        QSignalSpy open(&home.model, &HomeViewModel::openReader);
        // The signal's arguments are compared with the model's own getters, already checked
        // against the row, so button and banner cannot drift apart.
        home.model.resume();
        QCOMPARE(open.count(), 1);
        QCOMPARE(open.first().at(0).toString(), m.resumeChapter());
        QCOMPARE(open.first().at(1).toLongLong(), m.resumePage());
    }

    // Beside the resume position, the furthest page read when the two differ.
    void furthestRead_data()
    {
        QTest::addColumn<bool>("returning");
        QTest::addColumn<QString>("lastViewed");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QString>("caption"); // empty: hidden

        QTest::newRow("nothing read: hidden") << true << u"75-10"_s << QStringList() << QString();
        QTest::newRow("the position is the furthest page: hidden")
            << true << u"75-10"_s << QStringList{u"1-24"_s, u"75-10"_s} << QString();
        // Position and read page use different spellings of one chapter. Comparing the raw strings
        // would see two pages and show the line wrongly.
        QTest::newRow("the same page under the raw id: hidden")
            << true << u"12.5-9"_s << QStringList{u"12dot5-9"_s} << QString();
        // Furthest goes by place in the story, not by order of marking: 75-31 sits between two
        // earlier pages in the list and still wins over 12.5-4 and 1-24.
        QTest::newRow("moved back: shown")
            << true << u"12dot5-4"_s << QStringList{u"12.5-4"_s, u"75-31"_s, u"1-24"_s}
            << u"Furthest read: Ch. 75 • p.31"_s;
        // Chapter 12.5 ranks above chapter 1, so an intermission takes part in the ordering like a
        // numbered chapter.
        QTest::newRow("an intermission is the furthest")
            << true << u"1-2"_s << QStringList{u"1-2"_s, u"12dot5-7"_s} << u"Furthest read: Ch. 12.5 • p.7"_s;
        // Page 75-31 is read and lies past 1-1, but the line stays hidden because the tracker does
        // not count as returning.
        QTest::newRow("first-time reader: no resume position to stand beside")
            << false << u"1-1"_s << QStringList{u"75-31"_s} << QString();
    }
    void furthestRead()
    {
        QFETCH(bool, returning);
        QFETCH(QString, lastViewed);
        QFETCH(QStringList, read);
        QFETCH(QString, caption);
        Home home(bannerCatalogue, Home::returning(lastViewed, returning));
        home.markRead(read);
        QCOMPARE(home.model.furthestCaption(), caption);
        QCOMPARE(home.model.showFurthest(), !caption.isEmpty());
        QSignalSpy open(&home.model, &HomeViewModel::openReader);
        // Called in the hidden rows too: openFurthest itself must send no request then, whether or
        // not the screen shows a button for it.
        home.model.openFurthest();
        if (caption.isEmpty()) {
            QCOMPARE(open.count(), 0);
            return;
        }
        QCOMPARE(open.count(), 1);
        QCOMPARE(open.first().at(0).toString(), home.model.furthestChapter());
        QCOMPARE(open.first().at(1).toLongLong(), home.model.furthestPage());
        // Ties the caption to the two getters, so the text cannot name one page while the request
        // opens another.
        QVERIFY(caption.endsWith(home.model.furthestChapter() + u" • p."_s +
                                 QString::number(home.model.furthestPage())));
    }

    // The line follows the tracker live: it appears when the position moves back and goes once the
    // reader is at the furthest page again.
    void furthestFollowsThePosition()
    {
        Home home(bannerCatalogue, Home::returning(u"75-31"_s));
        home.markRead({u"1-1"_s, u"75-31"_s});
        QVERIFY(!home.model.showFurthest());
        // Created after markRead, so the counts below cover only the moves that follow.
        QSignalSpy changed(&home.model, &HomeViewModel::furthestChanged);
        // Moves the position alone. The read set still holds 75-31, which now lies ahead of 1-1,
        // so the line appears.
        home.tracker.setVosLastPageViewed(u"1-1"_s);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(home.model.furthestCaption(), u"Furthest read: Ch. 75 • p.31"_s);
        // Page 75-31 was already read, so the furthest page does not change; only the position
        // catches up with it, and that alone must announce the change.
        home.tracker.recordPageVisit(PageKey(u"75"_s, 31), u"Harbour Lights"_s);
        QCOMPARE(changed.count(), 2);
        QVERIFY(!home.model.showFurthest());
        // Reading on moves the furthest page itself; the reader is there, so nothing to show.
        home.tracker.recordPageVisit(PageKey(u"75"_s, 32), u"Harbour Lights"_s);
        QVERIFY(!home.model.showFurthest());
        // The furthest page stays readable, and current, while the line is hidden.
        QCOMPARE(home.model.furthestPage(), 32);
    }

    void buttonsOpenTheReader_data()
    {
        QTest::addColumn<QByteArray>("catalogue");
        QTest::addColumn<bool>("returning");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QVariantList>("expected"); // chapter and page, empty: no request

        QTest::newRow("first-time reader starts at chapter 1 whatever was stored")
            << bannerCatalogue << false << u"start"_s << QVariantList{u"1"_s, 1};
        // The newest chapter is the catalogue's last entry, here an intermission; the request
        // carries "12.5" although the catalogue spells it "12dot5".
        QTest::newRow("newest chapter, first page, canonical id")
            << QByteArray(R"([{"id":"1","title":"A","pages":3},{"id":"12dot5","title":"B","pages":4}])")
            << true << u"newest"_s << QVariantList{u"12.5"_s, 1};
        QTest::newRow("empty catalogue: no newest chapter to open")
            << QByteArray("[]") << true << u"newest"_s << QVariantList{};
        // Resume takes the stored "75-10" as it is and does not require the chapter to be in the
        // catalogue, unlike readNewest, which needs an entry to open.
        QTest::newRow("resume in an empty catalogue still opens the last page")
            << QByteArray("[]") << true << u"resume"_s << QVariantList{u"75"_s, 10};
    }
    void buttonsOpenTheReader()
    {
        QFETCH(QByteArray, catalogue);
        QFETCH(bool, returning);
        QFETCH(QString, action);
        QFETCH(QVariantList, expected);
        Home home(catalogue, Home::returning(u"75-10"_s, returning));
        QCOMPARE(home.model.returningVisitor(), returning);
        QSignalSpy open(&home.model, &HomeViewModel::openReader);
        // Calls the method by name through the meta-object, so it has to stay a slot or be
        // invokable. The model lives in this thread, so the call has finished when invokeMethod
        // returns and the spy can be read at once.
        QMetaObject::invokeMethod(&home.model, action == "start"_L1    ? "startFromBeginning"
                                               : action == "newest"_L1 ? "readNewest"
                                                                       : "resume");
        if (expected.isEmpty()) {
            QCOMPARE(open.count(), 0);
            return;
        }
        QCOMPARE(open.count(), 1);
        QCOMPARE(open.first().at(0).toString(), expected.at(0).toString());
        // The rows hold the page as an int while the signal is read as a 64-bit number; converting
        // both sides avoids comparing variants of different types.
        QCOMPARE(open.first().at(1).toLongLong(), expected.at(1).toLongLong());
    }

    void newestChapter_data()
    {
        QTest::addColumn<QByteArray>("catalogue");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("buttonText");

        QTest::newRow("the last chapter, empty summary")
            << bannerCatalogue << true << u"75"_s << u"75. Harbour Lights"_s << QString()
            << u"Read Chapter 75"_s;
        // A numbered chapter is labelled "75. Harbour Lights", but an intermission puts its number
        // inside the prefix: "Intermission: Rain" becomes "Intermission 12.5: Rain".
        QTest::newRow("an intermission with a summary")
            << QByteArray(R"([{"id":"1","title":"A","pages":3},)"
                          R"({"id":"12dot5","title":"Intermission: Rain","pages":4,"summary":"Puddles."}])")
            << true << u"12.5"_s << u"Intermission 12.5: Rain"_s << u"Puddles."_s << u"Read Chapter 12.5"_s;
        QTest::newRow("no summary at all") << QByteArray(R"([{"id":"3","title":"C","pages":3}])") << true
                                           << u"3"_s << u"3. C"_s << QString() << u"Read Chapter 3"_s;
        QTest::newRow("empty catalogue: no card")
            << QByteArray("[]") << false << QString() << QString() << QString() << QString();
    }
    void newestChapter()
    {
        QFETCH(QByteArray, catalogue);
        Home home(catalogue);
        QTEST(home.model.hasNewestChapter(), "present");
        QTEST(home.model.newestChapterID(), "id");
        QTEST(home.model.newestLabel(), "label");
        // A null and an empty QString compare equal, so this holds for a missing summary as well
        // as for one given as "".
        QTEST(home.model.newestSummary(), "summary");
        QTEST(home.model.newestButtonText(), "buttonText");
    }

    // The newest chapter's card is covered while it lies past the furthest page read, until revealed.
    void newestCardCoversAChapterNotReached()
    {
        Home home(evenCatalogue(3, 10));
        QVERIFY(!home.model.newestHidden()); // off by default
        QSignalSpy newest(&home.model, &HomeViewModel::newestChanged);
        // Turning the guard on must reach the card by itself, with one notice and no change in the
        // tracker.
        home.spoilers.setEnabled(true);
        QCOMPARE(newest.count(), 1);
        QVERIFY(home.model.newestHidden());
        QCOMPARE(home.model.newestLabel(), u"3. Not read yet"_s);
        QCOMPARE(home.model.newestSummary(), u"Not read yet"_s);
        // What opens it is no secret.
        QCOMPARE(home.model.newestButtonText(), u"Read Chapter 3"_s);

        // 2-10 is the last page before chapter 3, so the card is still covered at the boundary; a
        // single page of chapter 3 is enough to uncover it.
        home.markRead({u"2-10"_s});
        QVERIFY(home.model.newestHidden());
        home.markRead({u"3-1"_s});
        QVERIFY(!home.model.newestHidden());
        QCOMPARE(home.model.newestLabel(), u"3. T"_s);
        // Uncovered, the summary is empty because evenCatalogue writes none; the "Not read yet"
        // seen earlier was the cover's own text.
        QCOMPARE(home.model.newestSummary(), QString());

        // A reveal holds for the rest of the run only.
        Home other(evenCatalogue(3, 10));
        other.spoilers.setEnabled(true);
        other.model.revealNewest();
        QVERIFY(!other.model.newestHidden());
        QCOMPARE(other.model.newestLabel(), u"3. T"_s);
        // A new guard and model over the same tracker stand in for the next run. The card is
        // covered again, so the reveal was not saved through the tracker. The guard is declared
        // before the model that points to it, and so outlives it.
        SpoilerGuard nextRun(other.tracker, *other.fixture.catalogue);
        nextRun.setEnabled(true);
        HomeViewModel again(other.tracker, *other.fixture.catalogue, &nextRun);
        QVERIFY(again.newestHidden());
        other.spoilers.setEnabled(false);
        QVERIFY(!other.model.newestHidden());
    }

    void archiveProgress_data()
    {
        QTest::addColumn<QByteArray>("catalogue");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("completed");
        QTest::addColumn<double>("fraction");

        QTest::newRow("empty catalogue")
            << QByteArray("[]") << QStringList() << u"0 of 0 pages (0%)"_s << u"0/0 read"_s << 0.0;
        // Read pages are counted even without a catalogue, so the total of 0 must be caught before
        // dividing: the share is 0 rather than infinite.
        QTest::newRow("empty catalogue, pages read elsewhere")
            << QByteArray("[]") << QStringList{u"5-1"_s} << u"1 of 0 pages (0%)"_s << u"0/0 read"_s << 0.0;
        QTest::newRow("one of three chapters: 33, not 34")
            << evenCatalogue(3, 1) << QStringList{u"1-1"_s} << u"1 of 3 pages (33%)"_s << u"1/3 read"_s
            << 1.0 / 3;
        // Chapter 1 is read in full and chapter 2 by half, so 150 pages count towards the share
        // but only one chapter as completed.
        QTest::newRow("150 of 1000") << evenCatalogue(10, 100)
                                     << (pagesOf(u"1"_s, 1, 100) + pagesOf(u"2"_s, 1, 50))
                                     << u"150 of 1000 pages (15%)"_s << u"1/10 read"_s << 0.15;
        // 29 / 100 × 100 is 28.999… in doubles, and the fraction is cut.
        QTest::newRow("29 of 100 cut to 28") << evenCatalogue(1, 100) << pagesOf(u"1"_s, 1, 29)
                                             << u"29 of 100 pages (28%)"_s << u"0/1 read"_s << 0.29;
        QTest::newRow("a chapter counts its published pages")
            << QByteArray(R"([{"id":"7","title":"S","pages":30,"published":12}])") << pagesOf(u"7"_s, 1, 12)
            << u"12 of 12 pages (100%)"_s << u"1/1 read"_s << 1.0;
        // Two pages of chapter 1 and one of chapter 999 make 3 / 2 = 1.5. Unlike the banner's bar,
        // this fraction is not held at 1.0.
        QTest::newRow("pages outside the catalogue count: over 100%")
            << evenCatalogue(1, 2) << QStringList{u"1-1"_s, u"1-2"_s, u"999-1"_s} << u"3 of 2 pages (150%)"_s
            << u"1/1 read"_s << 1.5;
    }
    void archiveProgress()
    {
        QFETCH(QByteArray, catalogue);
        QFETCH(QStringList, read);
        Home home(catalogue);
        // The pages are marked once the model already exists, so its figures have to follow the
        // tracker rather than be read once at construction.
        home.markRead(read);
        QTEST(home.model.archiveSummary(), "summary");
        QTEST(home.model.completedText(), "completed");
        QFETCH(double, fraction);
        QCOMPARE(home.model.archiveFraction(), fraction);
    }

    // Each change of the tracker announces what it moved on the card it moved, once, and leaves the
    // other cards alone (the reading timer changes the tracker every second while reading).
    void followsTheTracker_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("bannerNotices");
        QTest::addColumn<int>("archiveNotices");
        QTest::addColumn<QString>("pageText");
        QTest::addColumn<QString>("summary");

        // The total of 84 is 24 + 20 + 40 published pages. One page is 1.19%, cut to 1; the 24
        // pages of chapter 1 in the next row are 28.57%, cut to 28.
        QTest::newRow("a visit") << u"visit"_s << 1 << 1 << u"Page 10 of 40"_s << u"1 of 84 pages (1%)"_s;
        QTest::newRow("a chapter marked read")
            << u"mark"_s << 0 << 1 << u"Page 1 of 24"_s << u"24 of 84 pages (28%)"_s;
        // Setting the last page moves the banner but counts nothing as read, which is why the
        // archive card gets no notice and stays at 0 pages.
        QTest::newRow("the last page set")
            << u"last"_s << 1 << 0 << u"Page 20 of 40"_s << u"0 of 84 pages (0%)"_s;
        QTest::newRow("reading time") << u"time"_s << 0 << 0 << u"Page 1 of 24"_s << u"0 of 84 pages (0%)"_s;
    }
    void followsTheTracker()
    {
        QFETCH(QString, change);
        QFETCH(int, bannerNotices);
        QFETCH(int, archiveNotices);
        Home home(bannerCatalogue);
        // The last check relies on this start: the reader must be new for the visit row to show
        // the switch to returning.
        QVERIFY(!home.model.returningVisitor());
        QSignalSpy banner(&home.model, &HomeViewModel::bannerChanged);
        QSignalSpy archive(&home.model, &HomeViewModel::archiveChanged);
        QSignalSpy newest(&home.model, &HomeViewModel::newestChanged);

        if (change == "visit"_L1)
            home.tracker.recordPageVisit(PageKey(u"75"_s, 10), u"Harbour Lights"_s);
        else if (change == "mark"_L1)
            home.tracker.markChapter(*home.fixture.catalogue->chapterFor(u"1"_s), true);
        else if (change == "last"_L1)
            home.tracker.setVosLastPageViewed(u"75-20"_s);
        else
            home.tracker.addReadingTime(5, u"1"_s);

        // A visit changes both the last page and the returning state, yet the banner must announce
        // them as one change, not two.
        QCOMPARE(banner.count(), bannerNotices);
        QCOMPARE(archive.count(), archiveNotices);
        QCOMPARE(newest.count(), 0);
        QTEST(home.model.bannerPageText(), "pageText");
        QTEST(home.model.archiveSummary(), "summary");
        // The first visit makes a returning reader: the banner turns to its resume form at once.
        QCOMPARE(home.model.returningVisitor(), change == "visit"_L1);
    }

    // The screenshot switch draws the form it names whatever the tracker holds or comes to hold,
    // changes nothing stored, and hands the banner back to the tracker when cleared.
    void overrideBanner_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<bool>("drawnAfterVisit");

        // The last two columns are the form drawn with the switch set, first before and then after
        // a recorded visit. A visit makes the tracker returning, so only a form that is really
        // forced stays first-time.
        QTest::newRow("first-time reader drawn returning") << false << u"returning"_s << true << true;
        QTest::newRow("returning reader drawn first-time") << true << u"firstTime"_s << false << false;
        QTest::newRow("first-time reader kept first-time") << false << u"firstTime"_s << false << false;
        // Names are matched with case: "Returning" is not "returning", so the banner follows the
        // tracker, first-time before the visit and returning after it.
        QTest::newRow("an unknown name follows the tracker") << false << u"Returning"_s << false << true;
    }
    void overrideBanner()
    {
        QFETCH(bool, stored);
        QFETCH(QString, form);
        Home home(bannerCatalogue, Home::returning(u"75-10"_s, stored));
        QSignalSpy banner(&home.model, &HomeViewModel::bannerChanged);
        // setProperty returns true only for a declared property, so a misspelt or removed name
        // fails here instead of quietly becoming a dynamic property.
        QVERIFY(home.model.setProperty("overrideBanner", form));
        // One notice is expected in all four rows, including those where the form drawn stays the
        // same.
        QCOMPARE(banner.count(), 1);
        QTEST(home.model.returningVisitor(), "drawn");
        // Only the form is forced: the page shown is still the tracker's.
        QCOMPARE(home.model.bannerPageText(), u"Page 10 of 40"_s);
        QCOMPARE(home.tracker.vosReturningVisitor(), stored);

        home.tracker.recordPageVisit(PageKey(u"75"_s, 12), u"Harbour Lights"_s);
        QTEST(home.model.returningVisitor(), "drawnAfterVisit");
        QCOMPARE(home.model.bannerPageText(), u"Page 12 of 40"_s);

        home.model.setOverrideBanner(QString());
        QCOMPARE(home.model.returningVisitor(), home.tracker.vosReturningVisitor());
        // The visit above made the tracker returning in all rows, so a cleared switch must show
        // that even where first-time was forced.
        QVERIFY(home.model.returningVisitor());
    }

    // The numbers are also read through the property system, as QML reads them.
    void propertiesCarryTheNumbers()
    {
        Home home(bannerCatalogue, Home::returning(u"75-10"_s));
        home.markRead(pagesOf(u"1"_s, 1, 24));
        QCOMPARE(home.model.property("bannerPageText").toString(), u"Page 10 of 40"_s);
        QCOMPARE(home.model.property("bannerProgress").toDouble(), 0.25);
        // 24 of 84 pages is 28.57%, cut to 28. The expected values here are all non-empty and
        // non-zero, so a property that is not registered, which reads as an invalid variant,
        // cannot pass by accident.
        QCOMPARE(home.model.property("archivePercent").toLongLong(), 28);
        QCOMPARE(home.model.property("completedChapters").toInt(), 1);
        QCOMPARE(home.model.property("chapterCount").toInt(), 3);
        QCOMPARE(home.model.property("archiveTotalPages").toLongLong(), 84);
    }
};

// Starts a QCoreApplication only, so the tests run without a display. The .moc include below is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(HomeLogicTest)
#include "HomeLogicTest.moc"
