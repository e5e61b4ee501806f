#include "SampleSite.h"

#include "model/Config.h"
#include "offline/DownloadManager.h"
#include "platform/UserDefaults.h"
#include "site/VOSClient.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A manager over its own cache, store and the sample site.
struct Rig
{
    QTemporaryDir dir;
    SampleSite site;
    std::unique_ptr<VOSClient> client;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<DownloadManager> manager;

    Rig()
    {
        QVERIFY(site.listen());
        Config::setSiteBase(site.siteBase());
        Config::setAssetBase(site.assetBase());
        client = std::make_unique<VOSClient>(dir.filePath(u"cache"_s));
        defaults = std::make_unique<UserDefaults>(dir.filePath(u"defaults.ini"_s));
        restart();
    }

    void restart()
    {
        manager = std::make_unique<DownloadManager>(*client, *defaults, [] { return false; });
    }

    bool cached(const QString &chapter, qint64 page) const
    {
        const PageKey key = PageKey::raw(chapter, page);
        return QFileInfo::exists(*client->pageFile(key)) &&
               (QFileInfo::exists(*client->panelFile(key, false, u"png"_s)) ||
                QFileInfo::exists(*client->panelFile(key, false, u"jpg"_s)));
    }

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
            if (rig.manager->activeDownloadsMap().contains(u"5"_s))
                steps.append(rig.manager->activeDownloadsMap().value(u"5"_s).toDouble());
        });
        QSignalSpy finished(rig.manager.get(), &DownloadManager::chapterFinished);
        rig.manager->downloadChapter(chapter(u"5"_s, 20, 5));
        QVERIFY(rig.manager->isDownloading(chapter(u"5"_s, 20, 5)));
        QVERIFY(rig.waitIdle());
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
        QVERIFY(rig.manager->isDownloaded(chapter(u" 5 "_s, 1)));
        QCOMPARE(rig.defaults->stringList(DownloadManager::userDefaultsKey), QStringList{u"5"_s});
    }

    void emptyChapterDownloadsPageOne()
    {
        Rig rig;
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
        QCOMPARE(rig.site.totalRequestCount(), 0);
        QVERIFY(rig.manager->isDownloaded(chapter(u"6"_s, 2)));
    }

    void cancelKeepsFetchedPages()
    {
        Rig rig;
        rig.site.setFault(u"/c8/p3"_s, SampleSite::Fault{.delayMs = 400});
        const ChapterInfo eight = chapter(u"8"_s, 10);
        QSignalSpy finished(rig.manager.get(), &DownloadManager::chapterFinished);
        rig.manager->downloadChapter(eight);
        QTRY_VERIFY_WITH_TIMEOUT(rig.site.requestCount(u"/c8/p3"_s) == 1, 5000);
        rig.manager->cancelDownload(eight);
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
        const QList<ChapterInfo> list{chapter(u"10"_s, 2), chapter(u"11"_s, 3), chapter(u"13"_s, 2)};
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
        QCOMPARE(indexes, (QList<int>{0, 1, 2, 3}));
        QCOMPARE(rig.site.requestCount(u"/c10/p1"_s), 1);
        for (const ChapterInfo &c : list)
            QVERIFY(rig.manager->isDownloaded(c));
    }

    void deleteRemovesOneChapter()
    {
        Rig rig;
        rig.manager->downloadChapter(chapter(u"12"_s, 2));
        rig.manager->downloadChapter(chapter(u"12.5"_s, 2));
        QVERIFY(rig.waitIdle());
        rig.manager->deleteDownload(chapter(u"12"_s, 2));
        QVERIFY(!rig.manager->isDownloaded(chapter(u"12"_s, 2)));
        QVERIFY(rig.manager->isDownloaded(chapter(u"12dot5"_s, 2)));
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
        QCOMPARE(rig.defaults->stringList(DownloadManager::userDefaultsKey), QStringList());
        QVERIFY(rig.waitIdle());
        QTRY_VERIFY(!QFileInfo::exists(rig.dir.filePath(u"cache/pages/c14"_s)));
        QVERIFY(!rig.manager->isDownloaded(chapter(u"15"_s, 3)));
    }

    void unreadableStoredSet()
    {
        Rig rig;
        rig.defaults->setString(DownloadManager::userDefaultsKey, u"12"_s);
        rig.restart();
        QVERIFY(rig.manager->downloadedChapterIDs().isEmpty());
    }
};

QTEST_GUILESS_MAIN(DownloadTest)
#include "DownloadTest.moc"
