/*
 * Starts the real programs as child processes and checks what they leave in the saved reading
 * state. Each test takes a Home, a temporary directory that the environment variables of its child
 * processes point into, so programs sharing one Home share one state while separate homes stay
 * apart. The children write; the test then reads the result back through a TrackerStore of its own
 * and compares counts, page ids and history. Three situations are covered: two command lines at
 * once, the app beside the command line, and a recorder killed over and over in four parallel
 * lanes.
 */
#include "tracker/ExtraState.h"
#include "tracker/ReaderTracker.h"
#include "tracker/TrackerStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

/// A user's home of its own: every program started with its environment keeps its files here. On a
/// memory file system when there is one, since these tests write the state hundreds of times.
struct Home
{
    QTemporaryDir dir{QDir("/dev/shm"_L1).exists() ? u"/dev/shm/inkvale-processes-XXXXXX"_s
                                                   : QDir::tempPath() + u"/inkvale-processes-XXXXXX"_s};

    // Starts from the system environment so that things like PATH survive, then overrides only
    // what decides where files go, which platform plugin is used and which site is asked.
    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, dir.path());
        env.insert(u"XDG_CACHE_HOME"_s, dir.filePath(u"cache"_s));
        env.insert(u"XDG_DATA_HOME"_s, dir.filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, dir.filePath(u"config"_s));
        env.insert(u"XDG_RUNTIME_DIR"_s, dir.filePath(u"run"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        // Nothing these programs do may depend on a site being reachable.
        env.insert(u"INKVALE_SITE_BASE"_s, u"http://127.0.0.1:9"_s);
        env.insert(u"INKVALE_ASSET_BASE"_s, u"http://127.0.0.1:9"_s);
        return env;
    }
    // Has to agree with the XDG_DATA_HOME set in environment(): if one changes without the other,
    // the tests look at a file that no program writes.
    [[nodiscard]] QString statePath() const
    {
        return dir.filePath(u"data/inkvale/inkvale_reader_state.json"_s);
    }
    [[nodiscard]] QString settingsPath() const { return dir.filePath(u"config/inkvale/defaults.ini"_s); }

    /// What the next program to start would find (an interrupted write finished first).
    [[nodiscard]] TrackerState load() const
    {
        // A new store on every call, so the answer comes from the files as they are now and not
        // from an earlier load.
        TrackerStore store(statePath(), settingsPath(), ReaderTracker::historyLimit);
        return store.load().state;
    }
};

// The result of one command-line run. The exit code stays -1 when the run timed out, could not
// start or crashed, so comparing it with 0 covers those cases too.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Run runCli(const Home &home, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(home.environment());
    process.start(QStringLiteral(INKVALE_CLI_EXE), arguments);
    Run run;
    if (!process.waitForFinished(60000))
        return run;
    // exitCode() means something only after a normal exit; a crash is reported as -1 instead.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Adds up the days, so that a test running across midnight, with its visits split over two dates,
// still gets the same total.
qint64 sum(const QMap<QString, qint64> &days)
{
    qint64 total = 0;
    for (const qint64 value : days)
        total += value;
    return total;
}

// Page ids with both ends included: chapter 8 from 1 to 3 gives 8-1, 8-2 and 8-3. When `to` is
// below `from` the set is empty.
QSet<QString> pagesOf(const QString &chapter, int from, int to)
{
    QSet<QString> pages;
    for (int page = from; page <= to; ++page)
        pages.insert(chapter + u'-' + QString::number(page));
    return pages;
}

} // namespace

class ProcessesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each run reads the state under the lock, applies its visit and writes before it lets go: two
    // runs at once never write over each other's work.
    void twoCommandLinesAtOnce()
    {
        Home home;
        QList<QProcess *> loops;
        // A chapter for each loop keeps their pages apart, so the expected total is exactly 2 ×
        // 100 and a single overwritten visit shows up as a lower count.
        for (const char *chapter : {"2", "3"}) {
            auto *loop = new QProcess(this);
            QProcessEnvironment env = home.environment();
            env.insert(u"CLI"_s, QStringLiteral(INKVALE_CLI_EXE));
            env.insert(u"CHAPTER"_s, QString::fromLatin1(chapter));
            loop->setProcessEnvironment(env);
            // One process per visit, a hundred in a row. The loop stops with 1 at the first failed
            // visit, so an exit code of 0 vouches for each of them.
            loop->start(u"sh"_s, {u"-c"_s, u"for p in $(seq 1 100); do \"$CLI\" visit \"$CHAPTER\" \"$p\" "
                                           u">/dev/null || exit 1; done"_s});
            loops.append(loop);
        }
        // Both loops are already running here; waiting for them in turn does not put them in
        // sequence.
        for (QProcess *loop : loops) {
            QVERIFY(loop->waitForFinished(180000));
            QCOMPARE(loop->exitCode(), 0);
        }

        const TrackerState state = home.load();
        QCOMPARE(state.vosPagesRead, 200);
        QCOMPARE(sum(state.dailyPagesRead), 200);
        QCOMPARE(state.uniquePagesRead, pagesOf(u"2"_s, 1, 100) + pagesOf(u"3"_s, 1, 100));
        // The history keeps its newest 150 visits, each one once.
        QCOMPARE(state.history.size(), ReaderTracker::historyLimit);
        // A set drops duplicates, so a visit listed twice would leave it smaller than the history.
        QSet<QString> visits;
        for (const PageVisitRecord &record : state.history)
            visits.insert(record.key.id());
        QCOMPARE(visits.size(), ReaderTracker::historyLimit);
        // Holds however the loops interleave: even if one finished before the other began, only
        // 100 visits follow its last one, which is still within the newest 150.
        QVERIFY(visits.contains(u"2-100"_s) && visits.contains(u"3-100"_s));
    }

    // The app folds in what the command line saved, at once and again at each of its own saves, and
    // quitting writes what is pending.
    void appAndCommandLine()
    {
        Home home;
        QProcess app;
        app.setProcessEnvironment(home.environment());
        app.start(QStringLiteral(INKVALE_APP_PATH), {u"inkvale://reader?chapter=5&page=1"_s});
        QVERIFY(app.waitForStarted(10000));
        // The app's own visit is on disk: it is up and saving.
        QTRY_VERIFY_WITH_TIMEOUT(home.load().uniquePagesRead.contains(u"5-1"_s), 20000);

        const Run marked = runCli(home, {u"mark"_s, u"8"_s, u"--read"_s});
        QCOMPARE(marked.exitCode, 0);
        // The number after the last slash of the output is taken as the chapter's page count. Text
        // that is no number converts to 0, which the next check rejects.
        const qint64 chapterEight = marked.out.trimmed().split('/').last().toLongLong();
        QVERIFY(chapterEight > 0);
        QCOMPARE(runCli(home, {u"visit"_s, u"7"_s, u"7"_s}).exitCode, 0);

        // The app keeps reading: every hand-over is a visit it saves.
        for (int page = 2; page <= 4; ++page) {
            // A second start of the app in the same home. It must end by itself within the time
            // limit, having passed its link to the running one.
            QProcess link;
            link.setProcessEnvironment(home.environment());
            link.start(QStringLiteral(INKVALE_APP_PATH), {u"inkvale://reader?chapter=5&page=%1"_s.arg(page)});
            QVERIFY(link.waitForFinished(10000));
            // Waiting for each page before sending the next makes the app save again after the
            // command line's changes, which is when it could overwrite them.
            QTRY_VERIFY_WITH_TIMEOUT(home.load().uniquePagesRead.contains(u"5-"_s + QString::number(page)),
                                     20000);
        }

        const auto holdsEverything = [&](const TrackerState &state) {
            return state.uniquePagesRead.toSet().contains(pagesOf(u"8"_s, 1, int(chapterEight))) &&
                   state.uniquePagesRead.contains(u"7-7"_s) && state.uniquePagesRead.contains(u"5-4"_s) &&
                   std::any_of(state.history.begin(), state.history.end(),
                               [](const PageVisitRecord &r) { return r.key.id() == u"7-7"_s; });
        };
        const TrackerState whileRunning = home.load();
        QVERIFY(holdsEverything(whileRunning));
        // Four visits by the app, 5-1 to 5-4, and one by the command line, 7-7. Marking chapter 8
        // as read adds its pages to the set but not to this count.
        QCOMPARE(whileRunning.vosPagesRead, 5);

        app.terminate();
        QVERIFY(app.waitForFinished(15000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        const TrackerState afterQuit = home.load();
        QVERIFY(holdsEverything(afterQuit));
        // Still 5: the final save neither drops the command line's visit nor counts it a second
        // time.
        QCOMPARE(afterQuit.vosPagesRead, 5);
    }

    // A reader killed at any moment leaves files that decode, hold a state that was whole at some
    // point, and miss at most what changed since the last save; a reader that quits loses nothing.
    void killedAtRandomMoments()
    {
        constexpr int lanes = 4;
        constexpr int killsPerLane = 50;
        constexpr int intervalMs = 100;
        // What a save may take beyond its interval on a loaded machine (start, lock, write, rename).
        constexpr qint64 slackMs = 900;
        // Printed so that a failing run's delays can be drawn again; lane i uses seed + i. The
        // scheduling of the processes still varies.
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("random seed %u", seed);

        std::mutex failuresMutex;
        QStringList failures;
        std::vector<std::thread> threads;
        // Filled before the first thread starts, so the vector does not grow while lanes hold
        // references into it.
        std::vector<std::unique_ptr<Home>> homes;
        for (int lane = 0; lane < lanes; ++lane)
            homes.push_back(std::make_unique<Home>());

        for (int lane = 0; lane < lanes; ++lane) {
            // The lane number is captured by value because the loop variable moves on. What is
            // captured by reference outlives the threads, which are joined below.
            threads.emplace_back([&, lane] {
                QRandomGenerator random(seed + quint32(lane));
                const Home &home = *homes[size_t(lane)];
                // Pages found on disk after the previous kill. The home is kept between kills, so
                // each recorder carries on from this count.
                qint64 before = 0;
                // Lanes only collect messages, under the mutex; the main thread reports them after
                // the join. Returning after a failure ends that lane and leaves the others
                // running.
                const auto fail = [&](const QString &what) {
                    std::lock_guard lock(failuresMutex);
                    failures.append(u"lane %1: %2"_s.arg(lane).arg(what));
                };
                for (int kill = 0; kill < killsPerLane; ++kill) {
                    QProcess recorder;
                    recorder.setProcessEnvironment(home.environment());
                    recorder.start(QStringLiteral(INKVALE_RECORDER),
                                   {u"--interval"_s, QString::number(intervalMs), u"--period"_s, u"5"_s});
                    QByteArray out;
                    // The recorder prints "ready" once its tracker is loaded, so the random delay
                    // starts there and not during program start.
                    while (!out.contains("ready") && recorder.waitForReadyRead(20000))
                        out += recorder.readAllStandardOutput();
                    if (!out.contains("ready"))
                        return fail(u"the recorder did not start"_s);
                    // 0 to 699 ms against a save interval of 100 ms: the kill may come before the
                    // first save, between two saves or during one.
                    QDeadlineTimer until(int(random.bounded(700)));
                    while (!until.hasExpired()) {
                        recorder.waitForReadyRead(int(std::max<qint64>(1, until.remainingTime())));
                        out += recorder.readAllStandardOutput();
                    }
                    recorder.kill();
                    const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
                    recorder.waitForFinished(10000);
                    // Picks up lines printed just before the kill. Without them lastRecorded would
                    // be too low and a correctly saved visit would look invented.
                    out += recorder.readAllStandardOutput();

                    qint64 lastRecorded = before;
                    // Starting at `before` covers a run killed before its first tick: nothing new
                    // is demanded, yet nothing older may be missing.
                    qint64 mustBeSaved = before;
                    for (const QByteArray &line : out.split('\n')) {
                        const QList<QByteArray> fields = line.split(' ');
                        // Skips the empty piece after the last newline and the "ready" line, which
                        // also has two fields.
                        if (fields.size() != 2 || fields[0] == "ready")
                            continue;
                        const qint64 n = fields[0].toLongLong();
                        lastRecorded = std::max(lastRecorded, n);
                        // With a kill at 5000 the limit is 5000 - 100 - 900 = 4000: a visit
                        // stamped 3990 must be on disk, one stamped 4200 may be lost.
                        if (fields[1].toLongLong() <= killedAt - intervalMs - slackMs)
                            mustBeSaved = std::max(mustBeSaved, n);
                    }

                    // Every file decodes as it is, before anything mends it.
                    QFile file(home.statePath());
                    // A file that does not exist passes, since a kill can come before it is first
                    // written. These checks must stay ahead of home.load(), which may finish an
                    // interrupted write.
                    if (file.open(QIODevice::ReadOnly) && !ExtraState::fromJson(file.readAll()).ok())
                        return fail(u"kill %1: the state file does not decode"_s.arg(kill));
                    QFile journal(home.statePath() + u".pending"_s);
                    if (journal.open(QIODevice::ReadOnly) &&
                        !TrackerStore::Journal::fromJson(journal.readAll()))
                        return fail(u"kill %1: the journal does not decode"_s.arg(kill));
                    QFile beside(home.statePath() + u".next"_s);
                    if (beside.open(QIODevice::ReadOnly) && !ExtraState::fromJson(beside.readAll()).ok())
                        return fail(u"kill %1: the new state file does not decode"_s.arg(kill));

                    const TrackerState state = home.load();
                    // Visit n goes to page 2-n and adds half a second, so this one number predicts
                    // the rest: 55 pages mean 55 ids, 27.5 seconds, 55 history entries and 2-55 as
                    // the last page. Halves are exact in a double, so comparing with != works.
                    const qint64 pages = state.vosPagesRead;
                    const QString where = u"kill %1 (pages %2, recorded %3, must be saved %4)"_s.arg(kill)
                                              .arg(pages)
                                              .arg(lastRecorded)
                                              .arg(mustBeSaved);
                    if (pages < mustBeSaved || pages > lastRecorded || pages < before)
                        return fail(where + u": changes lost or invented"_s);
                    // One whole state: the two files agree with each other.
                    if (state.uniquePagesRead.size() != pages || sum(state.dailyPagesRead) != pages ||
                        state.totalReadingSeconds != 0.5 * double(pages) ||
                        state.history.size() != std::min<qint64>(pages, ReaderTracker::historyLimit) ||
                        (pages > 0 && state.vosLastPageViewed != u"2-"_s + QString::number(pages)))
                        return fail(where + u": the scalars and the collections disagree"_s);
                    // The next recorder numbers its visits from the saved count, not from the last
                    // printed one: with 60 recorded but 55 saved it goes on at 56, which keeps
                    // page numbers and count equal.
                    before = pages;
                }

                // A reader that quits writes everything before it ends.
                QProcess recorder;
                recorder.setProcessEnvironment(home.environment());
                recorder.start(QStringLiteral(INKVALE_RECORDER),
                               {u"--interval"_s, QString::number(intervalMs), u"--period"_s, u"5"_s,
                                u"--count"_s, u"40"_s});
                if (!recorder.waitForFinished(30000))
                    return fail(u"the last recorder did not finish in 30 s: "_s +
                                QString::fromLocal8Bit(recorder.readAllStandardError()));
                if (recorder.exitCode() != 0)
                    return fail(u"the last recorder ended with %1: "_s.arg(recorder.exitCode()) +
                                QString::fromLocal8Bit(recorder.readAllStandardError()));
                // An exact match, with no allowance for the save interval, because this recorder
                // ended by itself after 40 visits.
                if (home.load().vosPagesRead != before + 40)
                    return fail(u"a clean quit lost changes"_s);
            });
        }
        // After the joins, `failures` can be read without the mutex and the homes can be removed.
        for (std::thread &thread : threads)
            thread.join();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(u'\n')));
    }
};

QTEST_MAIN(ProcessesTest)
#include "ProcessesTest.moc"
