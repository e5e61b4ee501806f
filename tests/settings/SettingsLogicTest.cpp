/*
 * Runs the settings screen's view model and the backup view model against a real InkvaleCore whose
 * files live in a temporary folder. A fixture writes the catalogue and, on request, a list of
 * downloaded ids, then builds the core and the view model over them; calling its start() again
 * stands for restarting the app, which is how the tests see what was really stored. Work that
 * finishes later, such as sizing the cache, deleting downloads or a backup, is awaited through the
 * event loop before its result is checked. The tests share nothing but the site addresses set once
 * at the beginning.
 */
#include "ReadingBackupViewModel.h"
#include "SettingsViewModel.h"
#include "core/InkvaleCore.h"
#include "model/Config.h"
#include "offline/DownloadManager.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "tracker/ReaderTracker.h"
#include "tracker/SpoilerGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

/// A core over a folder of the test's own, with a catalogue of three chapters and, when asked,
/// chapter 1 already downloaded.
struct Settings
{
    // The order of these members matters: they are destroyed from last to first, so the model goes
    // before the core it points into, and the folder is removed only after both.
    QTemporaryDir dir;
    std::unique_ptr<InkvaleCore> core;
    std::unique_ptr<SettingsViewModel> model;

    // The files must be on disk before start(), which hands their paths to the core. The
    // downloaded ids go in through a UserDefaults that is synchronized and closed by the end of
    // its block, so the core does not share the file with a second open writer.
    explicit Settings(const QStringList &downloaded = {})
    {
        AtomicFile::write(dir.filePath(u"chapters.json"_s), R"([
            {"id":"1","title":"Quiet Mornings","pages":24},
            {"id":"2","title":"Harbour Lights","pages":40},
            {"id":"3","title":"Lanterns","pages":20}
        ])");
        if (!downloaded.isEmpty()) {
            UserDefaults defaults(dir.filePath(u"defaults.ini"_s));
            defaults.setStringList(DownloadManager::userDefaultsKey, downloaded);
            defaults.synchronize();
        }
        start();
    }

    /// A core (and screen) over the folder's files as they are now: the next run of the app.
    void start()
    {
        // The model holds raw pointers to the core's services, so it is dropped first. Dropping
        // the old core here also matters: assigning over it would build the new core while the old
        // one was still alive on the same files.
        model.reset();
        core.reset();
        InkvaleCore::Options options;
        options.settingsPath = dir.filePath(u"defaults.ini"_s);
        options.statePath = dir.filePath(u"state.json"_s);
        options.catalogueFiles = {dir.filePath(u"chapters.json"_s)};
        options.catalogueFolder = dir.filePath(u"none"_s);
        options.cacheDir = dir.filePath(u"cache"_s);
        options.watchFiles = false;
        core = std::make_unique<InkvaleCore>(std::move(options));
        model = std::make_unique<SettingsViewModel>(
            SettingsViewModel::Services{&core->catalogue(), &core->tracker(), &core->downloads(),
                                        &core->client(), nullptr, nullptr, &core->spoilers()});
    }
};

} // namespace

class SettingsLogicTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test. The label checked in
    // aboutLinksNameTheSiteHost depends on the site base set here.
    void initTestCase()
    {
        // Nothing listens here, so nothing leaves the machine.
        Config::setSiteBase(u"http://127.0.0.1:9"_s);
        Config::setAssetBase(u"http://127.0.0.1:9"_s);
    }

    void bulkProgressNeverDividesByZero()
    {
        // With a total of 0 the fraction behaves as if the total were 1: 0 done gives 0 and 1 done
        // gives 1, so the result stays finite.
        QCOMPARE(SettingsViewModel::bulkFraction(0, 0), 0.0);
        QCOMPARE(SettingsViewModel::bulkFraction(1, 0), 1.0);
        QCOMPARE(SettingsViewModel::bulkFraction(2, 8), 0.25);

        Settings s;
        // A done count of 0 is a bulk download that has begun, even with a total of 0; a count of
        // -1 means that none is running.
        s.model->previewBulkDownload(0, 0);
        QVERIFY(s.model->isDownloadingAll());
        QCOMPARE(s.model->bulkProgressText(), u"0/0"_s);
        QVERIFY(std::isfinite(s.model->bulkProgress()));
        QCOMPARE(s.model->bulkProgress(), 0.0);
        s.model->previewBulkDownload(-1, 0);
        QVERIFY(!s.model->isDownloadingAll());
    }

    void titleFollowsTheSegment()
    {
        Settings s;
        QCOMPARE(s.model->title(), u"Settings"_s);
        QSignalSpy changed(s.model.get(), &SettingsViewModel::selectedSectionChanged);
        s.model->setSelectedSection(1);
        QCOMPARE(s.model->title(), u"Reading Tracker"_s);
        QCOMPARE(changed.count(), 1);
        s.model->setSelectedSection(0);
        QCOMPARE(s.model->title(), u"Settings"_s);
    }

    void downloadsCountAndDeleteAll()
    {
        Settings none;
        QCOMPARE(none.model->offlineSummary(), u"0 of 3 available offline"_s);
        QVERIFY(!none.model->canDeleteDownloads());

        // Only the stored id list is seeded, with no page files, so the count comes from that list
        // and the 3 from the catalogue.
        Settings one({u"1"_s});
        QCOMPARE(one.model->offlineSummary(), u"1 of 3 available offline"_s);
        QVERIFY(one.model->canDeleteDownloads());
        one.model->setShowDeleteAllDownloadsConfirm(true);
        one.model->deleteAllDownloads();
        // Deleting also lowers the confirmation flag, and the count drops at once, without waiting
        // for the work behind it.
        QVERIFY(!one.model->showDeleteAllDownloadsConfirm());
        QVERIFY(!one.model->canDeleteDownloads());
        QCOMPARE(one.model->offlineSummary(), u"0 of 3 available offline"_s);
        // Lets the deletion finish before the fixture takes down the core and the folder.
        QTRY_VERIFY(!one.core->downloads().isBusy());
    }

    // The size is worked out on the pool: the text says so until the answer is back.
    void cacheSizeIsCalculatedThenShown()
    {
        Settings s;
        // The texts in the order they were shown: a quick pool may answer before the test looks.
        QStringList shown;
        QObject::connect(s.model.get(), &SettingsViewModel::cacheSizeChanged, s.model.get(),
                         [&] { shown.append(s.model->cacheSize()); });
        // The first calculation has to end before the file is added, or its late answer could be
        // mistaken for the refreshed one.
        QTRY_VERIFY(s.model->cacheSize() != u"Calculating..."_s);
        QVERIFY(QDir().mkpath(s.dir.filePath(u"cache/pages"_s)));
        QVERIFY(AtomicFile::write(s.dir.filePath(u"cache/pages/a.json"_s), QByteArray(300'000, 'x')));
        shown.clear();
        s.model->refreshCacheSize();
        // No event loop runs between the refresh and this line, so the placeholder must be
        // announced inside the call itself. value(0) gives an empty string if nothing was
        // announced, which fails the comparison instead of reading past the end.
        QCOMPARE(shown.value(0), u"Calculating..."_s);
        QTRY_VERIFY(s.model->cacheSize() != u"Calculating..."_s);
        const QString filled = s.model->cacheSize();
        s.model->clearCache();
        // Both conditions are needed: the first alone could pass on the old text before the new
        // calculation has started, the second alone on the placeholder.
        QTRY_VERIFY(s.model->cacheSize() != u"Calculating..."_s && s.model->cacheSize() != filled);
        QVERIFY(!QFileInfo::exists(s.dir.filePath(u"cache/pages/a.json"_s)));
    }

    void spoilerSafeModeIsKept()
    {
        Settings s;
        QVERIFY(!s.model->spoilerSafeMode());
        QSignalSpy changed(s.model.get(), &SettingsViewModel::readingSettingsChanged);
        s.model->setSpoilerSafeMode(true);
        QCOMPARE(changed.count(), 1);
        QVERIFY(s.core->spoilers().enabled());
        // A reveal is no change of the setting.
        s.core->spoilers().revealChapter(u"3"_s);
        QCOMPARE(changed.count(), 1);

        // Replaces the core and the model, so what follows can only come from the files. The spy
        // watched the old model and is of no use from here on.
        s.start();
        QVERIFY(s.model->spoilerSafeMode());
        QVERIFY(s.core->spoilers().isChapterHidden(u"3"_s)); // the reveal was not kept
        // Reads the key through a separate UserDefaults, to show that the setting is in the file
        // and not just in the core's memory.
        QCOMPARE(UserDefaults(s.dir.filePath(u"defaults.ini"_s)).boolean(QString(SpoilerGuard::enabledKey)),
                 true);
        s.model->setSpoilerSafeMode(false);
        s.start();
        QVERIFY(!s.model->spoilerSafeMode());
    }

    void themePresetIsStoredByName()
    {
        Settings s;
        QCOMPARE(s.model->themePresetIndex(), 0);
        s.model->setThemePresetRaw(u"dracula"_s);
        QCOMPARE(s.core->tracker().themePresetRaw(), u"dracula"_s);
        QCOMPARE(s.model->themePresetIndex(), 4);
        // Only a preset's exact name is a preset.
        s.model->setThemePresetRaw(u"Dracula"_s);
        // An unknown name is ignored and the earlier preset stays.
        QCOMPARE(s.core->tracker().themePresetRaw(), u"dracula"_s);
        const QVariantList presets = SettingsViewModel::themePresets();
        QCOMPARE(presets.size(), 6);
        // The index from themePresetIndex() is a position in this list, so reordering the presets
        // changes both.
        QCOMPARE(presets.at(4).toMap().value(u"label"_s).toString(), u"\U0001F9DB Dracula"_s);
    }

    void resetClearsTheReadingState()
    {
        Settings s;
        s.core->tracker().recordPageVisit(PageKey(u"2"_s, 5), QString());
        // Makes sure there is something to clear, or the zero after the reset would prove nothing.
        QVERIFY(s.core->tracker().vosPagesRead() > 0);
        s.model->setShowResetConfirm(true);
        s.model->resetReadingData();
        QVERIFY(!s.model->showResetConfirm());
        QCOMPARE(s.core->tracker().vosPagesRead(), qint64(0));
    }

    // Export, reset, import: the same state back. A file that is not a backup changes nothing and
    // says why; so does one whose body was changed after it was written.
    void backupExportAndImport()
    {
        Settings s;
        ReaderTracker &tracker = s.core->tracker();
        // Four pages of chapter 2 and one of chapter 1 make the 5 pages that the export message
        // must name.
        for (int page = 1; page <= 4; ++page)
            tracker.recordPageVisit(PageKey(u"2"_s, page), u"Harbour Lights"_s);
        tracker.recordPageVisit(PageKey(u"1"_s, 7), u"Quiet Mornings"_s);
        tracker.setDayStartHour(4);
        TrackerState before = tracker.state();
        ReadingBackupViewModel backups(tracker);
        QSignalSpy changed(&backups, &ReadingBackupViewModel::changed);

        // The backups folder does not exist yet, so the export has to create it.
        const QString file = s.dir.filePath(u"backups/mine.json"_s);
        backups.exportTo(QUrl::fromLocalFile(file));
        // exportTo returns while the work is still going on; failed() and message() describe its
        // outcome only once busy() is false again.
        QVERIFY(backups.busy());
        QTRY_VERIFY(!backups.busy());
        QVERIFY2(!backups.failed(), qPrintable(backups.message()));
        QVERIFY(backups.message().contains(u"5 pages read"_s));

        tracker.clearAllData();
        // Moves the hour away from 4, so that finding 4 at the end shows the import brought it
        // back.
        tracker.setDayStartHour(0);
        QCOMPARE(tracker.vosPagesRead(), qint64(0));

        QFile::copy(file, s.dir.filePath(u"other.json"_s));
        QFile other(s.dir.filePath(u"other.json"_s));
        QVERIFY(other.open(QIODevice::ReadWrite));
        QByteArray bytes = other.readAll();
        // Takes page 3 of chapter 2 out of the copy. Were the text not found, the copy would stay
        // a good backup and the loop below would fail on it.
        bytes.replace("\"2-3\",", "");
        // The edited text is shorter, so the file is emptied first to leave no tail of the old
        // one.
        other.resize(0);
        other.write(bytes);
        other.close();
        // One file is JSON but no backup, one is an altered backup and one does not exist.
        for (const QString &bad : {s.dir.filePath(u"chapters.json"_s), s.dir.filePath(u"other.json"_s),
                                   s.dir.filePath(u"missing.json"_s)}) {
            backups.importFrom(QUrl::fromLocalFile(bad), true);
            QTRY_VERIFY(!backups.busy());
            QVERIFY2(backups.failed(), qPrintable(bad));
            QVERIFY2(backups.message().contains(u"nothing was changed"_s), qPrintable(backups.message()));
            QCOMPARE(tracker.vosPagesRead(), qint64(0));
        }

        backups.importFrom(QUrl::fromLocalFile(file), true);
        QTRY_VERIFY(!backups.busy());
        QVERIFY2(!backups.failed(), qPrintable(backups.message()));
        TrackerState after = tracker.state();
        // The restore is a change of its own, with its own time.
        QVERIFY(after.localStateUpdatedAt >= before.localStateUpdatedAt);
        // The times are set to zero on both sides so that the comparison covers the rest of the
        // state.
        after.localStateUpdatedAt = before.localStateUpdatedAt = 0;
        QVERIFY(after == before);
        QCOMPARE(tracker.dayStartHour(), 4);
        // Exactly one file with the before-restore name stands beside the backup at the end.
        QCOMPARE(QDir(s.dir.filePath(u"backups"_s)).entryList({u"mine.json.before-restore-*"_s}).size(), 1);
    }

    void relativeTime()
    {
        // The current time is passed in, so the results do not depend on the clock.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
        QCOMPARE(SettingsViewModel::relativeTime(now.addSecs(-5), now), u"5 sec ago"_s);
        // 185 seconds are 3 minutes and 5 seconds, and the rest is dropped.
        QCOMPARE(SettingsViewModel::relativeTime(now.addSecs(-185), now), u"3 min ago"_s);
        QCOMPARE(SettingsViewModel::relativeTime(now.addSecs(-2 * 3600), now), u"2 hr ago"_s);
        QCOMPARE(SettingsViewModel::relativeTime(now.addDays(-1), now), u"1 day ago"_s);
        QCOMPARE(SettingsViewModel::relativeTime(now.addDays(-4), now), u"4 days ago"_s);
        // A time 30 seconds ahead counts as 0 seconds ago, not as a negative age.
        QCOMPARE(SettingsViewModel::relativeTime(now.addSecs(30), now), u"0 sec ago"_s);
    }

    void aboutCardShowsTheBuildsVersionText()
    {
        Settings s;
        // Compared with Config and not with a fixed text, so a new version number does not break
        // the test.
        QCOMPARE(s.model->versionText(), Config::appVersionText());
        QVERIFY(s.model->versionText().startsWith(u'v'));
    }

    void aboutLinksNameTheSiteHost()
    {
        const QVariantList links = SettingsViewModel::aboutLinks();
        QCOMPARE(links.size(), 3);
        // The label carries the host alone, without the scheme or the port.
        QCOMPARE(links.at(0).toMap().value(u"label"_s).toString(), u"Official Website (127.0.0.1)"_s);
        QCOMPARE(links.at(1).toMap().value(u"label"_s).toString(),
                 u"Join the Patreon (early pages & support)"_s);
    }
};

// Supplies main() with the application object whose event loop the waiting checks need. The moc
// file is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(SettingsLogicTest)
#include "SettingsLogicTest.moc"
