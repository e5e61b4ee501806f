// What the reading tracker costs a reader with five years of statistics behind them.
//
// 1. The UI thread's share of a page visit: the visit call itself, and apart from it the work that
//    the save queue, the file watcher and the cloud push run on the main thread afterwards, with the
//    real save queue and a heavy state. Bench executables carry no entitlements blob, so the first
//    change pays for scanning the whole executable in vain: the worst case, kept on purpose.
// 2. How often each file is written over an hour of reading (a reading-time tick every second, a page
//    turn every 18 seconds), run in compressed time and counted by the kernel's file notifications.
//
//   tracker_bench [--disk] [--visits N] [--scale N] [--only visits|writes]
//     --disk      the scratch home in the temporary directory instead of /dev/shm
//     --visits N  page visits for the first figure (300)
//     --scale N   how many times faster than real time the hour runs; a divisor of 1000 (50)
//     --only visits|writes   one of the two figures

#include "catalogue/ChapterRepository.h"
#include "cloud/CloudSyncManager.h"
#include "core/InkvaleCore.h"
#include "integration/WidgetStorage.h"
#include "platform/Entitlements.h"
#include "platform/QuickActions.h"
#include "platform/SaveQueue.h"
#include "platform/UserDefaults.h"
#include "tracker/ReaderTracker.h"
#include "tracker/TrackerStore.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QTextStream out(stdout);

double percentile(std::vector<qint64> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
    return static_cast<double>(values[std::clamp<size_t>(rank, 1, values.size()) - 1]);
}

QString micros(double ns)
{
    return QString::number(ns / 1000.0, 'f', 1) + u" µs"_s;
}

QString millis(double ns)
{
    return QString::number(ns / 1e6, 'f', 2) + u" ms"_s;
}

/// A path under the scratch home as $XDG_…_HOME/rest.
QString shown(const QString &path)
{
    for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const QString base = qEnvironmentVariable(name);
        if (path.startsWith(base + u'/'))
            return u'$' + QString::fromLatin1(name) + path.mid(base.size());
    }
    return path;
}

QString grouped(qint64 n)
{
    QString digits = QString::number(n);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return digits;
}

// ---------------------------------------------------------------------------------------------
// The heavy state.

/// Five years of daily reading: 10,000 pages read, 1,800 days of statistics, 300 chapters timed, a
/// full history. Whole seconds throughout, so that what the files hold reads back as exactly this.
TrackerState heavyState()
{
    std::mt19937 random(20190303);
    const auto between = [&random](int low, int high) {
        return std::uniform_int_distribution(low, high)(random);
    };
    TrackerState state;
    constexpr int chapters = 300;
    constexpr int pagesPerChapter = 34;
    for (int chapter = 1; chapter <= chapters; ++chapter)
        state.chapterReadingSeconds.insert(QString::number(chapter), between(600, 7200));
    for (int index = 0; state.uniquePagesRead.size() < 10'000; ++index)
        state.uniquePagesRead.insert(
            PageKey(QString::number(index / pagesPerChapter + 1), index % pagesPerChapter + 1).id());

    const QDate today = QDate::currentDate();
    qint64 pages = 0;
    double seconds = 0;
    for (int back = 1800; back >= 1; --back) {
        const QString day = today.addDays(-back).toString(u"yyyy-MM-dd"_s);
        const int read = between(5, 200);
        const int spent = between(300, 5400);
        state.dailyPagesRead.insert(day, read);
        state.dailyReadingSeconds.insert(day, spent);
        pages += read;
        seconds += spent;
    }

    // Newest first, a visit every 40 seconds up to yesterday evening.
    const QDateTime lastEvening(today.addDays(-1), QTime(21, 0), Qt::UTC);
    for (int i = 0; i < ReaderTracker::historyLimit; ++i) {
        const int index = 9'999 - i;
        const PageKey key(QString::number(index / pagesPerChapter + 1), index % pagesPerChapter + 1);
        state.history.append(
            PageVisitRecord{key, u"Chapter "_s + key.chapter, lastEvening.addSecs(-40 * i), 0});
    }
    for (int chapter = 5; chapter <= chapters; chapter += 12)
        state.favorites.append(PageKey(QString::number(chapter), 1));

    state.vosPagesRead = pages;
    state.vosConsecutivePages = 37;
    state.bestConsecutivePages = 1204;
    state.vosLastPageViewed = state.history.constFirst().key.id();
    state.vosReturningVisitor = true;
    state.totalReadingSeconds = seconds;
    state.localStateUpdatedAt = static_cast<double>(lastEvening.toSecsSinceEpoch());
    return state;
}

struct Seeded
{
    bool ok = false;
    qint64 stateFileBytes = 0;
    /// One save of the heavy state as the save queue's worker does it: read, compare, write both files.
    double saveNs = 0;
};

/// Writes the heavy state where the core will look for it, through the store the tracker itself
/// writes with, and times a few saves of it on the way.
Seeded seedHeavyState()
{
    Seeded seeded;
    TrackerStore store(ReaderTracker::defaultStoragePath(), UserDefaults::standardPath(),
                       ReaderTracker::historyLimit);
    TrackerState written = heavyState();
    if (!store.sync(TrackerState{}, written).written)
        return seeded;
    std::vector<qint64> saves;
    for (int i = 0; i < 5; ++i) {
        TrackerState next = written;
        next.vosPagesRead += 1;
        next.totalReadingSeconds += 1;
        QElapsedTimer clock;
        clock.start();
        const TrackerStore::Synced synced = store.sync(written, next);
        saves.push_back(clock.nsecsElapsed());
        if (!synced.written || synced.foreign)
            return seeded;
        written = next;
    }
    seeded.ok = true;
    seeded.saveNs = percentile(saves, 0.5);
    seeded.stateFileBytes = QFileInfo(store.statePath()).size();
    return seeded;
}

// ---------------------------------------------------------------------------------------------
// The UI thread's time, event by event.

enum class Work
{
    visit,
    saveStart,
    saveFollowUp,
    foldIn,
    watcherNotice,
    watcherReload,
    cloudPush,
    other
};
constexpr int workKinds = 8;

const char *describe(Work work)
{
    switch (work) {
    case Work::visit:
        return "the visits (timer event around each call)";
    case Work::saveStart:
        return "a save starting (the save queue's timer, its copy of the state)";
    case Work::saveFollowUp:
        return "a save's or a reload's follow-up";
    case Work::foldIn:
        return "a follow-up that folded another writer's state in";
    case Work::watcherNotice:
        return "the file watcher noticing a write";
    case Work::watcherReload:
        return "the watcher's reload starting";
    case Work::cloudPush:
        return "the cloud push (snapshot copy; encoding and backup run off the UI thread)";
    case Work::other:
        return "anything else";
    }
    return "";
}

/// Times every event the main thread handles at the top of its loop and adds them up per turn of the
/// loop (a turn ends when the loop is about to wait). Timer events, queued calls and socket
/// notifications all pass through here, wherever they are dispatched from.
class UiThreadProbe
{
public:
    explicit UiThreadProbe(const QObject *visitTimer)
        : m_visitTimer(visitTimer)
    {
        m_clock.start();
        m_byKind.resize(workKinds);
    }

    void begin(QObject *receiver, QEvent *event)
    {
        m_current = classify(receiver, event);
        m_startNs = m_clock.nsecsElapsed();
    }

    void end()
    {
        const qint64 spent = m_clock.nsecsElapsed() - m_startNs;
        m_byKind[static_cast<size_t>(m_current)].push_back(spent);
        m_turnNs += spent;
        if (m_current != Work::visit) {
            m_turnFollowNs += spent;
            if (spent > m_turnWorstNs) {
                m_turnWorstNs = spent;
                m_turnWorst = m_current;
            }
        }
    }

    /// What runs inside the current event says better what it was than the receiver did.
    void relabel(Work from, Work to)
    {
        if (m_current == from)
            m_current = to;
    }
    void relabelAny(Work to)
    {
        if (m_current != Work::visit)
            m_current = to;
    }

    void closeTurn()
    {
        if (m_turnFollowNs > 0)
            m_followSpans.push_back({m_turnFollowNs, m_turnWorst});
        if (m_turnNs > 0)
            m_turnSpans.push_back(m_turnNs);
        m_turnNs = m_turnFollowNs = m_turnWorstNs = 0;
    }

    struct Span
    {
        qint64 ns;
        Work mostly;
    };
    [[nodiscard]] const std::vector<Span> &followSpans() const { return m_followSpans; }
    [[nodiscard]] const std::vector<qint64> &turnSpans() const { return m_turnSpans; }
    [[nodiscard]] const std::vector<qint64> &events(Work kind) const
    {
        return m_byKind[static_cast<size_t>(kind)];
    }

private:
    Work classify(QObject *receiver, QEvent *event) const
    {
        if (receiver == m_visitTimer)
            return Work::visit;
        switch (event->type()) {
        case QEvent::MetaCall:
            return qobject_cast<SaveQueue *>(receiver) ? Work::saveFollowUp : Work::other;
        case QEvent::SockAct:
            // No network runs here: the one socket notifier on this thread is the file watcher's.
            return Work::watcherNotice;
        case QEvent::Timer:
            if (const auto *timer = qobject_cast<QTimer *>(receiver)) {
                if (qobject_cast<ReaderTracker *>(timer->parent()))
                    return Work::watcherReload;
                // The save queue's channel timers have no parent; so do the cloud manager's, whose
                // push relabels its event once it finishes.
                if (!timer->parent())
                    return Work::saveStart;
            }
            return Work::other;
        default:
            return Work::other;
        }
    }

    const QObject *m_visitTimer;
    QElapsedTimer m_clock;
    Work m_current = Work::other;
    qint64 m_startNs = 0;
    qint64 m_turnNs = 0;
    qint64 m_turnFollowNs = 0;
    qint64 m_turnWorstNs = 0;
    Work m_turnWorst = Work::other;
    std::vector<Span> m_followSpans;
    std::vector<qint64> m_turnSpans;
    std::vector<std::vector<qint64>> m_byKind;
};

class BenchApplication : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;

    void setProbe(UiThreadProbe *probe) { m_probe = probe; }

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Only the outermost event of the main thread: what it sends on its way is part of its time.
        if (!m_probe || m_depth > 0 || QThread::currentThread() != thread())
            return QCoreApplication::notify(receiver, event);
        ++m_depth;
        m_probe->begin(receiver, event);
        const bool handled = QCoreApplication::notify(receiver, event);
        m_probe->end();
        --m_depth;
        return handled;
    }

private:
    UiThreadProbe *m_probe = nullptr;
    int m_depth = 0;
};

// ---------------------------------------------------------------------------------------------
// Counting writes.

/// Counts, per file name, the writes the kernel reports in a few directories. Atomic writes and
/// QSettings both write an unnamed file and give it its name when it is complete: a rename over the
/// old file, or a link when there was none. A file written in place counts when it is closed after
/// being modified (once, with its creation). A close alone is no write: QSettings opens its file for
/// writing just to read it before it saves. Reads on a thread of its own, so that the counting costs
/// the main thread nothing and no burst of events overflows the kernel's queue.
class WriteCounter
{
public:
    struct Count
    {
        int renamedIn = 0;
        int created = 0;
        int writtenInPlace = 0;
        bool modified = false;
        bool justCreated = false;
    };

    ~WriteCounter() { stop(); }

    bool start(const QStringList &directories)
    {
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0 || pipe2(m_stopPipe.data(), O_CLOEXEC) != 0)
            return false;
        for (const QString &directory : directories) {
            const int watch = inotify_add_watch(m_fd, QFile::encodeName(directory).constData(),
                                                IN_MOVED_TO | IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE);
            if (watch < 0)
                return false;
            m_directories[watch] = directory;
        }
        m_thread = std::thread([this] { run(); });
        return true;
    }

    /// Takes in every event already reported, then stops.
    void stop()
    {
        if (m_thread.joinable()) {
            const char byte = 0;
            (void)::write(m_stopPipe[1], &byte, 1);
            m_thread.join();
        }
        const auto closeFd = [](int &fd) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        };
        closeFd(m_fd);
        closeFd(m_stopPipe[0]);
        closeFd(m_stopPipe[1]);
    }

    [[nodiscard]] Count count(const QString &path) const
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_counts.find(path);
        return found == m_counts.end() ? Count{} : found->second;
    }
    [[nodiscard]] std::map<QString, Count> counts() const
    {
        std::lock_guard lock(m_mutex);
        return m_counts;
    }
    [[nodiscard]] bool overflowed() const { return m_overflowed; }

private:
    void run()
    {
        std::array<pollfd, 2> fds{pollfd{m_fd, POLLIN, 0}, pollfd{m_stopPipe[0], POLLIN, 0}};
        for (;;) {
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            drain();
            if (fds[1].revents & POLLIN) {
                drain();
                return;
            }
        }
    }

    void drain()
    {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
            if (length <= 0)
                return;
            std::lock_guard lock(m_mutex);
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW)
                    m_overflowed = true;
                if (event->len == 0 || !m_directories.contains(event->wd))
                    continue;
                Count &count = m_counts[m_directories[event->wd] + u'/' + QFile::decodeName(event->name)];
                if (event->mask & IN_CREATE) {
                    ++count.created;
                    count.justCreated = true;
                }
                if (event->mask & IN_MODIFY)
                    count.modified = true;
                if (event->mask & IN_MOVED_TO) {
                    ++count.renamedIn;
                    count.modified = count.justCreated = false;
                }
                if (event->mask & IN_CLOSE_WRITE) {
                    if (count.modified && !count.justCreated)
                        ++count.writtenInPlace;
                    count.modified = count.justCreated = false;
                }
            }
        }
    }

    int m_fd = -1;
    std::array<int, 2> m_stopPipe{-1, -1};
    std::map<int, QString> m_directories;
    mutable std::mutex m_mutex;
    std::map<QString, Count> m_counts;
    bool m_overflowed = false;
    std::thread m_thread;
};

// ---------------------------------------------------------------------------------------------
// Reading.

/// Consecutive pages through the catalogue, on into the next chapter at the end of one.
class PageWalk
{
public:
    PageWalk(const ChapterRepository &catalogue, qsizetype firstChapter)
        : m_chapters(catalogue.chapters())
        , m_chapter(std::min(firstChapter, m_chapters.size() - 1))
    {}

    [[nodiscard]] bool valid() const { return !m_chapters.isEmpty(); }
    [[nodiscard]] QString chapter() const { return m_chapters.at(m_chapter).canonicalID(); }

    std::pair<PageKey, QString> next()
    {
        const ChapterInfo &info = m_chapters.at(m_chapter);
        if (m_page > info.availablePages()) {
            m_chapter = (m_chapter + 1) % m_chapters.size();
            m_page = 1;
        }
        const ChapterInfo &current = m_chapters.at(m_chapter);
        return {PageKey(current.canonicalID(), m_page++), current.cleanTitle()};
    }

private:
    QList<ChapterInfo> m_chapters;
    qsizetype m_chapter;
    qint64 m_page = 1;
};

/// Runs the event loop for a while, as the app idles between page turns.
void idle(std::chrono::milliseconds duration)
{
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

struct ExecutableCheck
{
    qint64 bytes = 0;
    int blobs = 0;
};

/// Whether the running executable carries an entitlements blob at all.
ExecutableCheck checkExecutable()
{
    ExecutableCheck check;
    Entitlements::readOwnExecutable([&check](QByteArrayView bytes) {
        check.bytes = bytes.size();
        Entitlements::forEachBlob(bytes, [&check](QByteArrayView) {
            ++check.blobs;
            return false;
        });
    });
    return check;
}

// ---------------------------------------------------------------------------------------------

int visitCost(BenchApplication &app, int visits)
{
    QTimer driver;
    UiThreadProbe probe(&driver);
    InkvaleCore core;
    PageWalk walk(core.catalogue(), 60);
    if (!walk.valid() || core.tracker().uniquePagesReadCount() < 10'000) {
        out << "the core did not start with the heavy state\n";
        return 1;
    }
    // What the core does at launch (the position published, the watcher's first reload) is not a
    // visit's cost.
    idle(500ms);
    core.saves().waitForRunning();

    QObject::connect(&core.tracker(), &ReaderTracker::changed, &driver,
                     [&probe] { probe.relabel(Work::saveFollowUp, Work::foldIn); });
    const auto connection =
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                         [&probe] { probe.closeTurn(); });
    bool cloudFollowed = false;
    bool firstMadeSync = false;

    std::vector<qint64> calls;
    calls.reserve(static_cast<size_t>(visits));
    QEventLoop loop;
    // A turn every 25 ms: far faster than anyone reads, so that a few seconds hold several saves,
    // their follow-ups and the watcher's reloads.
    driver.setTimerType(Qt::PreciseTimer);
    driver.setInterval(25);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        const auto [key, title] = walk.next();
        const bool hadSync = core.hasSync();
        QElapsedTimer clock;
        clock.start();
        core.tracker().recordPageVisit(key, title);
        calls.push_back(clock.nsecsElapsed());
        if (calls.size() == 1)
            firstMadeSync = !hadSync && core.hasSync();
        if (!cloudFollowed && core.hasSync()) {
            cloudFollowed = true;
            QObject::connect(&core.sync(), &CloudSyncManager::operationFinished, &driver,
                             [&probe] { probe.relabelAny(Work::cloudPush); });
        }
        if (static_cast<int>(calls.size()) == visits) {
            driver.stop();
            // Long enough for the debounced cloud push and the last save with its reload.
            QTimer::singleShot(3500, &loop, &QEventLoop::quit);
        }
    });
    app.setProbe(&probe);
    driver.start();
    loop.exec();
    probe.closeTurn();
    core.flush();
    const std::vector<UiThreadProbe::Span> followSpans = probe.followSpans();
    const std::vector<qint64> turnSpans = probe.turnSpans();
    std::vector<std::vector<qint64>> byKind;
    for (int kind = 0; kind < workKinds; ++kind)
        byKind.push_back(probe.events(static_cast<Work>(kind)));

    // Nothing changes any more: whatever the main thread still does now, it does for nothing.
    constexpr auto quiet = 2000ms;
    idle(quiet);
    probe.closeTurn();
    app.setProbe(nullptr);
    QObject::disconnect(connection);
    qint64 quietNs = 0;
    int quietEvents = 0;
    for (int kind = 0; kind < workKinds; ++kind) {
        const auto &events = probe.events(static_cast<Work>(kind));
        for (size_t i = byKind[static_cast<size_t>(kind)].size(); i < events.size(); ++i) {
            quietNs += events[i];
            ++quietEvents;
        }
    }
    const auto quietCount = [&](Work kind) {
        return probe.events(kind).size() - byKind[static_cast<size_t>(kind)].size();
    };

    QElapsedTimer scanClock;
    scanClock.start();
    const ExecutableCheck executable = checkExecutable();
    const qint64 scanNs = scanClock.nsecsElapsed();
    out << "executable: "
        << (executable.blobs == 0 ? "unsigned, no entitlements blob" : "SIGNED, carries an entitlements blob")
        << " in its " << QString::number(static_cast<double>(executable.bytes) / 1e6, 'f', 1) << " MB"
        << (executable.blobs == 0 ? " (the worst case: the cloud manager scans all of it)"
                                  : " (not the worst case this bench is meant to show)")
        << "; one scan for the blob, after the run: " << millis(static_cast<double>(scanNs)) << "\n";
    out << "page visit, UI thread inside recordPageVisit, " << calls.size() << " visits:\n";
    out << "  median " << micros(percentile(calls, 0.5)) << ", p90 " << micros(percentile(calls, 0.9))
        << ", p99 " << micros(percentile(calls, 0.99)) << ", max " << micros(percentile(calls, 1.0))
        << "  (target: median under 1 ms)\n";
    out << "  first visit " << micros(static_cast<double>(calls.front()))
        << (firstMadeSync ? " (it made the cloud manager)" : "") << "; without it max "
        << micros(percentile(std::vector<qint64>(calls.begin() + 1, calls.end()), 1.0)) << "\n";

    std::vector<qint64> follow;
    for (const auto &span : followSpans)
        follow.push_back(span.ns);
    const auto worst = std::max_element(followSpans.begin(), followSpans.end(),
                                        [](const auto &a, const auto &b) { return a.ns < b.ns; });
    out << "UI thread besides the visit calls, per turn of the event loop (" << follow.size()
        << " turns with such work):\n";
    if (worst != followSpans.end()) {
        out << "  p99 " << micros(percentile(follow, 0.99)) << ", worst "
            << micros(static_cast<double>(worst->ns)) << " (mostly " << describe(worst->mostly) << ")\n";
    }
    out << "  worst turn of all, visits included: " << micros(percentile(turnSpans, 1.0)) << "\n";
    out << "  by kind of work (events, total, max):\n";
    for (int kind = 0; kind < workKinds; ++kind) {
        const auto &events = byKind[static_cast<size_t>(kind)];
        if (events.empty())
            continue;
        qint64 total = 0;
        for (qint64 ns : events)
            total += ns;
        out << "    " << QString::fromLatin1(describe(static_cast<Work>(kind))).leftJustified(66) << " "
            << QString::number(events.size()).rightJustified(5) << "  "
            << millis(static_cast<double>(total)).rightJustified(10) << "  "
            << micros(percentile(events, 1.0)).rightJustified(11) << "\n";
    }
    out << "left alone for " << quiet.count() << " ms afterwards, everything saved: " << quietEvents
        << " events on the UI thread (" << quietCount(Work::watcherReload) << " reloads started, "
        << quietCount(Work::watcherNotice) << " watcher notices), " << millis(static_cast<double>(quietNs))
        << "\n";
    out.flush();
    return 0;
}

int writesOverAnHour(int scale)
{
    // An hour of reading: a tick of the reading timer every second, a page turn every 18 seconds. Time
    // runs `scale` times faster, and the save interval is shrunk by the same factor, so each save
    // interval sees exactly as many changes as it would in real time: the count of writes is the
    // hour's. What the options cannot shrink keeps its real-time rhythm: the watcher's 50 ms settling
    // (it only ever reads) and the cloud manager's push delays (2.5 s quiet, 15 s at most), so the
    // cloud pushes below are fewer than an hour would bring. Shrinking further has a floor: a save of
    // the heavy state takes its time on the worker, and once that no longer fits the shrunk interval
    // the saves space out and the count falls below the hour's (at 100x it does, on two cores).
    constexpr int ticks = 3600;
    constexpr int ticksPerTurn = 18;
    const qint64 tickMs = 1000 / scale;
    InkvaleCore::Options options;
    options.saveInterval = std::chrono::milliseconds(2000 / scale);

    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString group = QDir(data).filePath(WidgetStorage::defaultAppGroupID());
    const QString stateFile = ReaderTracker::defaultStoragePath();
    const QString desktopEntry = QuickActions::desktopEntryPath();
    struct Watched
    {
        QString label;
        QString path;
    };
    const QList<Watched> files{
        {u"reader state file"_s, stateFile},
        {u"user defaults"_s, UserDefaults::standardPath()},
        {u"widget record"_s, QDir(group).filePath(WidgetStorage::widgetDataFileName)},
        {u"group suite"_s, QDir(group).filePath(u"defaults.ini"_s)},
        {u"widget reload stamp"_s, QDir(group).filePath(u"widget-reload.stamp"_s)},
        {u"desktop entry"_s, desktopEntry},
    };
    QStringList directories;
    for (const Watched &file : files) {
        const QString directory = QFileInfo(file.path).absolutePath();
        if (!directories.contains(directory))
            directories.append(directory);
        QDir().mkpath(directory);
    }

    WriteCounter counter;
    if (!counter.start(directories)) {
        out << "could not watch the directories for writes\n";
        return 1;
    }

    int changes = 0;
    int pushes = 0;
    QElapsedTimer clock;
    qint64 elapsedMs = 0;
    {
        InkvaleCore core(options);
        PageWalk walk(core.catalogue(), 90);
        if (!walk.valid())
            return 1;
        QObject::connect(&core.tracker(), &ReaderTracker::changed, [&](TrackerChanges what) {
            if (what.testFlag(TrackerChange::local))
                ++changes;
        });
        bool cloudFollowed = false;

        QEventLoop loop;
        QTimer next;
        next.setSingleShot(true);
        next.setTimerType(Qt::PreciseTimer);
        int done = 0;
        // Each tick is due at a fixed time from the start; a late timer catches up rather than stretch
        // the hour, so the changes per save interval stay those of real time.
        QObject::connect(&next, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            while (done < ticks && done * tickMs <= now) {
                ++done;
                core.tracker().addReadingTime(1.0, walk.chapter());
                if (done % ticksPerTurn == 0) {
                    const auto [key, title] = walk.next();
                    core.tracker().recordPageVisit(key, title);
                }
            }
            if (!cloudFollowed && core.hasSync()) {
                cloudFollowed = true;
                QObject::connect(&core.sync(), &CloudSyncManager::operationFinished, [&pushes] { ++pushes; });
            }
            if (done == ticks)
                loop.quit();
            else
                next.start(static_cast<int>(std::max<qint64>(0, done * tickMs - clock.elapsed())));
        });
        clock.start();
        next.start(0);
        loop.exec();
        elapsedMs = clock.elapsed();
        core.flush();
        counter.stop();

        out << "an hour of reading at " << scale << "x: " << grouped(ticks) << " reading-time ticks and "
            << ticks / ticksPerTurn << " page turns in "
            << QString::number(static_cast<double>(elapsedMs) / 1000.0, 'f', 1) << " s (save interval "
            << options.saveInterval.count() << " ms, a tick every " << tickMs << " ms); "
            << core.saves().jobsRun() << " save jobs ran\n";
    }

    if (counter.overflowed()) {
        out << "the kernel dropped file events: the counts are incomplete\n";
        return 1;
    }
    const auto writes = [](const WriteCounter::Count &count) {
        return count.renamedIn + count.created + count.writtenInPlace;
    };
    out << "writes per file over the hour (renamed over the old one + created + written in place):\n";
    int largest = 0;
    QString largestName;
    QStringList known;
    for (const Watched &file : files) {
        const WriteCounter::Count count = counter.count(file.path);
        known.append(file.path);
        const int total = writes(count);
        if (total > largest) {
            largest = total;
            largestName = file.label;
        }
        out << "  " << file.label.leftJustified(20) << QString::number(total).rightJustified(6) << "  ("
            << count.renamedIn << " + " << count.created << " + " << count.writtenInPlace << ")  "
            << shown(file.path) << "\n";
    }
    // Whatever else was written in the same folders, for the record.
    for (const auto &[path, count] : counter.counts()) {
        // Temporary files have names of their own, each written once.
        if (known.contains(path) || writes(count) < 2)
            continue;
        out << "  also written: " << shown(path) << " " << writes(count) << " times\n";
    }
    out << "largest: " << grouped(largest) << " writes (" << largestName
        << "); the bound: no file more than 1,800 times\n";
    out << "the old design, one write per change: " << grouped(changes)
        << " writes of each file (changes counted in this run)\n";
    // Every interval holds changes, so each should have had its save: fewer means the worker fell
    // behind the shrunk interval and the counts above are too low for an hour.
    const qint64 intervals = elapsedMs / options.saveInterval.count();
    const int stateSaves = writes(counter.count(stateFile));
    out << "the save interval passed " << grouped(intervals) << " times and the reader state file was saved "
        << grouped(stateSaves) << " times ("
        << QString::number(100.0 * stateSaves / static_cast<double>(std::max<qint64>(1, intervals)), 'f', 1)
        << " %)"
        << (stateSaves < intervals * 95 / 100 ? ": the worker fell behind, try a smaller --scale\n" : "\n");
    out << "cloud pushes during the run: " << pushes
        << " (each writes the backup; its date rides on the next tracker save; their delays run in real "
           "time)\n";
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    bool onDisk = false;
    int visits = 300;
    int scale = 50;
    QByteArray only;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--disk")
            onDisk = true;
        else if (arg == "--visits" && i + 1 < argc)
            visits = std::max(2, atoi(argv[++i]));
        else if (arg == "--scale" && i + 1 < argc)
            scale = atoi(argv[++i]);
        else if (arg == "--only" && i + 1 < argc)
            only = QByteArray(argv[++i]);
    }
    if (scale < 1 || 1000 % scale != 0) {
        std::fprintf(
            stderr,
            "--scale must divide 1000, so that the tick and the save interval stay whole milliseconds\n");
        return 2;
    }

    // Everything the app would keep goes to a scratch home: in memory when there is a tmpfs to hand, so
    // that the figures are the program's and not the disk's.
    const bool inMemory =
        !onDisk && QFileInfo(u"/dev/shm"_s).isDir() && QFileInfo(u"/dev/shm"_s).isWritable();
    QTemporaryDir home(inMemory ? u"/dev/shm/tracker_bench-XXXXXX"_s
                                : QDir::tempPath() + u"/tracker_bench-XXXXXX"_s);
    if (!home.isValid()) {
        std::fprintf(stderr, "no scratch home\n");
        return 1;
    }
    for (const char *name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        qputenv(name, (home.path() + u'/' + QString::fromLatin1(name)).toUtf8());
    qputenv("HOME", home.path().toUtf8());

    BenchApplication app(argc, argv);
    out << "scratch home: " << home.path() << " (" << QStorageInfo(home.path()).fileSystemType() << ")\n";

    const Seeded seeded = seedHeavyState();
    if (!seeded.ok) {
        out << "could not write the heavy state\n";
        return 1;
    }
    out << "heavy state: 10,000 pages read, 1,800 days, 300 chapters, " << ReaderTracker::historyLimit
        << " history entries; state file " << grouped(seeded.stateFileBytes) << " bytes; one save of it "
        << millis(seeded.saveNs) << " (median of 5, on the calling thread)\n\n";
    out.flush();

    if (only != "writes") {
        if (const int failed = visitCost(app, visits))
            return failed;
        out << "\n";
    }
    return only == "visits" ? 0 : writesOverAnHour(scale);
}
