// How much of a chapter is readable offline, and putting right what is not: damaged files found and
// fetched again, the missing pages of a chapter fetched alone, the archive row's count and button, the
// settings screen's check, and `inkvale-cli verify`, all against the sample site.

#include "SampleSite.h"

#include "archive/ChapterListModel.h"
#include "catalogue/ChapterRepository.h"
#include "core/InkvaleCore.h"
#include "model/Config.h"
#include "offline/DownloadManager.h"
#include "settings/SettingsViewModel.h"
#include "site/VOSClient.h"
#include "tracker/ReaderTracker.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

/// The services over a folder of the test's own and the bundled catalogue, fetching from the sample
/// site.
struct Rig
{
    QTemporaryDir dir;
    SampleSite site;
    std::unique_ptr<InkvaleCore> core;

    Rig()
    {
        if (!site.listen())
            return;
        Config::setSiteBase(site.siteBase());
        Config::setAssetBase(site.assetBase());
        InkvaleCore::Options options;
        options.settingsPath = dir.filePath(u"defaults.ini"_s);
        options.statePath = dir.filePath(u"state.json"_s);
        options.catalogueFolder = dir.filePath(u"none"_s);
        options.cacheDir = dir.filePath(u"cache"_s);
        options.watchFiles = false;
        core = std::make_unique<InkvaleCore>(std::move(options));
    }

    DownloadManager &downloads() { return core->downloads(); }
    /// The reader's setting, which downloads follow: high resolution unless turned off.
    [[nodiscard]] bool retina() const { return core->tracker().httpIsRetina(); }
    ChapterInfo chapter(const QString &id)
    {
        return core->catalogue().chapterFor(id).value_or(ChapterInfo());
    }

    /// Runs a chapter's download (or its missing pages) to the end; whether it counts as downloaded.
    bool download(const ChapterInfo &chapter, bool onlyMissing = false)
    {
        QSignalSpy finished(&downloads(), &DownloadManager::chapterFinished);
        if (onlyMissing)
            downloads().fetchMissing(chapter);
        else
            downloads().downloadChapter(chapter);
        if (!finished.wait(30000))
            return false;
        return finished.last().at(1).toBool();
    }

    DownloadManager::VerifyReport verify(const QList<ChapterInfo> &chapters, bool repair)
    {
        return QCoro::waitFor(
            downloads().verifyOffline(chapters, DownloadManager::VerifyScope::named, repair));
    }

    [[nodiscard]] QString imageFile(const QString &chapter, qint64 page) const
    {
        const PageKey key = PageKey::raw(chapter, page);
        const QString type = SampleSite::isJpegOnly(chapter, page) ? u"jpg"_s : u"png"_s;
        return core->client().panelFile(key, retina(), type).value_or(QString());
    }
    [[nodiscard]] QString recordFile(const QString &chapter, qint64 page) const
    {
        return core->client().pageFile(PageKey::raw(chapter, page)).value_or(QString());
    }
};

enum class Damage
{
    cutInHalf,
    withoutEndMarker,
    scrambled,
};

bool damage(const QString &path, Damage how)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    file.close();
    switch (how) {
    case Damage::cutInHalf:
        bytes.truncate(bytes.size() / 2);
        break;
    case Damage::withoutEndMarker:
        // What a decoder forgives: every pixel is there, only the last two bytes are not.
        bytes.chop(2);
        break;
    case Damage::scrambled:
        // Same size, both ends intact, the middle overwritten: only a whole decode tells.
        for (qsizetype i = bytes.size() * 2 / 5; i < bytes.size() * 3 / 5; ++i)
            bytes[i] = '\x55';
        break;
    }
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QSize imageSize(const QString &path)
{
    QImageReader reader(path);
    return reader.read().size();
}

} // namespace

Q_DECLARE_METATYPE(Damage)

class VerifyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void damagedFileIsFoundAndFetchedAgain_data()
    {
        QTest::addColumn<qint64>("page");
        QTest::addColumn<bool>("record");
        QTest::addColumn<Damage>("how");
        // Page 7 has only a JPEG, page 3 a PNG.
        QTest::addRow("jpeg cut in half") << qint64(7) << false << Damage::cutInHalf;
        QTest::addRow("jpeg without its end marker") << qint64(7) << false << Damage::withoutEndMarker;
        QTest::addRow("png cut in half") << qint64(3) << false << Damage::cutInHalf;
        QTest::addRow("png without its end") << qint64(3) << false << Damage::withoutEndMarker;
        QTest::addRow("png scrambled inside") << qint64(3) << false << Damage::scrambled;
        QTest::addRow("record cut in half") << qint64(5) << true << Damage::cutInHalf;
    }

    void damagedFileIsFoundAndFetchedAgain()
    {
        QFETCH(qint64, page);
        QFETCH(bool, record);
        QFETCH(Damage, how);
        Rig rig;
        QVERIFY(rig.core);
        // The first eight pages of chapter 1 are enough to hold both kinds of image.
        const ChapterInfo one(u"1"_s, u"Quiet Mornings"_s, 24, {}, 8);
        QVERIFY(rig.download(one));
        const QString file = record ? rig.recordFile(u"1"_s, page) : rig.imageFile(u"1"_s, page);
        QVERIFY(damage(file, how));

        const DownloadManager::VerifyReport found = rig.verify({one}, false);
        QCOMPARE(found.chapters.size(), 1);
        QCOMPARE(found.chapters[0].found.damaged, QList<qint64>{page});
        QCOMPARE(found.chapters[0].now.stored, 7);
        QCOMPARE(found.stillMissing, 1);
        QVERIFY2(QFileInfo::exists(file), "a check without repair leaves the files alone");

        rig.site.resetCounts();
        const DownloadManager::VerifyReport repaired = rig.verify({one}, true);
        QCOMPARE(repaired.damaged, 1);
        QCOMPARE(repaired.repaired, 1);
        QCOMPARE(repaired.stillMissing, 0);
        QVERIFY(repaired.chapters[0].now.complete());
        // Only the damaged file went back to the site.
        const QString path =
            record ? u"/c1/p%1"_s.arg(page) : SampleSite::pageImagePath(u"1"_s, page, rig.retina());
        QCOMPARE(rig.site.requestCount(path), 1);
        // A page without a PNG asks for one first.
        const bool jpegFirstAsksForPng = !record && SampleSite::isJpegOnly(u"1"_s, page);
        QCOMPARE(rig.site.totalRequestCount(), jpegFirstAsksForPng ? 2 : 1);
        if (!record)
            QCOMPARE(imageSize(file), SampleSite::pageImageSize(u"1"_s, page, rig.retina()));
        QVERIFY(rig.downloads().isDownloaded(one));
    }

    // Pages 18 to 24 of chapter 1's 24 fail: the other 17 are offline, the row says so and offers the
    // rest, and fetching them asks the site for those pages only.
    void interruptedDownloadIsCountedAndCompleted()
    {
        Rig rig;
        QVERIFY(rig.core);
        const ChapterInfo one = rig.chapter(u"1"_s);
        QCOMPARE(one.availablePages(), 24);
        for (int page = 18; page <= 24; ++page)
            rig.site.setFault(u"/c1/p%1"_s.arg(page), SampleSite::Fault{.status = 500});
        QVERIFY(!rig.download(one));
        QCOMPARE(rig.downloads().failure(one)->pages.size(), 7);

        ChapterListModel list;
        list.attach({&rig.core->catalogue(), &rig.core->tracker(), &rig.core->downloads()});
        const QModelIndex row = list.index(list.rowOf(u"1"_s));
        const QModelIndex untouched = list.index(list.rowOf(u"2"_s));
        // Counting happens away from the rows, which say nothing until it is back.
        QCOMPARE(list.data(row, ChapterListModel::OfflineTextRole).toString(), QString());
        QCOMPARE(list.data(untouched, ChapterListModel::OfflineTextRole).toString(), QString());
        QTRY_COMPARE(list.data(row, ChapterListModel::OfflineTextRole).toString(),
                     u"17 of 24 pages offline"_s);
        QCOMPARE(list.data(row, ChapterListModel::FetchMissingTextRole).toString(), u"Fetch 7 missing"_s);
        QCOMPARE(list.data(row, ChapterListModel::MissingPagesRole).toInt(), 7);
        QCOMPARE(list.data(row, ChapterListModel::DownloadStateRole).toInt(),
                 ChapterListModel::NotDownloaded);
        QTRY_VERIFY(rig.downloads().offlineStatus(rig.chapter(u"2"_s)).has_value());
        QCOMPARE(rig.downloads().offlineStatus(rig.chapter(u"2"_s))->stored, 0);
        QCOMPARE(list.data(untouched, ChapterListModel::OfflineTextRole).toString(), QString());

        rig.site.clearFaults();
        rig.site.resetCounts();
        QList<double> steps;
        connect(&rig.downloads(), &DownloadManager::activeDownloadsChanged, this, [&] {
            if (rig.downloads().isDownloading(one))
                steps.append(rig.downloads().downloadProgress(one));
        });
        QSignalSpy finished(&rig.downloads(), &DownloadManager::chapterFinished);
        list.fetchMissing(u"1"_s);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.last().at(1).toBool(), true);
        // Progress runs over the seven missing pages, as a download's does over all of them.
        QList<double> each{0.0};
        for (int page = 1; page <= 7; ++page)
            each.append(page / 7.0);
        QCOMPARE(steps, each);
        QCOMPARE(rig.site.requestCount(u"/c1/p17"_s), 0);
        for (int page = 18; page <= 24; ++page)
            QCOMPARE(rig.site.requestCount(u"/c1/p%1"_s.arg(page)), 1);
        // Their images came with the failed download already.
        QCOMPARE(rig.site.requestCount(SampleSite::pageImagePath(u"1"_s, 18, rig.retina())), 0);

        QVERIFY(rig.downloads().isDownloaded(one));
        QTRY_COMPARE(rig.downloads().offlineStatus(one)->stored, 24);
        QCOMPARE(list.data(row, ChapterListModel::DownloadStateRole).toInt(), ChapterListModel::Downloaded);
        QCOMPARE(list.data(row, ChapterListModel::OfflineTextRole).toString(), QString());
        QCOMPARE(list.data(row, ChapterListModel::FetchMissingTextRole).toString(), QString());
    }

    // Pages read online are cached as they are shown: the archive row's count follows without a
    // download or a restart.
    void readingOnlineUpdatesTheCount()
    {
        Rig rig;
        QVERIFY(rig.core);
        const ChapterInfo two = rig.chapter(u"2"_s);
        ChapterListModel list;
        list.attach({&rig.core->catalogue(), &rig.core->tracker(), &rig.core->downloads()});
        const QModelIndex row = list.index(list.rowOf(u"2"_s));
        (void)list.data(row, ChapterListModel::OfflineTextRole);
        QTRY_VERIFY(rig.downloads().offlineStatus(two).has_value());
        QCOMPARE(rig.downloads().offlineStatus(two)->stored, 0);

        // As the reader does: the page's record, then its image.
        bool done = false;
        bool fetched = true;
        const auto read = [&]() -> QCoro::Task<> {
            for (qint64 page = 1; page <= 3; ++page) {
                const PageKey key = PageKey::raw(u"2"_s, page);
                fetched = fetched && (co_await rig.core->client().fetchPageMetadata(key)).ok();
                fetched = fetched && (co_await rig.core->client().fetchPanelData(key, rig.retina())).ok();
            }
            done = true;
        };
        auto reading = read();
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QVERIFY(fetched);
        QTRY_COMPARE(list.data(row, ChapterListModel::OfflineTextRole).toString(),
                     u"3 of %1 pages offline"_s.arg(two.availablePages()));
        QCOMPARE(list.data(row, ChapterListModel::MissingPagesRole).toInt(), two.availablePages() - 3);

        // The other image size has none of those pages; going back finds them again.
        const bool size = rig.retina();
        rig.core->tracker().setHttpIsRetina(!size);
        QTRY_COMPARE(rig.downloads().offlineStatus(two)->stored, 0);
        QCOMPARE(list.data(row, ChapterListModel::OfflineTextRole).toString(), QString());
        rig.core->tracker().setHttpIsRetina(size);
        QTRY_COMPARE(list.data(row, ChapterListModel::OfflineTextRole).toString(),
                     u"3 of %1 pages offline"_s.arg(two.availablePages()));
    }

    // The settings screen's check over every chapter with files: it finds the damaged page, fetches
    // it again and says so; a second run finds nothing wrong; a stopped one says it stopped.
    void settingsCheckRepairsAndCanBeStopped()
    {
        Rig rig;
        QVERIFY(rig.core);
        const ChapterInfo seven = rig.chapter(u"7"_s);
        QCOMPARE(seven.availablePages(), 18);
        QVERIFY(rig.download(seven));
        SettingsViewModel settings({&rig.core->catalogue(), &rig.core->tracker(), &rig.core->downloads(),
                                    &rig.core->client(), nullptr, nullptr});
        QStringList progress;
        connect(&settings, &SettingsViewModel::offlineCheckChanged, this, [&] {
            if (settings.isCheckingOffline() &&
                progress.value(progress.size() - 1) != settings.offlineCheckProgressText())
                progress.append(settings.offlineCheckProgressText());
        });

        QVERIFY(damage(rig.imageFile(u"7"_s, 14), Damage::cutInHalf));
        settings.checkOfflineFiles();
        QVERIFY(settings.isCheckingOffline());
        QTRY_VERIFY_WITH_TIMEOUT(!settings.isCheckingOffline(), 30000);
        QCOMPARE(settings.offlineCheckResult(), u"Repaired 1 page"_s);
        QVERIFY2(progress.contains(u"Checking 18 of 18 pages"_s), qPrintable(progress.join(u" | "_s)));
        QVERIFY2(progress.contains(u"Fetching 1 of 1 pages"_s), qPrintable(progress.join(u" | "_s)));
        QCOMPARE(rig.site.requestCount(SampleSite::pageImagePath(u"7"_s, 14, rig.retina())), 2);

        settings.checkOfflineFiles();
        QTRY_VERIFY_WITH_TIMEOUT(!settings.isCheckingOffline(), 30000);
        QCOMPARE(settings.offlineCheckResult(), u"All 18 pages are fine"_s);

        // A fetch that would hang for minutes: stopping aborts it and the check ends at once.
        QVERIFY(damage(rig.imageFile(u"7"_s, 14), Damage::cutInHalf));
        rig.site.setFault(SampleSite::pageImagePath(u"7"_s, 14, rig.retina()),
                          SampleSite::Fault{.delayMs = 120'000});
        settings.checkOfflineFiles();
        QTRY_COMPARE_WITH_TIMEOUT(rig.downloads().verifyPhase(), DownloadManager::VerifyPhase::fetching,
                                  30000);
        settings.stopCheckingOfflineFiles();
        QTRY_VERIFY_WITH_TIMEOUT(!settings.isCheckingOffline(), 10000);
        QCOMPARE(settings.offlineCheckResult(), u"Check stopped"_s);
        QVERIFY(rig.downloads().isDownloaded(seven));
    }

    // The command line: a missing page fails the check, --repair fetches it, and the check passes.
    void cliVerifyFailsUntilRepaired()
    {
        QTemporaryDir home;
        SampleSite site;
        QVERIFY(site.listen());
        const auto cli = [&](const QStringList &arguments) {
            QProcess process;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(u"INKVALE_SITE_BASE"_s, site.siteBase());
            environment.insert(u"INKVALE_ASSET_BASE"_s, site.assetBase());
            environment.insert(u"XDG_CACHE_HOME"_s, home.filePath(u"cache"_s));
            environment.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
            environment.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
            process.setProcessEnvironment(environment);
            QSignalSpy finished(&process, &QProcess::finished);
            process.start(QString::fromUtf8(INKVALE_CLI_EXE), arguments);
            // The site answers from this process's event loop: wait by running it.
            if (!process.waitForStarted() || (finished.isEmpty() && !finished.wait(30000)))
                return std::pair(-1, QString());
            return std::pair(process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()));
        };

        QCOMPARE(cli({u"download"_s, u"7"_s}).first, 0);
        // A fresh profile reads at high resolution.
        const QString image = home.filePath(u"cache/inkvale/panels/c7/p4@2x.png"_s);
        QVERIFY(QFile::remove(image));

        auto [status, out] = cli({u"verify"_s, u"7"_s});
        QCOMPARE(status, 1);
        QCOMPARE(out, u"7: 17 of 18 pages offline (missing 4)\n"_s);

        site.resetCounts();
        std::tie(status, out) = cli({u"verify"_s, u"7"_s, u"--repair"_s});
        QCOMPARE(status, 0);
        QCOMPARE(out, u"7: 18 of 18 pages offline (repaired 4)\n"_s);
        QCOMPARE(site.totalRequestCount(), 1);
        QCOMPARE(imageSize(image), SampleSite::pageImageSize(u"7"_s, 4, true));

        // Without chapters it looks at whatever the cache holds.
        std::tie(status, out) = cli({u"verify"_s});
        QCOMPARE(status, 0);
        QCOMPARE(out, u"7: 18 of 18 pages offline\n"_s);

        QCOMPARE(cli({u"verify"_s, u"7"_s, u"9999"_s}).first, 3);
    }
};

QTEST_MAIN(VerifyTest)
#include "VerifyTest.moc"
