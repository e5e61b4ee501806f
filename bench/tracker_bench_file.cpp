// The reader state file as the pages read pile up: what writing and reading it costs, and what one
// page visit costs the save queue's worker, from 1,000 to 50,000 pages read. Each figure is printed
// beside the QJsonDocument path the tracker used before, timed in the same run.
//
//   tracker_bench_file [--disk] [--runs N] [--visits N] [--pages N]
//     --disk    the store's files in the temporary directory instead of /dev/shm (a visit is also
//               timed on the temporary directory's disk in every run, where it syncs for real)
//     --runs N  timings per figure, the median is printed (9)
//     --visits N  visits in a row timed for a visit's cost, the median is printed (41). A store's
//               first few saves of a large file also pay once for the memory their buffers first
//               take (a fault for every page), which a median of nine would count as the usual cost.
//     --pages N 1,000 and N pages only

#include "model/JsonReader.h"
#include "model/ReferenceDate.h"
#include "platform/AtomicFile.h"
#include "tracker/ExtraState.h"
#include "tracker/TrackerJson.h"
#include "tracker/TrackerStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QTextStream out(stdout);
int runs = 9;
int visitRuns = 41;

double medianMs(const std::function<void()> &work)
{
    std::vector<qint64> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(clock.nsecsElapsed());
    }
    std::sort(times.begin(), times.end());
    return static_cast<double>(times[times.size() / 2]) / 1e6;
}

QString ms(double value)
{
    return QString::number(value, 'f', 2).rightJustified(7) + u" ms"_s;
}

constexpr int pagesPerChapter = 34;

QString pageId(int index)
{
    return PageKey(QString::number(index / pagesPerChapter + 1), index % pagesPerChapter + 1).id();
}

/// `pages` read over the years at 25 a day, 150 visits of history, one chapter timed per 34 pages.
TrackerState readerOf(int pages)
{
    std::mt19937 random(20190303);
    TrackerState state;
    for (int i = 0; i < pages; ++i)
        state.uniquePagesRead.insert(pageId(i));
    const QDate first(2019, 3, 3);
    for (int day = 0; day < pages / 25; ++day) {
        const QString key = first.addDays(day).toString(u"yyyy-MM-dd"_s);
        state.dailyPagesRead.insert(key, std::uniform_int_distribution(5, 200)(random));
        state.dailyReadingSeconds.insert(key, std::uniform_int_distribution(300, 5400)(random));
    }
    for (int chapter = 1; chapter <= pages / pagesPerChapter + 1; ++chapter)
        state.chapterReadingSeconds.insert(QString::number(chapter),
                                           std::uniform_int_distribution(600, 7200)(random));
    const QDateTime last(QDate(2026, 3, 14), QTime(21, 0), Qt::UTC);
    for (int i = 0; i < 150; ++i) {
        const PageKey key = *PageKey::fromCookieID(pageId(pages - 1 - i));
        state.history.append(PageVisitRecord{key, u"Chapter "_s + key.chapter, last.addSecs(-40 * i), 0});
    }
    for (int chapter = 5; chapter <= 300; chapter += 12)
        state.favorites.append(PageKey(QString::number(chapter), 1));
    state.vosPagesRead = pages * 3;
    state.localStateUpdatedAt = static_cast<double>(last.toSecsSinceEpoch());
    return state;
}

/// One page visit as the tracker records it: a new page, its day, the history.
void visit(TrackerState &state, int index)
{
    const PageKey key = *PageKey::fromCookieID(pageId(index));
    state.uniquePagesRead.insert(key.id());
    state.history.prepend(PageVisitRecord{key, u"Chapter "_s + key.chapter,
                                          QDateTime::fromSecsSinceEpoch(1773500000 + index, Qt::UTC), 0});
    if (state.history.size() > 150)
        state.history.removeLast();
    state.dailyPagesRead[u"2026-03-15"_s] += 1;
    state.vosPagesRead += 1;
    state.localStateUpdatedAt += 18;
}

QByteArray generalBytes(const ExtraState &state)
{
    QJsonObject object;
    state.writeCollections(object);
    if (state.updatedAt)
        object.insert(u"updatedAt"_s, ReferenceDate::toSeconds(*state.updatedAt));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool generalDecode(const QByteArray &bytes)
{
    const auto root = parseJsonDocument(bytes);
    if (!root.ok())
        return false;
    JsonReader r(root.value());
    ExtraState state;
    state.readCollections(r);
    (void)r.optionalNumber("updatedAt"_L1);
    return !r.failed();
}

struct Figures
{
    int pages = 0;
    qint64 bytes = 0;
    double writeBefore = 0;
    double writeSorting = 0;
    double writeSaving = 0;
    double readBefore = 0;
    double read = 0;
    double setFloor = 0;
    double visit = 0;
    double visitOnDisk = 0;
    double writeFloor = 0;
    double load = 0;
};

/// The worker's side of a visit: one locked sync of the store, lock file, journal and both files.
double visitCost(const QString &scratch, const TrackerState &state, int pages)
{
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);
    TrackerStore store(scratch + u"/state.json"_s, scratch + u"/defaults.ini"_s, 150);
    TrackerState written = state;
    if (!store.sync(TrackerState{}, written).written)
        out << "  could not seed the store\n";
    int index = pages + 1000;
    std::vector<qint64> visits;
    for (int i = 0; i < visitRuns; ++i) {
        TrackerState next = written;
        visit(next, index++);
        QElapsedTimer clock;
        clock.start();
        const TrackerStore::Synced synced = store.sync(written, next);
        visits.push_back(clock.nsecsElapsed());
        if (!synced.written || synced.foreign)
            out << "  a visit was not saved as expected\n";
        written = next;
    }
    std::sort(visits.begin(), visits.end());
    return static_cast<double>(visits[visits.size() / 2]) / 1e6;
}

Figures measure(int pages, const QString &scratch, const QString &diskScratch)
{
    Figures f;
    f.pages = pages;
    const TrackerState state = readerOf(pages);
    const auto updated = QDateTime::fromSecsSinceEpoch(qint64(state.localStateUpdatedAt), Qt::UTC);
    const ExtraState file(state, updated);

    const QByteArray before = generalBytes(file);
    f.bytes = before.size();
    if (file.toJson() != before)
        out << "  BYTES DIFFER from the QJsonDocument path at " << pages << " pages\n";

    f.writeBefore = medianMs([&] { (void)generalBytes(file); });
    f.writeSorting = medianMs([&] { (void)file.toJson(); });
    // As the store writes it: the array of the last save remembered, one page more each time.
    {
        TrackerJson::PageIdArray ids;
        (void)file.toJson(&ids);
        TrackerState next = state;
        int index = pages;
        std::vector<qint64> times;
        for (int i = 0; i < runs; ++i) {
            visit(next, index++);
            const ExtraState nextFile(next, updated);
            QElapsedTimer clock;
            clock.start();
            (void)nextFile.toJson(&ids);
            times.push_back(clock.nsecsElapsed());
        }
        std::sort(times.begin(), times.end());
        f.writeSaving = static_cast<double>(times[times.size() / 2]) / 1e6;
    }

    f.readBefore = medianMs([&] { (void)generalDecode(before); });
    f.read = medianMs([&] {
        TrackerJson::PageIdArray ids;
        (void)ExtraState::fromJson(before, &ids);
    });
    QList<QString> texts(state.uniquePagesRead.cbegin(), state.uniquePagesRead.cend());
    for (QString &text : texts)
        text = QString(text.constData(), text.size());
    f.setFloor = medianMs([&] { QSet<QString> set(texts.cbegin(), texts.cend()); });

    f.visit = visitCost(scratch, state, pages);
    f.visitOnDisk = visitCost(diskScratch, state, pages);
    // What any save that rewrites the whole file pays, whatever it does besides: the file's bytes
    // written beside it and renamed into place.
    f.writeFloor =
        medianMs([&, bytes = file.toJson()] { AtomicFile::write(scratch + u"/floor.json"_s, bytes); });
    f.load = medianMs([&] {
        TrackerStore fresh(scratch + u"/state.json"_s, scratch + u"/defaults.ini"_s, 150);
        (void)fresh.load();
    });
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool onDisk = false;
    std::vector<int> sizes{1'000, 10'000, 30'000, 50'000};
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--disk")
            onDisk = true;
        else if (arg == "--pages" && i + 1 < argc)
            sizes = {1'000, std::max(1'000, atoi(argv[++i]))};
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max(3, atoi(argv[++i]));
        else if (arg == "--visits" && i + 1 < argc)
            visitRuns = std::max(3, atoi(argv[++i]));
    }
    const bool inMemory =
        !onDisk && QFileInfo(u"/dev/shm"_s).isDir() && QFileInfo(u"/dev/shm"_s).isWritable();
    QTemporaryDir home(inMemory ? u"/dev/shm/tracker_bench_file-XXXXXX"_s
                                : QDir::tempPath() + u"/tracker_bench_file-XXXXXX"_s);
    QTemporaryDir disk(QDir::tempPath() + u"/tracker_bench_file-XXXXXX"_s);
    if (!home.isValid() || !disk.isValid())
        return 1;
    out << "store files in " << home.path() << ", and on disk in " << disk.path() << "; median of " << runs
        << " per figure, of " << visitRuns << " visits in a row for a visit\n\n";

    std::vector<Figures> all;
    for (int pages : sizes) {
        const Figures f =
            measure(pages, home.filePath(QString::number(pages)), disk.filePath(QString::number(pages)));
        all.push_back(f);
        out << QString::number(pages).rightJustified(6) << " pages read, state file " << f.bytes / 1000
            << " KB\n"
            << "  write: QJsonDocument " << ms(f.writeBefore) << " | direct, sorting all ids "
            << ms(f.writeSorting) << " | direct, as the store saves (ids of the last save kept) "
            << ms(f.writeSaving) << "\n"
            << "  read:  QJsonDocument " << ms(f.readBefore) << " | direct " << ms(f.read)
            << "   (of which no reader can avoid: a QSet of the ids, Qt's seeded hash, " << ms(f.setFloor)
            << ")\n"
            << "  store: a visit on the worker (lock, re-read, both files, journal) " << ms(f.visit)
            << " | the same on disk " << ms(f.visitOnDisk) << " | load at start " << ms(f.load) << "\n"
            << "  floor: writing the file alone, atomically, in memory " << ms(f.writeFloor) << "\n";
        out.flush();
    }
    const Figures &small = all.front();
    const Figures &large = all.back();
    out << "\n50,000 pages: write as saved " << ms(large.writeSaving) << " (target < 5 ms), read "
        << ms(large.read) << " (target < 10 ms), QJsonDocument path " << ms(large.writeBefore) << " / "
        << ms(large.readBefore) << "\n";
    out << "visit on the worker, " << large.pages << " against 1,000 pages: on disk " << ms(large.visitOnDisk)
        << " / " << ms(small.visitOnDisk) << " = "
        << QString::number(large.visitOnDisk / small.visitOnDisk, 'f', 2) << "x; in memory "
        << ms(large.visit) << " / " << ms(small.visit) << " = "
        << QString::number(large.visit / small.visit, 'f', 2) << "x (target: within 2x)\n";
    out << "  in memory, the visit at 1,000 pages plus the bare write of the larger file: " << ms(small.visit)
        << " + " << ms(large.writeFloor - small.writeFloor) << " = "
        << QString::number((small.visit + large.writeFloor - small.writeFloor) / small.visit, 'f', 2)
        << "x, the least any save that rewrites the whole file can cost there\n";
    return 0;
}
