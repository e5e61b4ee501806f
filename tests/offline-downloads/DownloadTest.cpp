/*
 * Runs DownloadManager against a local sample site and checks its signals, the stored set of
 * downloaded ids, the cache files and the requests the site receives. A test builds a Rig, sets
 * faults such as delays or error codes where it needs them, starts downloads and waits until the
 * manager is idle. Requests and answers move only while the event loop runs, so counters are read
 * after such a wait. A delayed path holds a download at a known page, which lets a test cancel,
 * stop or delete in the middle.
 */
#include "SampleSite.h"

#include "model/Config.h"
#include "offline/DownloadManager.h"
#include "platform/UserDefaults.h"
#include "site/VOSClient.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A manager over its own cache, store and the sample site.
struct Rig
{
    // Destruction runs in reverse order of declaration: the manager goes before the store and
    // client it was built from, and the temporary folder goes last.
    QTemporaryDir dir;
    SampleSite site;
    std::unique_ptr<VOSClient> client;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DownloadManager> manager;

    Rig()
    {
        QVERIFY(site.listen());
        // Config is global, so each Rig points it at its own site; two rigs alive at once would
        // overwrite each other's bases.
        Config::setSiteBase(site.siteBase());
        Config::setAssetBase(site.assetBase());
        client = std::make_unique<VOSClient>(dir.filePath(u"cache"_s));
        defaults = std::make_unique<UserDefaults>(dir.filePath(u"defaults.ini"_s));
        restart();
    }

    // Imitates a program restart: the new manager shares only the store and the client with the
    // old one. Connections and spies on the old manager end with it and have to be set up again.
    void restart()
    {
        manager = std::make_unique<DownloadManager>(*client, *defaults, [] { return false; });
    }

    // A page counts as cached when its page file exists along with a panel file in either of two
    // formats.
    bool cached(const QString &chapter, qint64 page) const
    {
        const PageKey key = PageKey::raw(chapter, page);
        return QFileInfo::exists(*client->pageFile(key)) &&
               (QFileInfo::exists(*client->panelFile(key, false, u"png"_s)) ||
                QFileInfo::exists(*client->panelFile(key, false, u"jpg"_s)));
    }

    // Looks at isBusy first, because a spy created after idle was sent would wait for the whole
    // timeout and then report failure.
    bool waitIdle(int timeout = 20000)
    {
        if (!manager->isBusy())
            return true;
        QSignalSpy idle(manager.get(), &DownloadManager::idle);
        return idle.wait(timeout);
    }
};

ChapterInfo chapter(const QString &id, qint64 pages, std::optional<qint64> published = {})
{
    return ChapterInfo(id, u"Chapter "_s + id, pages, {}, published);
}

/// What the site sees: requests between their arrival and their answer, at most how many at once,
/// and the chapter of every request in order of arrival.
struct SiteLoad
{
    // Drops only when the site answers, so a request aborted by the client stays counted.
    int inFlight = 0;
    int most = 0;
    int received = 0;
    int answered = 0;
    QStringList chapters;

    explicit SiteLoad(SampleSite &site)
    {
        QObject::connect(&site, &SampleSite::requestReceived, &site, [this](const QString &path) {
            ++received;
            most = std::max(most, ++inFlight);
            // Takes the chapter from page, image and thumbnail paths: /c17/p3 gives 17,
            // /comics/9/2.png gives 9, /dynimg/lqthumb/18-4.jpg gives 18. Another path adds an
            // empty string, so the list keeps one entry per request.
            static const QRegularExpression chapterOf(u"^/(?:c|comics/|dynimg/lqthumb/)([0-9.]+)[/-]"_s);
            chapters.append(chapterOf.match(path).captured(1));
        });
        QObject::connect(&site, &SampleSite::answering, &site, [this](const QString &) {
            --inFlight;
            ++answered;
        });
    }
};

} // namespace

class DownloadTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void progressStepsPerPage()
    {
        Rig rig;
        QList<double> steps;
        connect(rig.manager.get(), &DownloadManager::activeDownloadsChanged, this, [&] {
            // Skips signals sent while the chapter has no entry; value() would turn those into a
            // stray 0.
            if (rig.manager->activeDownloadsMap().contains(u"5"_s))
                steps.append(rig.manager->activeDownloadsMap().value(u"5"_s).toDouble());
        });
        QSignalSpy finished(rig.manager.get(), &DownloadManager::chapterFinished);
        rig.manager->downloadChapter(chapter(u"5"_s, 20, 5));
        QVERIFY(rig.manager->isDownloading(chapter(u"5"_s, 20, 5)));
        QVERIFY(rig.waitIdle());
        // Five of the 20 pages are published, so there is one start value and five steps of 0.2.
        QCOMPARE(steps, (QList<double>{0.0, 0.2, 0.4, 0.6, 0.8, 1.0}));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][1].toBool(), true);
        QVERIFY(rig.manager->isDownloaded(chapter(u"5"_s, 20, 5)));
        QVERIFY(!rig.manager->isDownloading(chapter(u"5"_s, 20, 5)));
        for (int p = 1; p <= 5; ++p)
            QVERIFY(rig.cached(u"5"_s, p));
        QCOMPARE(rig.site.requestCount(u"/c5/p6"_s), 0);
        QCOMPARE(rig.site.requestCount(u"/dynimg/lqthumb/5-5.jpg"_s), 1);

        // The set survives a restart; a second start while one runs does nothing.
        rig.restart();
        // Blanks around the id and another page count do not matter: the lookup goes by the
        // cleaned-up id.
        QVERIFY(rig.manager->isDownloaded(chapter(u" 5 "_s, 1)));
        QCOMPARE(rig.defaults->stringList(DownloadManager::userDefaultsKey), QStringList{u"5"_s});
    }

    void emptyChapterDownloadsPageOne()
    {
        Rig rig;
        // Zero pages count as one, as in availablePages, so page 1 is requested and page 2 is not.
        rig.manager->downloadChapter(chapter(u"3"_s, 0));
        QVERIFY(rig.waitIdle());
        QCOMPARE(rig.site.requestCount(u"/c3/p1"_s), 1);
        QCOMPARE(rig.site.requestCount(u"/c3/p2"_s), 0);
        QVERIFY(rig.manager->isDownloaded(chapter(u"3"_s, 0)));
    }

    void secondStartIsIgnored()
    {
        Rig rig;
        rig.manager->downloadChapter(chapter(u"6"_s, 2));
        rig.manager->downloadChapter(chapter(u"6"_s, 2));
        QVERIFY(rig.waitIdle());
        QCOMPARE(rig.site.requestCount(u"/c6/p1"_s), 1);
        // Downloading a downloaded chapter again is served from the cache and keeps it downloaded.
        rig.site.resetCounts();
        rig.manager->downloadChapter(chapter(u"6"_s, 2));
        QVERIFY(rig.waitIdle());
        // The counts were reset after the first download, so 0 means that not even a page document
        // was fetched again.
        QCOMPARE(rig.site.totalRequestCount(), 0);
        QVERIFY(rig.manager->isDownloaded(chapter(u"6"_s, 2)));
    }

    // One page at a time: the pages before the one cancelled are complete and stay in the cache.
    void cancelKeepsFetchedPages()
    {
        Rig rig;
        // Works although the manager already exists: the setting is not fixed at construction.
        // With one page at a time, the request for page 3 proves that pages 1 and 2 are done.
        rig.defaults->setInteger(DownloadManager::parallelismKey, 1);
        rig.site.setFault(u"/c8/p3"_s, SampleSite::Fault{.delayMs = 400});
        const ChapterInfo eight = chapter(u"8"_s, 10);
        QSignalSpy finished(rig.manager.get(), &DownloadManager::chapterFinished);
        rig.manager->downloadChapter(eight);
        QTRY_VERIFY_WITH_TIMEOUT(rig.site.requestCount(u"/c8/p3"_s) == 1, 5000);
        rig.manager->cancelDownload(eight);
        // The chapter leaves the active set at once; the manager itself may stay busy until the
        // open request ends.
        QVERIFY(!rig.manager->isDownloading(eight));
        QVERIFY(rig.waitIdle());
        QCOMPARE(finished.last()[1].toBool(), false);
        QVERIFY(!rig.manager->isDownloaded(eight));
        QVERIFY(rig.cached(u"8"_s, 1) && rig.cached(u"8"_s, 2));
        QCOMPARE(rig.site.requestCount(u"/c8/p4"_s), 0);
        QVERIFY(!rig.manager->failure(eight));
    }

    // Nothing reachable: every page is attempted, progress still moves, and the chapter is not
    // reported as readable offline.
    void failedPagesLeaveTheChapterNotDownloaded()
    {
        Rig rig;
        rig.site.setFault(SampleSite::anyPath(), SampleSite::Fault{.status = 500});
        const ChapterInfo nine = chapter(u"9"_s, 3);
        double lastProgress = 0;
        connect(rig.manager.get(), &DownloadManager::activeDownloadsChanged, this, [&] {
            if (rig.manager->isDownloading(nine))
                lastProgress = rig.manager->downloadProgress(nine);
        });
        rig.manager->downloadChapter(nine);
        QVERIFY(rig.waitIdle());
        QCOMPARE(lastProgress, 1.0);
        QVERIFY(!rig.manager->isDownloaded(nine));
        QCOMPARE(rig.manager->failure(nine)->pages, (QList<qint64>{1, 2, 3}));
        QVERIFY(!rig.manager->failure(nine)->lastError.isEmpty());

        // One missing image among good pages names just that page; a later good run clears it.
        rig.site.clearFaults();
        // Both formats have to be missing; with just one of them blocked the page could still be
        // completed by the other.
        rig.site.setFault(u"/comics/9/2.png"_s, SampleSite::Fault{.status = 404});
        rig.site.setFault(u"/comics/9/2.jpg"_s, SampleSite::Fault{.status = 404});
        rig.manager->downloadChapter(nine);
        QVERIFY(rig.waitIdle());
        QCOMPARE(rig.manager->failure(nine)->pages, QList<qint64>{2});
        rig.site.clearFaults();
        rig.manager->downloadChapter(nine);
        QVERIFY(rig.waitIdle());
        QVERIFY(!rig.manager->failure(nine));
        QVERIFY(rig.manager->isDownloaded(nine));
    }

    void stopAllAndResume()
    {
        Rig rig;
        rig.defaults->setInteger(DownloadManager::parallelismKey, 1);
        const QList<ChapterInfo> list{chapter(u"10"_s, 2), chapter(u"11"_s, 3), chapter(u"13"_s, 2)};
        // Holds the second chapter at page 2, so the stop falls after chapter 10 is complete and
        // before 11 is.
        rig.site.setFault(u"/c11/p2"_s, SampleSite::Fault{.delayMs = 400});
        QList<int> indexes;
        connect(rig.manager.get(), &DownloadManager::downloadAllCurrentIndexChanged, this,
                [&] { indexes.append(rig.manager->downloadAllCurrentIndex()); });
        rig.manager->downloadAll(list);
        QVERIFY(rig.manager->isDownloadingAll());
        QCOMPARE(rig.manager->downloadAllTotal(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(rig.site.requestCount(u"/c11/p2"_s) == 1, 5000);
        rig.manager->stopDownloadingAll();
        QVERIFY(!rig.manager->isDownloadingAll());
        QVERIFY(rig.waitIdle());
        QVERIFY(rig.manager->isDownloaded(list[0]));
        QVERIFY(!rig.manager->isDownloaded(list[1]));
        QCOMPARE(rig.site.requestCount(u"/c11/p3"_s), 0);
        QCOMPARE(indexes, (QList<int>{1, 2}));

        rig.site.clearFaults();
        indexes.clear();
        rig.manager->downloadAll(list);
        QVERIFY(rig.waitIdle());
        // The stopped run left the index at 2, so starting again reports the return to 0 before
        // counting up to 3.
        QCOMPARE(indexes, (QList<int>{0, 1, 2, 3}));
        QCOMPARE(rig.site.requestCount(u"/c10/p1"_s), 1);
        for (const ChapterInfo &c : list)
            QVERIFY(rig.manager->isDownloaded(c));
    }

    void deleteRemovesOneChapter()
    {
        Rig rig;
        // The ids share a beginning, so removing 12 by prefix would also take 12.5.
        rig.manager->downloadChapter(chapter(u"12"_s, 2));
        rig.manager->downloadChapter(chapter(u"12.5"_s, 2));
        QVERIFY(rig.waitIdle());
        rig.manager->deleteDownload(chapter(u"12"_s, 2));
        QVERIFY(!rig.manager->isDownloaded(chapter(u"12"_s, 2)));
        QVERIFY(rig.manager->isDownloaded(chapter(u"12dot5"_s, 2)));
        // The files may go after deleteDownload has returned, hence the retry; the downloaded set
        // changes at once.
        QTRY_VERIFY(!QFileInfo::exists(rig.dir.filePath(u"cache/pages/c12"_s)));
        QVERIFY(!QFileInfo::exists(rig.dir.filePath(u"cache/panels/c12"_s)));
        QVERIFY(!QFileInfo::exists(rig.dir.filePath(u"cache/thumbs/c12"_s)));
        QVERIFY(rig.cached(u"12.5"_s, 2));
        QCOMPARE(rig.defaults->stringList(DownloadManager::userDefaultsKey), QStringList{u"12.5"_s});
    }

    void deleteAllDuringWholeList()
    {
        Rig rig;
        rig.manager->downloadChapter(chapter(u"14"_s, 1));
        QVERIFY(rig.waitIdle());
        rig.site.setFault(u"/c15/p1"_s, SampleSite::Fault{.delayMs = 300});
        rig.manager->downloadAll({chapter(u"15"_s, 3), chapter(u"16"_s, 3)});
        QTRY_VERIFY_WITH_TIMEOUT(rig.site.requestCount(u"/c15/p1"_s) == 1, 5000);
        rig.manager->deleteAllDownloads();
        QVERIFY(!rig.manager->isDownloadingAll());
        QVERIFY(rig.manager->downloadedChapterIDs().isEmpty());
        // The key still holds a list, only an empty one; an absent key would compare unequal here.
        QCOMPARE(rig.defaults->stringList(DownloadManager::userDefaultsKey), QStringList());
        QVERIFY(rig.waitIdle());
        QTRY_VERIFY(!QFileInfo::exists(rig.dir.filePath(u"cache/pages/c14"_s)));
        QVERIFY(!rig.manager->isDownloaded(chapter(u"15"_s, 3)));
    }

    void pagesInFlightStayWithinTheSetting_data()
    {
        QTest::addColumn<std::optional<int>>("setting");
        QTest::addColumn<int>("expected");
        // Without a stored value four pages run at once. Stored numbers are held to the range 1 to
        // 6, so 40 acts as 6 and 0 as 1.
        QTest::addRow("unset") << std::optional<int>() << 4;
        QTest::addRow("one") << std::optional<int>(1) << 1;
        QTest::addRow("six") << std::optional<int>(6) << 6;
        QTest::addRow("above the range") << std::optional<int>(40) << 6;
        QTest::addRow("below the range") << std::optional<int>(0) << 1;
    }

    // Slow answers on every path keep each page's requests in flight long enough to overlap.
    void pagesInFlightStayWithinTheSetting()
    {
        QFETCH(std::optional<int>, setting);
        QFETCH(int, expected);
        Rig rig;
        if (setting)
            rig.defaults->setInteger(DownloadManager::parallelismKey, *setting);
        QCOMPARE(rig.manager->parallelism(), expected);
        rig.site.setFault(SampleSite::anyPath(), SampleSite::Fault{.delayMs = 60});
        SiteLoad load(rig.site);
        const ChapterInfo seventeen = chapter(u"17"_s, 8);
        QList<double> steps;
        connect(rig.manager.get(), &DownloadManager::activeDownloadsChanged, this, [&] {
            if (rig.manager->isDownloading(seventeen))
                steps.append(rig.manager->downloadProgress(seventeen));
        });
        rig.manager->downloadChapter(seventeen);
        QVERIFY(rig.waitIdle());
        // The peak must reach the limit and not just stay under it; eight pages are enough to fill
        // even six places. Requests are counted, not pages, so a page opening two at once could
        // push it over.
        QCOMPARE(load.most, expected);
        QCOMPARE(load.inFlight, 0);
        // Pages finish in any order, yet each counts once: 0, 1/8, 2/8 … 1.
        QList<double> each{0.0};
        for (int page = 1; page <= 8; ++page)
            each.append(page / 8.0);
        QCOMPARE(steps, each);
        QVERIFY(rig.manager->isDownloaded(seventeen));
        for (int page = 1; page <= 8; ++page)
            QVERIFY(rig.cached(u"17"_s, page));
    }

    void cancelAbortsEveryRequest_data()
    {
        // The first row blocks everything, so the download hangs on its first requests. The second
        // lets pages and panels through and blocks only thumbnails, so the cancel is tested at
        // another stage.
        QTest::addColumn<QStringList>("slowPaths");
        QTest::addRow("waiting for pages") << QStringList{SampleSite::anyPath()};
        QStringList thumbnails;
        for (int page = 1; page <= 10; ++page)
            thumbnails.append(u"/dynimg/lqthumb/18-%1.jpg"_s.arg(page));
        QTest::addRow("waiting for thumbnails") << thumbnails;
    }

    // The slow answers would take far longer than the test waits: only aborted requests let the
    // download end, and none of them is ever answered.
    void cancelAbortsEveryRequest()
    {
        QFETCH(QStringList, slowPaths);
        Rig rig;
        for (const QString &path : slowPaths)
            rig.site.setFault(path, SampleSite::Fault{.delayMs = 120'000});
        SiteLoad load(rig.site);
        const ChapterInfo eighteen = chapter(u"18"_s, 10);
        QSignalSpy finished(rig.manager.get(), &DownloadManager::chapterFinished);
        rig.manager->downloadChapter(eighteen);
        QTRY_COMPARE_WITH_TIMEOUT(load.inFlight, 4, 10000);
        // Taken before the cancel; equal numbers after idle show that no new request went out and
        // none was answered.
        const int answeredBefore = load.answered;
        const int receivedBefore = load.received;
        rig.manager->cancelDownload(eighteen);
        QVERIFY(!rig.manager->isDownloading(eighteen));
        QVERIFY(rig.waitIdle());
        QCOMPARE(load.received, receivedBefore);
        QCOMPARE(load.answered, answeredBefore);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished[0][1].toBool(), false);
        QVERIFY(!rig.manager->isDownloaded(eighteen));
        QVERIFY(!rig.manager->failure(eighteen));
        // Nothing may have been written yet, so an absent list is treated as empty.
        QVERIFY(rig.defaults->stringList(DownloadManager::userDefaultsKey).value_or(QStringList()).isEmpty());
    }

    // The whole list: one chapter after another, several pages at once inside each.
    void wholeListKeepsChaptersApart()
    {
        Rig rig;
        rig.site.setFault(SampleSite::anyPath(), SampleSite::Fault{.delayMs = 40});
        SiteLoad load(rig.site);
        const QList<ChapterInfo> list{chapter(u"19"_s, 6), chapter(u"20"_s, 6)};
        rig.manager->downloadAll(list);
        QVERIFY(rig.waitIdle());
        QCOMPARE(load.most, 4);
        const qsizetype firstOfSecond = load.chapters.indexOf(u"20"_s);
        QVERIFY(firstOfSecond > 0);
        // The last request of 19 comes directly before the first of 20, so the two blocks do not
        // interleave.
        QCOMPARE(load.chapters.lastIndexOf(u"19"_s), firstOfSecond - 1);
        QVERIFY(rig.manager->isDownloaded(list[0]) && rig.manager->isDownloaded(list[1]));
    }

    void unreadableStoredSet()
    {
        Rig rig;
        // A plain string where a list is expected: the manager must start with an empty set. The
        // restart is needed because the first manager was built before the value was written.
        rig.defaults->setString(DownloadManager::userDefaultsKey, u"12"_s);
        rig.restart();
        QVERIFY(rig.manager->downloadedChapterIDs().isEmpty());
    }
};

QTEST_GUILESS_MAIN(DownloadTest)
#include "DownloadTest.moc"
