// What the statistics screen costs a reader with five years of reading behind them.
//
// 1. compute(): every figure of the screen (30 days, the calendar, the runs, the chapters read
//    longest, the pace and the catch-up time) from five years of daily maps, 400 chapters and
//    9,000 pages read. This is the work done on the pool thread.
// 2. From refresh() to the figures on the view model, with a real tracker holding the same state:
//    the copy taken on the UI thread, the pool thread's work and the hand-back.
//
//   statistics_bench [RUNS]   (21)

#include "StatisticsViewModel.h"
#include "catalogue/ChapterRepository.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "tracker/ReaderTracker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QTextStream out(stdout);
constexpr double targetMs = 50;

struct Spread
{
    double median = 0;
    double max = 0;
};

Spread spread(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return {values.at(values.size() / 2), values.last()};
}

QByteArray catalogueJson(int chapters, int pages)
{
    QByteArray json = "[";
    for (int i = 1; i <= chapters; ++i) {
        if (i > 1)
            json += ',';
        json += R"({"id":")" + QByteArray::number(i) + R"(","title":"Chapter )" + QByteArray::number(i) +
                R"(","pages":)" + QByteArray::number(pages) + "}";
    }
    return json + "]";
}

TrackerCollections fiveYears(QDate today, int chapters, int pages)
{
    TrackerCollections c;
    QRandomGenerator random(5);
    for (int i = 0; i < 5 * 366; ++i) {
        if (random.bounded(10) < 2)
            continue;
        const QString key = ReadingStatistics::keyOf(today.addDays(-i));
        const double minutes = 3 + random.bounded(90.0);
        c.dailyReadingSeconds.insert(key, minutes * 60);
        c.dailyPagesRead.insert(key, qint64(minutes * 60 / (25 + random.bounded(40.0))) + 1);
    }
    const int read = chapters * 3 / 4;
    for (int chapter = 1; chapter <= read; ++chapter) {
        for (int page = 1; page <= pages; ++page)
            c.uniquePagesRead.insert(QString::number(chapter) + u'-' + QString::number(page));
        c.chapterReadingSeconds.insert(QString::number(chapter), 300 + random.bounded(3000.0));
    }
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 21;
    constexpr int chapters = 400;
    constexpr int pages = 30;

    QTemporaryDir dir;
    AtomicFile::write(dir.filePath(u"chapters.json"_s), catalogueJson(chapters, pages));
    UserDefaults defaults(dir.filePath(u"defaults.ini"_s));
    ChapterRepository catalogue({dir.filePath(u"chapters.json"_s)}, dir.filePath(u"none"_s));
    ReaderTracker::Environment environment;
    environment.defaults = &defaults;
    environment.storagePath = dir.filePath(u"state.json"_s);
    environment.catalogue = &catalogue;
    environment.watchFiles = false;
    ReaderTracker tracker(std::move(environment));
    tracker.replaceCollections(fiveYears(tracker.day(), chapters, pages));

    const StatisticsViewModel::Input input{
        tracker.dailyReadingSeconds(), tracker.dailyPagesRead(), tracker.chapterReadingSeconds(),
        tracker.uniquePagesRead(),     catalogue.chapters(),     tracker.day()};
    out << "five years: " << input.daySeconds.size() << " reading days, " << input.chapters.size()
        << " chapters, " << input.pagesRead.size() << " pages read\n";

    QList<double> computeMs;
    qint64 guard = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer clock;
        clock.start();
        const StatisticsViewModel::Figures figures = StatisticsViewModel::compute(input);
        computeMs.append(double(clock.nsecsElapsed()) / 1e6);
        guard += figures.unreadPages + figures.calendar.size();
    }
    const Spread compute = spread(computeMs);
    out << "compute(): median " << compute.median << " ms, max " << compute.max << " ms over " << runs
        << " runs (" << guard / runs << ")\n";

    StatisticsViewModel model(tracker, catalogue);
    QList<double> refreshMs;
    for (int i = 0; i <= runs; ++i) {
        QEventLoop loop;
        QObject::connect(&model, &StatisticsViewModel::figuresChanged, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        if (i > 0)
            model.refresh();
        loop.exec();
        // The first round is the one the constructor started: it pays for starting the pool's thread.
        if (i > 0)
            refreshMs.append(double(clock.nsecsElapsed()) / 1e6);
    }
    const Spread refresh = spread(refreshMs);
    out << "refresh() to figures: median " << refresh.median << " ms, max " << refresh.max << " ms\n";
    out << "target under " << targetMs << " ms: " << (refresh.max < targetMs ? "met" : "missed") << "\n";
    tracker.flush();
    return refresh.max < targetMs ? 0 : 1;
}
