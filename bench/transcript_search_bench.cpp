// The transcript index over 3,000 cached pages: how long a search takes and how long a newly cached
// page takes to index, as medians. The pages are the sample site's (the fixtures' shape: dialogue,
// captions, actions, signs and two commentary voices), parsed and written to a scratch cache.

#include "SampleSite.h"
#include "search/TranscriptDatabase.h"
#include "site/VOSClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// The run needs pageCount + newPages = 3,200 records: the first 3,000 are written to the cache
// before the index is opened, the last 200 are handed to it one by one afterwards.
constexpr int pageCount = 3000;
constexpr int queryRounds = 40;
constexpr int newPages = 200;
constexpr double queryTargetMs = 5.0;
constexpr double indexTargetMs = 2.0;

// Takes the list by value, so sorting leaves the caller's samples in the order they were taken.
// With an even count it gives the upper of the two middle values: for 200 samples, index 100, the
// 101st smallest. An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Nanoseconds keep the fraction that whole milliseconds would drop: 1,250,000 ns becomes 1.25,
// which matters against targets of a few milliseconds.
double elapsedMs(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Declared before the client and the database, so it is destroyed after them and the directory
    // is removed only once they are gone.
    QTemporaryDir dir;
    const QString cache = dir.filePath(u"cache"_s);
    SampleSite site;
    VOSClient client(cache);

    // The records the cache would hold, chapter after chapter; the pages beyond the first 3,000 are
    // the "newly cached" ones.
    QList<PageMetadata> records;
    for (const QString &chapter : SampleSite::chapterIds()) {
        for (qint64 page = 1; page <= SampleSite::availablePages(chapter); ++page) {
            const PageKey key(chapter, page);
            records.append(client.parser().parseComicPage(
                key, *VOSClient::decodePageBody(site.servedPageHtml(chapter, page))));
            if (records.size() == pageCount + newPages)
                break;
        }
        // The break above leaves only the page loop; the same test here ends the chapter loop.
        if (records.size() == pageCount + newPages)
            break;
    }
    // The loops below index records up to 3,199 without checking, so a shorter list has to stop
    // here.
    if (records.size() < pageCount + newPages) {
        std::fprintf(stderr, "the sample site has only %lld pages\n", static_cast<long long>(records.size()));
        return 1;
    }
    qint64 lines = 0;
    for (int i = 0; i < pageCount; ++i) {
        const PageMetadata &record = records.at(i);
        QDir().mkpath(QFileInfo(*client.pageFile(record.key)).absolutePath());
        // Local to one pass of the loop, so the file is flushed and closed before the next one,
        // and all 3,000 are complete when the database opens.
        QFile file(*client.pageFile(record.key));
        if (!file.open(QIODevice::WriteOnly) || file.write(record.toCompactJson()) < 0)
            return 1;
        lines += TranscriptDatabase::transcriptLines(record).size() +
                 TranscriptDatabase::commentaryLines(record).size();
    }

    TranscriptDatabase database(cache);
    QElapsedTimer timer;
    // Started after the constructor, so the build figure covers open() alone.
    timer.start();
    if (const auto error = database.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(error->message));
        return 1;
    }
    const double buildMs = elapsedMs(timer);

    // Rare and common words, phrases, prefixes as typed, and a text nowhere in the comic.
    const QStringList queries = {u"teapot"_s,
                                 u"crow"_s,
                                 u"tea"_s,
                                 u"Tea first"_s,
                                 u"lantern"_s,
                                 u"biscu"_s,
                                 u"the letter came"_s,
                                 u"Marisel"_s,
                                 u"rent, dear"_s,
                                 u"NOTICE: no"_s,
                                 u"moonlit zeppelin"_s,
                                 u"w"_s};
    QList<double> queryMs;
    QList<qsizetype> hitsPerQuery;
    // Going through all texts in each round keeps repeats of one text apart. 40 rounds of 12 texts
    // give 480 samples.
    for (int round = 0; round < queryRounds; ++round) {
        for (const QString &query : queries) {
            timer.restart();
            const auto found = database.search(query, 50);
            // The sample is taken before the result is looked at, so checking and counting hits
            // are not timed.
            queryMs.append(elapsedMs(timer));
            if (!found.ok()) {
                std::fprintf(stderr, "%s\n", qPrintable(found.error().message));
                return 1;
            }
            // One count per text, in the order of queries; the printing loop pairs the two lists
            // by position.
            if (round == 0)
                hitsPerQuery.append(found.value().size());
        }
    }

    QList<double> indexMs;
    for (int i = pageCount; i < pageCount + newPages; ++i) {
        timer.restart();
        if (const auto error = database.indexPage(records.at(i))) {
            std::fprintf(stderr, "%s\n", qPrintable(error->message));
            return 1;
        }
        indexMs.append(elapsedMs(timer));
    }

    // Pooled over all texts, so one slow text can vanish in it; the maximum is printed separately
    // for that reason.
    const double query = median(queryMs);
    const double index = median(indexMs);
    std::printf(
        "transcript index: %d cached pages, %lld lines, file %.1f MB, built from the cache in %.0f ms\n",
        pageCount, static_cast<long long>(lines),
        static_cast<double>(QFileInfo(database.filePath()).size()) / 1e6, buildMs);
    std::printf("search, median of %lld (%d texts x %d, at most 50 hits): %.3f ms (target < %.0f ms) %s\n",
                static_cast<long long>(queryMs.size()), static_cast<int>(queries.size()), queryRounds, query,
                queryTargetMs, query < queryTargetMs ? "ok" : "MISSED");
    std::printf("  slowest search: %.3f ms; hits per text:",
                *std::max_element(queryMs.begin(), queryMs.end()));
    for (qsizetype i = 0; i < queries.size(); ++i)
        std::printf(" %s=%lld", qPrintable(queries.at(i)), static_cast<long long>(hitsPerQuery.at(i)));
    std::printf("\nindex one newly cached page, median of %d: %.3f ms (target < %.0f ms) %s\n", newPages,
                index, indexTargetMs, index < indexTargetMs ? "ok" : "MISSED");
    // A missed target only prints MISSED. The exit code is 1 just for failures along the way, such
    // as too few pages, an unwritable file or a database error.
    return 0;
}
