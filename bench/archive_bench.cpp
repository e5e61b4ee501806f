// The archive over a 5,000-chapter catalogue with part of it read: what one keystroke in the search
// field costs through the view model and its chapter list, and what a running download of one
// chapter does to that list (it should touch that chapter's row and nothing else).
//
//   archive_bench [rounds]      typing rounds, 10 unless given

#include "SampleSite.h"

#include "archive/ArchiveViewModel.h"
#include "catalogue/ChapterRepository.h"
#include "model/Config.h"
#include "offline/DownloadManager.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"
#include "site/VOSClient.h"
#include "tracker/ReaderTracker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Builds a catalogue, writes it to a temporary directory and wires repository, tracker, download
// manager and view model together over it, with a local SampleSite as the server. Typing is timed
// as plain calls to setSearchText; the download runs in an event loop while lambdas count the
// signals of the chapter list. The order matters: the bases go into Config before the client is
// built, the file is written before the repository gets its path, and search and filter are
// cleared before the download part.
constexpr int chapterCount = 5000;

/// Titles and summaries from a small vocabulary, so searches for words find scattered chapters.
QByteArray catalogueJson()
{
    const QStringList words{u"Harbour"_s, u"Lantern"_s, u"Kettle"_s, u"Orchid"_s, u"Ferry"_s,   u"Storm"_s,
                            u"Letter"_s,  u"Garden"_s,  u"Candle"_s, u"Attic"_s,  u"Market"_s,  u"Tide"_s,
                            u"Supper"_s,  u"Lodger"_s,  u"Maps"_s,   u"Ledger"_s, u"Bergamot"_s};
    QJsonArray rows;
    for (int i = 1; i <= chapterCount; ++i) {
        // The titles depend on i alone, so each run searches the same text: chapter 4 takes words
        // 4 and 28 % 17 = 11, "Ferry and the Tide".
        const QString title = words[i % words.size()] + u" and the "_s + words[(i * 7) % words.size()];
        // Chapter 4 has the 40 pages the download below fetches; the others vary.
        QJsonObject row{
            {u"id"_s, QString::number(i)}, {u"title"_s, title}, {u"pages"_s, i == 4 ? 40 : 20 + i % 26}};
        row.insert(u"posted"_s, u"March %1, 2019"_s.arg(1 + i % 28));
        // Every third chapter goes without a summary, so the search also meets rows that lack the
        // field.
        if (i % 3 != 0)
            row.insert(u"summary"_s, u"The %1 meets the %2 at the inn."_s.arg(words[(i * 3) % words.size()],
                                                                              words[(i * 5) % words.size()]));
        rows.append(row);
        // Adds 20 intermissions with ids such as "250dot5", which brings the array to 5,020 rows.
        if (i % 250 == 0)
            rows.append(QJsonObject{{u"id"_s, QString(QString::number(i) + u"dot5"_s)},
                                    {u"title"_s, QString(u"Intermission: "_s + title)},
                                    {u"pages"_s, 12}});
    }
    return QJsonDocument(rows).toJson(QJsonDocument::Compact);
}

struct Figures
{
    double median = 0;
    double p90 = 0;
    double max = 0;
};

// Takes the list by value, so sorting leaves the caller's samples in their order. The list must
// not be empty.
Figures figures(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double q) {
        // The index is cut to a whole number: 240 samples give 120 for the median and 216 for p90.
        // The min keeps q = 1 inside the list.
        return values.at(std::min<qsizetype>(values.size() - 1, q * values.size()));
    };
    return {at(0.5), at(0.9), values.last()};
}

QString milliseconds(double value)
{
    return QString::number(value, 'f', 3) + u" ms"_s;
}

/// Types the text one character at a time, then deletes it the same way; each keystroke timed.
QList<double> typeAndDelete(ArchiveViewModel &archive, const QString &text, int rounds)
{
    QList<double> samples;
    const auto keystroke = [&](const QString &searchText) {
        QElapsedTimer timer;
        timer.start();
        // Only work done before this call returns is counted; anything it leaves to the event loop
        // is not.
        archive.setSearchText(searchText);
        samples.append(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    };
    for (int round = 0; round < rounds; ++round) {
        for (qsizetype n = 1; n <= text.size(); ++n)
            keystroke(text.left(n));
        // For "ab" a round is "a", "ab", "a" and the empty text, so the next round starts
        // unfiltered again. The 12 characters typed in main make 24 samples a round.
        for (qsizetype n = text.size() - 1; n >= 0; --n)
            keystroke(text.left(n));
    }
    return samples;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is no number converts to 0 and becomes one round, so figures() has samples to work
    // on.
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10;
    QTextStream out(stdout);

    SampleSite site;
    if (!site.listen())
        return 1;
    Config::setSiteBase(site.siteBase());
    Config::setAssetBase(site.assetBase());

    QTemporaryDir dir;
    const QString cataloguePath = dir.filePath(u"chapters.json"_s);
    AtomicFile::write(cataloguePath, catalogueJson());
    UserDefaults defaults(dir.filePath(u"defaults.ini"_s));
    ChapterRepository catalogue({cataloguePath}, dir.filePath(u"none"_s));
    ReaderTracker::Environment environment;
    // The environment keeps plain addresses of locals. They are declared before the tracker and so
    // are destroyed after it.
    environment.defaults = &defaults;
    environment.storagePath = dir.filePath(u"state.json"_s);
    environment.catalogue = &catalogue;
    environment.watchFiles = false;
    ReaderTracker tracker(std::move(environment));
    // The first 1,500 chapters read, a few more begun.
    const QList<ChapterInfo> &chapters = catalogue.chapters();
    // Index 1500 has exactly 1,500 entries before it.
    tracker.markAllPriorChapters(chapters.at(1500), chapters);
    // Ten chapters, at indexes 1600 to 1690, get a visit to page 1 only.
    for (int i = 1600; i < 1700; i += 10)
        tracker.recordPageVisit(PageKey(chapters.at(i).canonicalID(), 1), chapters.at(i).title);

    VOSClient client(dir.filePath(u"cache"_s));
    DownloadManager downloads(client, defaults, [] { return false; });
    ArchiveViewModel archive({&catalogue, &tracker, &downloads});
    ChapterListModel &model = *archive.filteredChapters();
    out << chapters.size() << " chapters, " << tracker.uniquePagesReadCount() << " pages read\n";

    const QString typed = u"chapter 4321"_s;
    const auto report = [&](const QString &label, const QList<double> &samples) {
        const Figures f = figures(samples);
        out << label << ": " << samples.size() << " keystrokes, median " << milliseconds(f.median) << ", p90 "
            << milliseconds(f.p90) << ", max " << milliseconds(f.max) << " (target: median under 2 ms)\n";
        out.flush();
    };
    // Run once outside the timing to show how far the text narrows the list, then cleared so that
    // the first timed keystroke starts from all rows.
    archive.setSearchText(typed);
    out << "\"" << typed << "\" leaves " << model.count() << " rows\n";
    archive.setSearchText(QString());
    report(u"typing \"%1\" and deleting it, all chapters"_s.arg(typed),
           typeAndDelete(archive, typed, rounds));
    archive.setReadFilter(ArchiveReadFilter::unread);
    report(u"the same under \"Unread\""_s, typeAndDelete(archive, typed, rounds));
    // Chapter 4 is among those marked read, and rowOf below has to find it in this list, so the
    // Unread filter must go first.
    archive.setReadFilter(ArchiveReadFilter::all);

    // A view that has shown every row: the most rows the list could announce.
    const QList<int> roles = model.roleNames().keys();
    for (int row = 0; row < model.rowCount(); ++row) {
        for (const int role : roles)
            (void)model.data(model.index(row), role);
    }
    // The counters are connected only now, after the typing and the pass over all rows, so they
    // see nothing but the download.
    int resets = 0;
    int structural = 0;
    int changes = 0;
    QSet<int> rows;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { ++structural; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++structural; });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&] { ++structural; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &top, const QModelIndex &bottom) {
                         ++changes;
                         // dataChanged gives an inclusive range. The set counts a row once however
                         // often it changes: 40 signals for one chapter are 40 changes on 1 row.
                         for (int row = top.row(); row <= bottom.row(); ++row)
                             rows.insert(row);
                     });
    QEventLoop loop;
    QObject::connect(&downloads, &DownloadManager::idle, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    archive.downloadChapter(u"4"_s);
    // If the download has already ended inside the call, idle has been emitted before the loop
    // runs, and exec would wait for good.
    if (downloads.isBusy())
        loop.exec();
    QStringList changedIDs;
    // The row numbers were noted during the download and are turned into ids only here, so they
    // name the right chapters as long as the structural and reset counts are 0.
    for (const int row : std::as_const(rows))
        changedIDs.append(model.data(model.index(row), ChapterListModel::ChapterIdRole).toString());
    out << "download of chapter 4 (40 pages, " << timer.elapsed() << " ms): " << resets << " resets, "
        << structural << " row insertions/removals/moves, " << changes << " row changes on " << rows.size()
        << " row(s) [chapter " << changedIDs.join(u", "_s) << "], downloaded: "
        << (model.data(model.index(model.rowOf(u"4"_s)), ChapterListModel::DownloadStateRole).toInt() ==
                    ChapterListModel::Downloaded
                ? "yes"
                : "no")
        << "\n";
    return 0;
}
