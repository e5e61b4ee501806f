// Downloading a 40-page chapter from the sample site with added latency on every request, first one
// page at a time, then with several pages in flight. The one-at-a-time run sets the floor for the
// same machine and run (40 × its time per page); the parallel run is measured against it.
//
//   download_bench [--latency MS] [--runs N] [--parallel N]

#include "SampleSite.h"

#include "model/Config.h"
#include "offline/DownloadManager.h"
#include "platform/UserDefaults.h"
#include "site/VOSClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Each run downloads the same chapter into an empty cache and collects what both ends see: the
// manager gives the time and the outcome, the site's signals give the requests and how many
// overlapped. main pairs a run of parallelism 1 with a parallel one, turns each pair into a ratio
// and reports the median ratio. SampleSite is shared by all runs, so its counts are reset and its
// signals disconnected around each one.
struct Run
{
    double ms = 0;
    int requests = 0;
    int mostAtOnce = 0;
    bool downloaded = false;
};

/// One download of the chapter into a fresh cache with the given parallelism.
Run download(SampleSite &site, const ChapterInfo &chapter, int parallel)
{
    // Declared first and so removed last, after the client, settings and manager that have paths
    // inside it are gone.
    QTemporaryDir dir;
    VOSClient client(dir.filePath(u"cache"_s));
    UserDefaults defaults(dir.filePath(u"defaults.ini"_s));
    // Stored before the manager exists, so the value is there whenever the manager reads it.
    defaults.setInteger(DownloadManager::parallelismKey, parallel);
    DownloadManager manager(client, defaults, [] { return false; });
    site.resetCounts();

    Run run;
    int inFlight = 0;
    // Counts requests received and not yet being answered: two received, one answered, one
    // received gives 1, 2, 1, 2, and a peak of 2.
    const auto received = QObject::connect(&site, &SampleSite::requestReceived,
                                           [&] { run.mostAtOnce = std::max(run.mostAtOnce, ++inFlight); });
    const auto answering = QObject::connect(&site, &SampleSite::answering, [&] { --inFlight; });
    QEventLoop loop;
    QObject::connect(&manager, &DownloadManager::idle, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    manager.downloadChapter(chapter);
    // The loop runs only while there is work left; an idle signal sent before exec would not end
    // it.
    if (manager.isBusy())
        loop.exec();
    run.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // The site outlives this call, while both lambdas hold references to run and inFlight. Left
    // connected, the next download would write through dangling references.
    QObject::disconnect(received);
    QObject::disconnect(answering);
    run.requests = site.totalRequestCount();
    run.downloaded = manager.isDownloaded(chapter);
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    int latency = 30;
    int runs = 3;
    int parallel = DownloadManager::defaultParallelism;
    // Stops one short of the end, so args[i + 1] exists for every option. An option in last place
    // without its value is ignored.
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--latency"_s)
            latency = args[i + 1].toInt();
        else if (args[i] == u"--runs"_s)
            runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == u"--parallel"_s)
            parallel = std::clamp(args[i + 1].toInt(), DownloadManager::minParallelism,
                                  DownloadManager::maxParallelism);
    }

    SampleSite site;
    if (!site.listen())
        return 1;
    Config::setSiteBase(site.siteBase());
    Config::setAssetBase(site.assetBase());
    site.setFault(SampleSite::anyPath(), SampleSite::Fault{.delayMs = latency});

    QTextStream out(stdout);
    constexpr int pages = 40;
    const ChapterInfo chapter(u"4"_s, u"Pip Makes a Mess"_s, pages);
    out << "Downloading chapter 4, " << pages << " pages, " << latency << " ms added to every request\n";
    std::vector<double> ratios;
    for (int r = 0; r < runs; ++r) {
        const Run one = download(site, chapter, 1);
        const Run many = download(site, chapter, parallel);
        // The floor comes out as one.ms again, so the ratio is parallel time over single time.
        // With 1400 ms alone (35 ms a page) and 420 ms in parallel it is 0.3, within the 0.35
        // target.
        const double perPage = one.ms / pages;
        const double floor = pages * perPage;
        const double ratio = many.ms / floor;
        ratios.push_back(ratio);
        // The "requests × latency" figure shows how much of the single run is waiting: 41 requests
        // at 30 ms make 1230 ms, so a run of 1400 ms prints 1.14.
        out << "run " << r + 1 << ": one page at a time " << qRound(one.ms) << " ms (" << one.requests
            << " requests, " << QString::number(perPage, 'f', 1) << " ms a page, at most " << one.mostAtOnce
            << " at once; " << QString::number(one.ms / (one.requests * latency), 'f', 2)
            << " of requests × latency)" << (one.downloaded ? "" : " NOT downloaded") << "\n"
            << "       " << parallel << " pages at once " << qRound(many.ms) << " ms (" << many.requests
            << " requests, at most " << many.mostAtOnce << " at once)"
            << (many.downloaded ? "" : " NOT downloaded") << "; ratio to the floor "
            << QString::number(ratio, 'f', 3) << "\n";
        out.flush();
    }
    // runs is at least 1, so there is a middle element; with an even number of runs this takes the
    // upper of the two.
    std::sort(ratios.begin(), ratios.end());
    out << "median ratio to the one-at-a-time floor (40 × its time per page): "
        << QString::number(ratios[ratios.size() / 2], 'f', 3) << " (target: at most 0.35)\n";
    return 0;
}
