// A reader that never stops: records a page visit and a stretch of reading time on every tick, through
// the same core the programs use, and says on standard output what it has recorded and when. The
// process tests kill it at random moments and look at what reached the disk.
//
//   inkvale_test_recorder --interval MS --period MS [--count N]

#include "core/InkvaleCore.h"
#include "tracker/ReaderTracker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const auto option = [&arguments](const char *name, int fallback) {
        const qsizetype at = arguments.indexOf(QLatin1StringView(name));
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : fallback;
    };
    const int interval = option("--interval", 2000);
    const int period = option("--period", 10);
    const int count = option("--count", -1);

    InkvaleCore::Options options;
    options.saveInterval = std::chrono::milliseconds(interval);
    InkvaleCore core(options);
    ReaderTracker &tracker = core.tracker();

    // Every visit goes to a page of its own, so the number of pages read counts the visits.
    const qint64 first = tracker.vosPagesRead() + 1;
    qint64 recorded = 0;
    std::printf("ready %lld\n", static_cast<long long>(first));
    std::fflush(stdout);

    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        const qint64 n = first + recorded;
        tracker.recordPageVisit(PageKey(QStringLiteral("2"), n), QStringLiteral("Chapter 2"));
        tracker.addReadingTime(0.5, QStringLiteral("2"));
        ++recorded;
        std::printf("%lld %lld\n", static_cast<long long>(n),
                    static_cast<long long>(QDateTime::currentMSecsSinceEpoch()));
        std::fflush(stdout);
        if (count >= 0 && recorded >= count) {
            // Quitting runs a loop of its own while the last push goes out; no tick may record there.
            tick.stop();
            QCoreApplication::quit();
        }
    });
    tick.start(period);
    const int status = QCoreApplication::exec();
    core.finishBeforeExit(std::chrono::seconds(2));
    std::printf("done\n");
    std::fflush(stdout);
    return status;
}
