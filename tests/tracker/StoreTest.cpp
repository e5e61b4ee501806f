#include "TrackerFixture.h"

#include "platform/SaveQueue.h"
#include "tracker/TrackerMerge.h"
#include "tracker/TrackerStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

PageVisitRecord visit(const QString &id, qint64 secondsSince1970)
{
    return PageVisitRecord{*PageKey::fromCookieID(id), u"t"_s,
                           QDateTime::fromSecsSinceEpoch(secondsSince1970, Qt::UTC), 0};
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

/// A second process on the same files: its own store object, its own tracker.
std::unique_ptr<ReaderTracker> otherProcess(TrackerFixture &f, UserDefaults &defaults)
{
    ReaderTracker::Environment environment;
    environment.defaults = &defaults;
    environment.storagePath = f.statePath();
    environment.catalogue = f.catalogue.get();
    environment.now = [&f] { return f.now; };
    environment.watchFiles = false;
    return std::make_unique<ReaderTracker>(std::move(environment));
}

enum class Blocker
{
    /// A folder where the file goes: no one can replace it, not even the superuser.
    stateFolderInPlace,
    settingsFolderInPlace,
    /// The state file's folder closed to the user: not even the lock can be made.
    stateFolderClosed,
};

} // namespace

Q_DECLARE_METATYPE(Blocker)

class StoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void threeWay_data()
    {
        QTest::addColumn<TrackerState>("base");
        QTest::addColumn<TrackerState>("ours");
        QTest::addColumn<TrackerState>("theirs");
        QTest::addColumn<TrackerState>("expected");

        TrackerState base;
        base.vosPagesRead = 10;
        base.totalReadingSeconds = 100;
        base.uniquePagesRead = {u"1-1"_s, u"1-2"_s};
        base.dailyPagesRead = {{u"2026-03-14"_s, 10}};
        base.favorites = {PageKey(u"1"_s, 1)};
        base.history = {visit(u"1-2"_s, 200), visit(u"1-1"_s, 100)};
        base.vosLastPageViewed = u"1-2"_s;
        base.vosConsecutivePages = 2;
        base.localStateUpdatedAt = 200;

        {
            // Each side records a visit: both count, both pages and visits stay, the newer position wins.
            TrackerState ours = base, theirs = base, expected = base;
            ours.vosPagesRead = 11;
            ours.uniquePagesRead.insert(u"1-3"_s);
            ours.dailyPagesRead[u"2026-03-14"_s] = 11;
            ours.history.prepend(visit(u"1-3"_s, 300));
            ours.vosLastPageViewed = u"1-3"_s;
            ours.vosConsecutivePages = 3;
            ours.localStateUpdatedAt = 300;
            theirs.vosPagesRead = 11;
            theirs.uniquePagesRead.insert(u"7-7"_s);
            theirs.dailyPagesRead[u"2026-03-14"_s] = 11;
            theirs.history.prepend(visit(u"7-7"_s, 310));
            theirs.vosLastPageViewed = u"7-7"_s;
            theirs.vosConsecutivePages = 1;
            theirs.localStateUpdatedAt = 310;
            expected.vosPagesRead = 12;
            expected.uniquePagesRead += {u"1-3"_s, u"7-7"_s};
            expected.dailyPagesRead[u"2026-03-14"_s] = 12;
            expected.history = {visit(u"7-7"_s, 310), visit(u"1-3"_s, 300), visit(u"1-2"_s, 200),
                                visit(u"1-1"_s, 100)};
            expected.vosLastPageViewed = u"7-7"_s;
            expected.vosConsecutivePages = 1;
            expected.localStateUpdatedAt = 310;
            QTest::addRow("both visit") << base << ours << theirs << expected;
        }
        {
            // Ours unmarked a page and removed a bookmark while theirs read on: neither undoes the other.
            TrackerState ours = base, theirs = base, expected = base;
            ours.uniquePagesRead.remove(u"1-1"_s);
            ours.favorites.clear();
            theirs.uniquePagesRead.insert(u"2-1"_s);
            theirs.favorites.append(PageKey(u"2"_s, 1));
            theirs.totalReadingSeconds = 130;
            expected.uniquePagesRead = {u"1-2"_s, u"2-1"_s};
            expected.favorites = {PageKey(u"2"_s, 1)};
            expected.totalReadingSeconds = 130;
            QTest::addRow("removals survive") << base << ours << theirs << expected;
        }
        {
            // Reading time from both sides adds up; a day new on one side is kept.
            TrackerState ours = base, theirs = base, expected = base;
            ours.totalReadingSeconds = 105;
            ours.dailyPagesRead[u"2026-03-15"_s] = 1;
            theirs.totalReadingSeconds = 160;
            expected.totalReadingSeconds = 165;
            expected.dailyPagesRead[u"2026-03-15"_s] = 1;
            QTest::addRow("reading time adds") << base << ours << theirs << expected;
        }
        {
            // Only theirs changed: theirs as it is, a reset (which keeps the change time) included.
            TrackerState theirs;
            theirs.readerModeRaw = u"webcomic"_s;
            theirs.localStateUpdatedAt = base.localStateUpdatedAt;
            QTest::addRow("only theirs") << base << base << theirs << theirs;
        }
        {
            // A preference changed on both sides: the newer change's.
            TrackerState ours = base, theirs = base, expected = base;
            ours.themePresetRaw = u"dracula"_s;
            ours.localStateUpdatedAt = 400;
            theirs.themePresetRaw = u"tokyoNight"_s;
            theirs.localStateUpdatedAt = 350;
            expected.themePresetRaw = u"dracula"_s;
            expected.localStateUpdatedAt = 400;
            QTest::addRow("newer preference") << base << ours << theirs << expected;
        }
    }

    void threeWay()
    {
        QFETCH(TrackerState, base);
        QFETCH(TrackerState, ours);
        QFETCH(TrackerState, theirs);
        QFETCH(TrackerState, expected);
        const TrackerState merged = TrackerMerge::threeWay(base, ours, theirs, ReaderTracker::historyLimit);
        QCOMPARE(merged.toJson(), expected.toJson());
    }

    // The files an earlier build wrote load as they are, and a save keeps their form and what else the
    // settings hold.
    void filesOfTheEarlierBuildLoad()
    {
        TrackerFixture f;
        const QString fixtures = QStringLiteral(INKVALE_FIXTURES_DIR "/tracker/");
        QVERIFY(QFile::copy(fixtures + u"previous-state.json"_s, f.statePath()));
        QFile::remove(f.defaults->filePath());
        QVERIFY(QFile::copy(fixtures + u"previous-defaults.ini"_s, f.defaults->filePath()));
        QFile::setPermissions(f.statePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::setPermissions(f.defaults->filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.defaults->synchronize();
        const QByteArray stateBytes = readAll(f.statePath());

        ReaderTracker &t = f.make();
        QCOMPARE(t.vosPagesRead(), 42);
        QCOMPARE(t.vosConsecutivePages(), 3);
        QCOMPARE(t.bestConsecutivePages(), 12);
        QCOMPARE(t.vosLastPageViewed(), u"12.5-7"_s);
        QCOMPARE(t.vosBreakingReadthrough(), u"one"_s);
        QVERIFY(t.vosReturningVisitor());
        QVERIFY(!t.httpIsRetina());
        QCOMPARE(t.themePresetRaw(), u"dracula"_s);
        QCOMPARE(t.totalReadingSeconds(), 3600.5);
        QCOMPARE(t.localStateUpdatedAt(), 1773489600.25);
        QCOMPARE(t.favorites(), QList<PageKey>{PageKey(u"3"_s, 4)});
        QCOMPARE(t.history().size(), 2);
        QCOMPARE(t.history().first().key, PageKey(u"12.5"_s, 7));
        QCOMPARE(t.uniquePagesRead().size(), 6);
        QCOMPARE(t.dailyReadingSeconds().value(u"2026-03-14"_s), 600.5);
        QCOMPARE(t.chapterReadingSeconds().value(u"12.5"_s), 120.5);

        // Loading writes nothing; the state file written back for the same state is the same bytes.
        t.flush();
        QCOMPARE(readAll(f.statePath()), stateBytes);

        t.recordPageVisit(PageKey(u"12.5"_s, 8), u"Intermission: Rain"_s);
        t.flush();
        const auto written = ExtraState::fromJson(readAll(f.statePath()));
        QVERIFY(written.ok());
        QCOMPARE(written->uniquePagesRead.size(), 7);
        QCOMPARE(written->dailyReadingSeconds, t.dailyReadingSeconds());
        UserDefaults stored(f.defaults->filePath());
        QCOMPARE(stored.integer(u"VOSPagesRead"_s), 43);
        QCOMPARE(stored.string(u"CloudDeviceIdentifier"_s), u"device-7f3a"_s);
        QCOMPARE(stored.boolean(u"HTTP_IS_RETINA"_s), false);
    }

    // Two processes that each changed their copy: whoever saves second folds the first one's work in.
    void savesFoldInAnotherProcess()
    {
        TrackerFixture f;
        ReaderTracker &a = f.make();
        UserDefaults defaultsB(f.defaults->filePath());
        auto b = otherProcess(f, defaultsB);

        a.recordPageVisit(PageKey(u"3"_s, 1), u"Three"_s);
        a.markChapter(*f.catalogue->chapterFor(u"8"_s), true);
        a.flush();
        b->recordPageVisit(PageKey(u"5"_s, 5), u"Five"_s);
        b->addReadingTime(4, u"5"_s);
        b->flush();

        // B's save wrote both; B itself now holds both as well.
        for (const TrackerState &state :
             {TrackerStore(f.statePath(), f.defaults->filePath(), 150).load().state, b->state()}) {
            QCOMPARE(state.vosPagesRead, 2);
            QVERIFY(state.uniquePagesRead.contains(u"3-1"_s) && state.uniquePagesRead.contains(u"5-5"_s));
            QVERIFY(state.uniquePagesRead.contains(u"8-20"_s));
            QCOMPARE(state.history.size(), 2);
            QCOMPARE(state.totalReadingSeconds, 4.0);
        }

        // A change under the lock starts from the files: A picks up B's work before it adds its own.
        QVERIFY(a.changeUnderLock([&a] { a.recordPageVisit(PageKey(u"3"_s, 2), u"Three"_s); }));
        QCOMPARE(a.vosPagesRead(), 3);
        QCOMPARE(a.totalReadingSeconds(), 4.0);
        QCOMPARE(TrackerStore(f.statePath(), f.defaults->filePath(), 150).load().state.vosPagesRead, 3);
    }

    // The watcher folds another process's save in without a save of its own.
    void watcherFoldsInAtOnce()
    {
        TrackerFixture f;
        SaveQueue saves;
        ReaderTracker::Environment environment;
        environment.defaults = f.defaults.get();
        environment.storagePath = f.statePath();
        environment.catalogue = f.catalogue.get();
        environment.now = [&f] { return f.now; };
        environment.saves = &saves;
        ReaderTracker watching(std::move(environment));
        QSignalSpy changes(&watching, &ReaderTracker::changed);

        UserDefaults defaultsB(f.defaults->filePath());
        auto b = otherProcess(f, defaultsB);
        QVERIFY(b->changeUnderLock([&b] { b->recordPageVisit(PageKey(u"9"_s, 9), u"Nine"_s); }));

        QTRY_VERIFY_WITH_TIMEOUT(watching.uniquePagesRead().contains(u"9-9"_s), 10000);
        QCOMPARE(watching.vosLastPageViewed(), u"9-9"_s);
        // Not this device's own change: nothing to push for it.
        for (const QList<QVariant> &signal : changes)
            QVERIFY(!signal.at(0).value<TrackerChanges>().testFlag(TrackerChange::local));

        // Its own save, and the lock and journal files that come and go beside the state file, are no
        // reason to read the files again: once saved, an idle tracker does no work.
        watching.recordPageVisit(PageKey(u"9"_s, 10), u"Nine"_s);
        watching.flush();
        QTest::qWait(300);
        const int settled = saves.jobsRun();
        QTest::qWait(1000);
        QCOMPARE(saves.jobsRun(), settled);
    }

    // A write cut short between the two files is finished by the next process that opens them,
    // wherever it stopped; a journal of the earlier form (the whole state) is finished too.
    void interruptedWriteIsFinished_data()
    {
        QTest::addColumn<QString>("stoppedAt");
        QTest::newRow("earlier journal, nothing else written") << u"whole"_s;
        QTest::newRow("new file beside the old, settings not written") << u"beside"_s;
        QTest::newRow("settings written, new file still beside") << u"settings"_s;
        QTest::newRow("new file in place, journal left") << u"moved"_s;
        QTest::newRow("emptied: the file not yet removed") << u"emptied"_s;
    }
    void interruptedWriteIsFinished()
    {
        QFETCH(QString, stoppedAt);
        TrackerFixture f;
        TrackerState old;
        old.vosPagesRead = 1;
        old.uniquePagesRead = {u"6-1"_s};
        old.dailyPagesRead = {{u"2026-03-13"_s, 1}};
        old.localStateUpdatedAt = 900;
        TrackerStore store(f.statePath(), f.defaults->filePath(), ReaderTracker::historyLimit);
        QVERIFY(store.sync(TrackerState{}, old).written);

        TrackerState whole;
        whole.vosPagesRead = 4;
        whole.vosLastPageViewed = u"6-4"_s;
        whole.localStateUpdatedAt = 1000;
        if (stoppedAt != "emptied"_L1) {
            whole.uniquePagesRead = {u"6-1"_s, u"6-2"_s, u"6-3"_s, u"6-4"_s};
            whole.dailyPagesRead = {{u"2026-03-13"_s, 1}, {u"2026-03-14"_s, 3}};
        }
        const QByteArray newFile = ExtraState(whole).toJson();
        TrackerStore::Journal journal;
        TrackerScalars::forEach(
            [&](const auto &scalar) { journal.state.*scalar.member = whole.*scalar.member; });
        journal.fileBeside = stoppedAt != "emptied"_L1;
        journal.write = u"interrupted"_s;
        if (stoppedAt == "whole"_L1) {
            journal.state = whole;
            journal.whole = true;
        }
        if (stoppedAt == "beside"_L1 || stoppedAt == "settings"_L1)
            QVERIFY(AtomicFile::write(store.besidePath(), newFile));
        if (stoppedAt == "moved"_L1)
            QVERIFY(AtomicFile::write(f.statePath(), newFile));
        QVERIFY(AtomicFile::write(store.journalPath(), journal.toJson()));
        if (stoppedAt == "settings"_L1 || stoppedAt == "moved"_L1) {
            f.defaults->setInteger(u"VOSPagesRead"_s, 4);
            f.defaults->synchronize();
        }

        ReaderTracker &t = f.make();
        QCOMPARE(t.vosPagesRead(), 4);
        QCOMPARE(t.vosLastPageViewed(), u"6-4"_s);
        QCOMPARE(t.uniquePagesRead().size(), whole.uniquePagesRead.size());
        QCOMPARE(t.dailyPagesRead().value(u"2026-03-14"_s), whole.dailyPagesRead.value(u"2026-03-14"_s));
        QVERIFY(!QFile::exists(store.journalPath()));
        QVERIFY(!QFile::exists(store.besidePath()));
        if (stoppedAt == "emptied"_L1) {
            QVERIFY(!QFile::exists(f.statePath()));
        } else {
            const auto file = ExtraState::fromJson(readAll(f.statePath()));
            QVERIFY(file.ok());
            QCOMPARE(file->uniquePagesRead, whole.uniquePagesRead);
        }
        UserDefaults stored(f.defaults->filePath());
        QCOMPARE(stored.integer(u"VOSPagesRead"_s), 4);
        QCOMPARE(stored.string(u"VOSLastPageViewed"_s), u"6-4"_s);
    }

    // A new state file beside the old one without a journal was never part of a finished step: the
    // writer died before it said what goes with it.
    void fileBesideWithoutJournalIsDropped()
    {
        TrackerFixture f;
        TrackerStore store(f.statePath(), f.defaults->filePath(), ReaderTracker::historyLimit);
        TrackerState old;
        old.vosPagesRead = 1;
        old.uniquePagesRead = {u"6-1"_s};
        old.localStateUpdatedAt = 900;
        QVERIFY(store.sync(TrackerState{}, old).written);
        TrackerState unfinished = old;
        unfinished.uniquePagesRead.insert(u"6-2"_s);
        QVERIFY(AtomicFile::write(store.besidePath(), ExtraState(unfinished).toJson()));

        ReaderTracker &t = f.make();
        QCOMPARE(t.vosPagesRead(), 1);
        QCOMPARE(t.uniquePagesRead(), PageIdSet({u"6-1"_s}));
        QVERIFY(!QFile::exists(store.besidePath()));
    }

    // Another process's state file can carry the very stamp this one remembers: file times come from
    // a coarse clock, and an atomic write's new file may reuse the inode just freed. The name that
    // every write leaves in the settings still tells the files apart.
    void sameStampAnotherWrite()
    {
        TrackerFixture f;
        TrackerStore store(f.statePath(), f.defaults->filePath(), ReaderTracker::historyLimit);
        TrackerState mine;
        mine.uniquePagesRead = {u"4-1"_s};
        mine.localStateUpdatedAt = 1000;
        QVERIFY(store.sync(TrackerState{}, mine).written);
        const TrackerStore::FileStamp before = store.stampsNow().state;

        // The other writer's file, put in place with the same inode, size and times.
        TrackerCollections theirs;
        theirs.uniquePagesRead = {u"4-2"_s};
        const QByteArray bytes = ExtraState(theirs, QDateTime::fromSecsSinceEpoch(1000, Qt::UTC)).toJson();
        QCOMPARE(bytes.size(), readAll(f.statePath()).size());
        struct stat info
        {};
        QCOMPARE(::stat(QFile::encodeName(f.statePath()).constData(), &info), 0);
        {
            QFile file(f.statePath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        const struct timespec times[2] = {info.st_atim, info.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(f.statePath()).constData(), times, 0), 0);
        {
            UserDefaults settings(f.defaults->filePath());
            settings.setString(u"TrackerStateFileWrite"_s, u"another process"_s);
            QVERIFY(settings.synchronize());
        }
        QCOMPARE(store.stampsNow().state, before);

        const TrackerStore::Synced read = store.sync(mine, std::nullopt);
        QVERIFY(read.foreign);
        QCOMPARE(read.state.uniquePagesRead, PageIdSet{u"4-2"_s});
    }

    void staleLockIsTakenOver_data()
    {
        QTest::addColumn<bool>("named");
        // A lock file naming a process that no longer runs, as a killed save leaves it.
        QTest::newRow("holder gone") << true;
        // An empty one, as a save killed between creating the file and writing its name leaves it; the
        // file is new, so only its emptiness gives it away.
        QTest::newRow("killed while taking it") << false;
    }

    // A lock left behind by a process that died does not stop the next save.
    void staleLockIsTakenOver()
    {
        QFETCH(bool, named);
        TrackerFixture f;
        ReaderTracker &t = f.make();
        QFile lock(f.statePath() + u".lock"_s);
        QVERIFY(lock.open(QIODevice::WriteOnly));
        if (named) {
            pid_t child = ::fork();
            if (child == 0)
                ::_exit(0);
            QVERIFY(child > 0);
            int status = 0;
            ::waitpid(child, &status, 0);
            lock.write(QByteArray::number(child) + "\ninkvale\n" + QSysInfo::machineHostName().toUtf8() +
                       "\n\n");
        }
        lock.close();
        QSignalSpy failed(&t, &ReaderTracker::saveFailed);

        t.recordPageVisit(PageKey(u"4"_s, 4), u"Four"_s);
        t.flush();
        // Taken over at once, not after a wait that gives up and tries again.
        QVERIFY2(failed.isEmpty(), qPrintable(t.lastSaveError()));
        QVERIFY(ExtraState::fromJson(readAll(f.statePath()))->uniquePagesRead.contains(u"4-4"_s));
    }

    void failedSaveIsReportedAndRetried_data()
    {
        QTest::addColumn<Blocker>("blocker");
        QTest::newRow("state file") << Blocker::stateFolderInPlace;
        QTest::newRow("settings file") << Blocker::settingsFolderInPlace;
        QTest::newRow("state folder closed") << Blocker::stateFolderClosed;
    }

    // A save that fails is said once, with the file that could not be written; the change stays and
    // is written by a later save once the file can be.
    void failedSaveIsReportedAndRetried()
    {
        QFETCH(Blocker, blocker);
        if (blocker == Blocker::stateFolderClosed && ::geteuid() == 0)
            QSKIP("the superuser writes into a closed folder");
        TrackerFixture f;
        const QString folder = f.dir.filePath(u"data"_s);
        QVERIFY(QDir().mkpath(folder));
        f.make();
        // The state file in a folder of its own, so closing that folder leaves the settings alone.
        ReaderTracker::Environment environment;
        environment.defaults = f.defaults.get();
        environment.storagePath = folder + u"/state.json"_s;
        environment.catalogue = f.catalogue.get();
        environment.now = [&f] { return f.now; };
        environment.watchFiles = false;
        f.tracker = std::make_unique<ReaderTracker>(std::move(environment));
        ReaderTracker &t = *f.tracker;
        const QString blocked =
            blocker == Blocker::settingsFolderInPlace ? t.settingsPath() : t.storagePath();
        if (blocker == Blocker::stateFolderClosed)
            QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions()));
        else
            QVERIFY(QDir().mkpath(blocked));
        QSignalSpy failed(&t, &ReaderTracker::saveFailed);
        QSignalSpy errorChanged(&t, &ReaderTracker::saveErrorChanged);

        t.recordPageVisit(PageKey(u"4"_s, 1), u"Four"_s);
        t.flush();
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.first().first().toString().startsWith(blocked), qPrintable(t.lastSaveError()));
        QCOMPARE(t.lastSaveError(), failed.first().first().toString());
        // Still failing: no second notice.
        QVERIFY(!t.changeUnderLock([&] { t.recordPageVisit(PageKey(u"4"_s, 2), u"Four"_s); }));
        t.flush();
        QCOMPARE(failed.size(), 1);
        QVERIFY(t.lastSaveError().startsWith(blocked));

        if (blocker == Blocker::stateFolderClosed)
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner));
        else
            QVERIFY(QDir(blocked).removeRecursively());
        errorChanged.clear();
        t.flush();
        QVERIFY(t.lastSaveError().isEmpty());
        QCOMPARE(errorChanged.size(), 1);
        QCOMPARE(ExtraState::fromJson(readAll(t.storagePath()))->uniquePagesRead,
                 (QSet<QString>{u"4-1"_s, u"4-2"_s}));
        UserDefaults settings(t.settingsPath());
        QCOMPARE(settings.integer(u"VOSPagesRead"_s), 2);
    }

    void damagedSettingsAreMovedAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("line without a value")
            << QByteArray("[General]\nVOSPagesRead=int:7\nbroken\n") << true;
        QTest::newRow("open section") << QByteArray("[General\nVOSPagesRead=int:7\n") << true;
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff", 4) << true;
        QTest::newRow("sound") << QByteArray("[General]\n; kept\nVOSPagesRead=int:7\n") << false;
    }

    // Settings that do not parse are kept aside for whoever can mend them, never written over.
    void damagedSettingsAreMovedAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, damaged);
        TrackerFixture f;
        const QString path = f.dir.filePath(u"other.ini"_s);
        QVERIFY(AtomicFile::write(path, content));

        {
            UserDefaults defaults(path);
            QCOMPARE(defaults.movedAside().has_value(), damaged);
            QCOMPARE(defaults.integer(u"VOSPagesRead"_s).has_value(), !damaged);
            defaults.setInteger(u"CloudCounter"_s, 3);
            QVERIFY(defaults.synchronize());
            QVERIFY(defaults.errorString().isEmpty());
        }
        const QStringList aside = QDir(f.dir.path()).entryList({u"other.ini.corrupt-*"_s});
        QCOMPARE(aside.size(), damaged ? 1 : 0);
        if (damaged)
            QCOMPARE(readAll(f.dir.filePath(aside.first())), content);
        QCOMPARE(UserDefaults(path).integer(u"CloudCounter"_s), 3);
    }

    void saveQueueCoalesces()
    {
        SaveQueue saves(std::chrono::milliseconds(300));
        std::atomic<int> written = 0;
        int prepared = 0;
        const int channel = saves.addChannel([&]() -> SaveQueue::Job {
            ++prepared;
            return [&written]() -> SaveQueue::Done {
                ++written;
                return {};
            };
        });
        QSignalSpy idle(&saves, &SaveQueue::idle);

        // A lone change is written at once; the ones right after it wait for the interval, together.
        saves.request(channel);
        QVERIFY(idle.wait(2000));
        QCOMPARE(written.load(), 1);
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        for (int i = 0; i < 50; ++i)
            saves.request(channel);
        QVERIFY(saves.isRequested(channel));
        QVERIFY(idle.wait(2000));
        QCOMPARE(written.load(), 2);
        QCOMPARE(prepared, 2);

        // A flush writes what is requested now and waits for it.
        saves.request(channel);
        saves.flush();
        QCOMPARE(written.load(), 3);
        QVERIFY(saves.isIdle());
    }
};

int runStoreTests(int argc, char **argv)
{
    StoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "StoreTest.moc"
