// Downloading a 40-page chapter from the sample site with added latency on every request. Three
// requests per page, strictly in sequence, put the floor at requests × latency; the figure is how
// far above that floor the download runs (connection reuse, no extra round trips, no disk stalls).
//
//   download_bench [--latency MS] [--runs N]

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

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    int latency = 30;
    int runs = 3;
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == u"--latency"_s)
            latency = args[i + 1].toInt();
        else if (args[i] == u"--runs"_s)
            runs = std::max(1, args[i + 1].toInt());
    }

    SampleSite site;
    if (!site.listen())
        return 1;
    Config::setSiteBase(site.siteBase());
    Config::setAssetBase(site.assetBase());
    site.setFault(SampleSite::anyPath(), SampleSite::Fault{.delayMs = latency});

    QTextStream out(stdout);
    const ChapterInfo chapter(u"4"_s, u"Pip Makes a Mess"_s, 40);
    out << "Downloading chapter 4, 40 pages, " << latency << " ms added to every request\n";
    std::vector<double> ratios;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir dir;
        VOSClient client(dir.filePath(u"cache"_s));
        UserDefaults defaults(dir.filePath(u"defaults.ini"_s));
        DownloadManager manager(client, defaults, [] { return false; });
        site.resetCounts();

        QEventLoop loop;
        QObject::connect(&manager, &DownloadManager::idle, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        manager.downloadChapter(chapter);
        if (manager.isBusy())
            loop.exec();
        const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e6;

        const int requests = site.totalRequestCount();
        const double floor = requests * latency;
        const double ratio = elapsed / floor;
        ratios.push_back(ratio);
        out << "run " << run + 1 << ": " << qRound(elapsed) << " ms for " << requests << " requests; floor "
            << qRound(floor) << " ms (120 × " << latency << " ms = " << 120 * latency << " ms); ratio "
            << QString::number(ratio, 'f', 3) << (manager.isDownloaded(chapter) ? "" : "  (NOT downloaded)")
            << "\n";
        out.flush();
    }
    std::sort(ratios.begin(), ratios.end());
    out << "median ratio to the floor: " << QString::number(ratios[ratios.size() / 2], 'f', 3)
        << " (target: at most 1.15)\n";
    return 0;
}
