/*
 * Tests full-text search over cached comic pages, from the index itself up to the view models and
 * the command-line program. A Rig serves a sample site from this process and runs a core against
 * it; fetching a page caches it, and searches then read the index built from that cache. Most
 * tests begin with cacheScene(), which picks a line found both on a cached page and on one that is
 * not cached yet, so that fetching the second page must visibly change the results. Client
 * coroutines need the event loop turning, while index futures are simply waited for.
 */
#include "ArchiveViewModel.h"
#include "SampleSite.h"

#include "catalogue/ChapterRepository.h"
#include "core/InkvaleCore.h"
#include "model/Config.h"
#include "search/TranscriptDatabase.h"
#include "search/TranscriptIndex.h"
#include "site/VOSClient.h"
#include "tracker/ReaderTracker.h"
#include "tracker/SpoilerGuard.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// QCoro::waitFor wants a default-constructible result, which the site client's result is not.
QCoro::Task<> storeResult(QCoro::Task<SiteResult<PageMetadata>> task,
                          std::optional<SiteResult<PageMetadata>> &out)
{
    out.emplace(co_await std::move(task));
}

// Blocks without turning the event loop, so it fits only futures that finish without this thread's
// help. The client's coroutines go through QCoro::waitFor instead, because the sample site answers
// from this thread's loop.
template<typename T> T await(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

// A core over its own folder and the sample site; stop() and start() again keep the folder.
struct Rig
{
    // The order matters: members are destroyed in reverse, so the core goes first, then the site
    // it talks to, and the folder with its files is removed last.
    QTemporaryDir dir;
    SampleSite site;
    std::unique_ptr<InkvaleCore> core;

    Rig()
    {
        QVERIFY(site.listen());
        // The bases are global settings, put in place before start() so that the core is built
        // with the sample site already configured.
        Config::setSiteBase(site.siteBase());
        Config::setAssetBase(site.assetBase());
        start();
    }

    void start()
    {
        // Every path lies under dir, which is why a core started again finds the cache and state
        // of the one before it.
        InkvaleCore::Options options;
        options.settingsPath = dir.filePath(u"defaults.ini"_s);
        options.statePath = dir.filePath(u"state.json"_s);
        options.catalogueFolder = dir.filePath(u"none"_s);
        options.cacheDir = cacheDir();
        options.watchFiles = false;
        core = std::make_unique<InkvaleCore>(std::move(options));
    }
    // Until start() is called again core is null, and index(), fetch(), search() and served() all
    // go through it.
    void stop() { core.reset(); }

    QString cacheDir() const { return dir.filePath(u"cache"_s); }
    TranscriptIndex &index() { return core->transcripts(); }

    PageMetadata fetch(const QString &chapter, qint64 page)
    {
        // storeResult() writes into this variable by reference, so it has to live until waitFor()
        // returns. After that it holds a value, whether the fetch worked or not.
        std::optional<SiteResult<PageMetadata>> fetched;
        QCoro::waitFor(storeResult(core->client().fetchPageMetadata(PageKey(chapter, page)), fetched));
        const SiteResult<PageMetadata> &result = *fetched;
        // A helper that returns a value cannot use QVERIFY, which leaves the function with a bare
        // return; qFatal ends the run instead.
        if (!result.ok())
            qFatal("the sample site did not serve %s-%lld", qPrintable(chapter), page);
        return result.value();
    }

    TranscriptSearchResult search(const QString &text) { return await(index().search(text, 500)); }

    QList<PageKey> pagesFound(const QString &text)
    {
        QList<PageKey> pages;
        // The loop binds to a member of the returned temporary, which keeps the whole result alive
        // until the loop ends. The result's error is not passed on, so tests that care about it
        // call search() and check ok().
        for (const TranscriptHit &hit : search(text).hits)
            pages.append(PageKey::raw(hit.chapter, hit.page));
        return pages;
    }

    // What a page of the site says, without fetching it through the cache.
    PageMetadata served(const QString &chapter, qint64 page) const
    {
        // The client's own parser is used, so lines taken from here can be compared with those of
        // fetched pages.
        const PageKey key(chapter, page);
        return core->client().parser().parseComicPage(
            key, *VOSClient::decodePageBody(site.servedPageHtml(chapter, page)));
    }
};

// Chapter 1's first pages are cached; the line searched is one of theirs that some page of
// chapter 2, never cached, says as well.
struct Scene
{
    QList<PageKey> cached;
    QString line;
    PageKey uncachedSayingIt;
};

Scene cacheScene(Rig &rig)
{
    Scene scene;
    QStringList lines;
    for (qint64 page = 1; page <= 6; ++page) {
        // Both chapters go through transcriptLines(), so a line counts as shared only if its text
        // is exactly the same in both.
        lines += TranscriptDatabase::transcriptLines(rig.fetch(u"1"_s, page));
        scene.cached.append(PageKey::raw(u"1"_s, page));
    }
    for (qint64 page = 1; page <= SampleSite::availablePages(u"2"_s); ++page) {
        for (const QString &line : TranscriptDatabase::transcriptLines(rig.served(u"2"_s, page))) {
            // The first match wins, so uncachedSayingIt is the lowest page of chapter 2 that
            // repeats one of the collected lines.
            if (lines.contains(line)) {
                scene.line = line;
                scene.uncachedSayingIt = PageKey::raw(u"2"_s, page);
                return scene;
            }
        }
    }
    // Every caller needs a filled scene, so a sample site without a shared line stops the run
    // here.
    qFatal("no line of chapter 1's first pages recurs in chapter 2");
}

struct CliRun
{
    // Stays at -1 when the program does not finish in time, which matches neither the 0 nor the 1
    // that the tests expect.
    int exitCode = -1;
    QString out;
    QString err;
};

CliRun runCli(const Rig &rig, const QString &home, const QStringList &arguments)
{
    QProcess process;
    // Starts from the real environment so the program still finds what it needs to run, then
    // points it at the sample site and at folders under home. Runs given the same home share a
    // cache, which is how a search can find a page cached by an earlier run.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"INKVALE_SITE_BASE"_s, rig.site.siteBase());
    environment.insert(u"INKVALE_ASSET_BASE"_s, rig.site.assetBase());
    environment.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
    environment.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
    environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    process.setProcessEnvironment(environment);
    // The spy exists before the process starts, so even a very quick exit is recorded.
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(INKVALE_CLI_EXE), arguments);
    // The sample site answers from this process's loop, so the wait must keep it turning.
    if (!finished.wait(60000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

class TranscriptSearchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QSqlDatabase::isDriverAvailable(u"QSQLITE"_s), "Qt's SQLite driver is not installed");
        // Both temporaries live until the end of the full expression, so the folder is still there
        // while await() waits, and the index is destroyed before the folder.
        QCOMPARE(await(TranscriptIndex(QTemporaryDir().path()).prepare()), QString());
    }

    void findsCachedPagesOnly()
    {
        Rig rig;
        const Scene scene = cacheScene(rig);

        const TranscriptSearchResult result = rig.search(scene.line);
        QVERIFY2(result.ok(), qPrintable(result.error));
        QVERIFY(!result.hits.isEmpty());
        for (const TranscriptHit &hit : result.hits) {
            // Chapter 2 says the line too, so a hit outside the cached list would mean the search
            // had looked beyond the cache.
            QVERIFY2(scene.cached.contains(PageKey::raw(hit.chapter, hit.page)), qPrintable(hit.chapter));
            QCOMPARE(hit.line, scene.line);
            QCOMPARE(hit.source, TranscriptHit::Source::transcript);
        }
        // The whole phrase is marked, from its first word on.
        const QString marked = result.hits.first().marked(u"["_s, u"]"_s);
        // The opening mark may be the first character or come right after a ": "; anywhere else
        // means the start of the phrase was left unmarked.
        QVERIFY2(marked.startsWith(u"["_s) || marked.contains(u": ["_s), qPrintable(marked));
        QVERIFY(!rig.pagesFound(scene.line).contains(scene.uncachedSayingIt));

        // Caching the other page puts it among the hits, in reading order.
        rig.fetch(scene.uncachedSayingIt.chapter, scene.uncachedSayingIt.page);
        const QList<PageKey> found = rig.pagesFound(scene.line);
        // The new page belongs to chapter 2 and all the others to chapter 1, so reading order puts
        // it last.
        QCOMPARE(found.last(), scene.uncachedSayingIt);
        QVERIFY(std::is_sorted(found.begin(), found.end()));

        // The commentary is searched too, and the start of its last word is enough.
        for (const PageKey &key : scene.cached) {
            const QStringList commentary =
                TranscriptDatabase::commentaryLines(rig.fetch(key.chapter, key.page));
            if (commentary.isEmpty())
                continue;
            // Keeps everything up to the last space plus two letters of the last word: for "The
            // old crow" the space is at 7, so left(10) gives "The old cr". With no space
            // lastIndexOf() is -1 and the first two letters remain.
            const QString start = commentary.first().left(commentary.first().lastIndexOf(u' ') + 3);
            const TranscriptSearchResult byStart = rig.search(start);
            // Other pages may match the shortened text as well, so the hit is looked up by its
            // page and not taken from the front.
            const auto it =
                std::find_if(byStart.hits.begin(), byStart.hits.end(), [&](const TranscriptHit &hit) {
                    return PageKey::raw(hit.chapter, hit.page) == key;
                });
            QVERIFY2(it != byStart.hits.end(), qPrintable(start));
            QCOMPARE(it->source, TranscriptHit::Source::commentary);
            QCOMPARE(it->line, commentary.first());
            // One page with commentary is enough; reaching the end of the loop means none had any,
            // and the test fails.
            return;
        }
        QFAIL("no cached page has commentary");
    }

    void rebuildsFromTheCache_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("whileRunning");
        QTest::addRow("deleted") << u"delete"_s << false;
        QTest::addRow("deleted while open") << u"delete"_s << true;
        QTest::addRow("garbage bytes") << u"garbage"_s << false;
        QTest::addRow("cut short") << u"truncate"_s << false;
        QTest::addRow("another schema") << u"schema"_s << false;
    }

    void rebuildsFromTheCache()
    {
        QFETCH(QString, damage);
        QFETCH(bool, whileRunning);
        Rig rig;
        const Scene scene = cacheScene(rig);
        const TranscriptSearchResult before = rig.search(scene.line);
        QVERIFY(!before.hits.isEmpty());
        // The first search built the index, which is the one rebuild counted so far.
        QCOMPARE(await(rig.index().rebuildCount()), 1);
        // The path is read while the core is still running, since index() cannot be used after
        // stop().
        const QString file = rig.index().filePath();
        if (!whileRunning)
            rig.stop();

        if (damage == u"delete"_s) {
            QVERIFY(QFile::remove(file));
        } else if (damage == u"garbage"_s) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(QByteArray(64 * 1024, '\xA5'));
        } else if (damage == u"truncate"_s) {
            // A third of the file keeps its beginning but loses most of its content, unlike the
            // garbage case, where not even the header survives.
            QVERIFY(QFile::resize(file, QFileInfo(file).size() / 3));
        } else {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"tamper"_s);
            db.setDatabaseName(file);
            QVERIFY(db.open());
            // user_version is a number SQLite keeps in the file for the application's use;
            // changing it leaves a valid database that claims a different schema.
            QVERIFY(QSqlQuery(db).exec(u"PRAGMA user_version = 99"_s));
            db.close();
            // The handle must let go of the connection before removeDatabase(), which otherwise
            // warns that the connection is still in use.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(u"tamper"_s);
        }

        if (!whileRunning)
            rig.start();
        const TranscriptSearchResult after = rig.search(scene.line);
        QVERIFY2(after.ok(), qPrintable(after.error));
        QCOMPARE(after.hits, before.hits);
        // The index that kept running counts its second rebuild, 1 + 1 = 2. In the other rows a
        // new core has a new index, whose count starts over and reaches 1.
        QCOMPARE(await(rig.index().rebuildCount()), whileRunning ? 2 : 1);
        QCOMPARE(await(rig.index().pageCount()), scene.cached.size());
    }

    void followsTheCacheBeingEmptied()
    {
        Rig rig;
        const Scene scene = cacheScene(rig);
        rig.fetch(scene.uncachedSayingIt.chapter, scene.uncachedSayingIt.page);
        // At least two pages say the line: one of chapter 1's and the page of chapter 2 just
        // fetched. One can therefore be removed and another still be found.
        QVERIFY(rig.pagesFound(scene.line).size() >= 2);

        // A record that leaves the cache unannounced (a check removing a damaged file, a hand at work)
        // takes its page out of the results, and out of the index.
        const QList<PageKey> before = rig.pagesFound(scene.line);
        const PageKey removed = before.first();
        // The file is deleted behind the client's back, so the search has to notice by itself that
        // the record is gone.
        QVERIFY(QFile::remove(*rig.core->client().pageFile(removed)));
        QList<PageKey> expected = before;
        expected.removeFirst();
        QCOMPARE(rig.pagesFound(scene.line), expected);
        // Six pages of chapter 1 and one of chapter 2 made seven; one was removed, so six remain,
        // the same number as scene.cached.
        QCOMPARE(await(rig.index().pageCount()), scene.cached.size());
        // With its file gone the page is fetched anew, and the results must match the earlier
        // list, order included.
        rig.fetch(removed.chapter, removed.page);
        QCOMPARE(rig.pagesFound(scene.line), before);

        QCoro::waitFor(rig.core->client().deleteChapterData(u"1"_s));
        QCOMPARE(rig.pagesFound(scene.line), QList<PageKey>{scene.uncachedSayingIt});
        // Chapter 1's pages are all gone, leaving only the one page of chapter 2.
        QCOMPARE(await(rig.index().pageCount()), 1);

        QCoro::waitFor(rig.core->client().clearCache());
        // Emptied means emptied: the index is not made again until it is used.
        (void)await(rig.index().rebuildCount());
        QVERIFY(!QFileInfo::exists(rig.index().filePath()));
        QCOMPARE(QCoro::waitFor(rig.core->client().calculateCacheSize()), u"0 KB"_s);
        const TranscriptSearchResult after = rig.search(scene.line);
        QVERIFY2(after.ok(), qPrintable(after.error));
        QCOMPARE(after.hits, QList<TranscriptHit>());

        // Pages cached from then on are found again.
        rig.fetch(scene.uncachedSayingIt.chapter, scene.uncachedSayingIt.page);
        QCOMPARE(rig.pagesFound(scene.line), QList<PageKey>{scene.uncachedSayingIt});
    }

    void hostileQueriesAreText_data()
    {
        QTest::addColumn<QString>("query");
        // What the query must find: the hits of this plain text, or nothing when it is empty.
        QTest::addColumn<QString>("sameAs");
        QTest::addRow("lone quote") << u"\""_s << QString();
        QTest::addRow("quoted word") << u"\"tea\""_s << u"tea"_s;
        QTest::addRow("unbalanced quote") << u"tea\" OR \"crow"_s << QString();
        QTest::addRow("star") << u"*"_s << QString();
        // Rows that name a plain text expect the extra characters to change nothing: "tea*" and
        // "-tea" find the same pages as "tea", so the minus does not exclude. Rows with no such
        // text expect an empty result, but still no error.
        QTest::addRow("word star") << u"tea*"_s << u"tea"_s;
        QTest::addRow("near") << u"NEAR("_s << QString();
        QTest::addRow("near words") << u"NEAR(tea crow, 5)"_s << QString();
        QTest::addRow("minus") << u"-"_s << QString();
        QTest::addRow("minus word") << u"-tea"_s << u"tea"_s;
        QTest::addRow("column filter") << u"col:"_s << QString();
        QTest::addRow("column name") << u"commentary:crow"_s << QString();
        QTest::addRow("boolean words") << u"tea AND NOT crow"_s << QString();
        QTest::addRow("caret") << u"^tea"_s << u"tea"_s;
        QTest::addRow("parentheses") << u"(tea)"_s << u"tea"_s;
        QTest::addRow("control characters") << u"tea\u0001\u0002"_s << u"tea"_s;
    }

    void hostileQueriesAreText()
    {
        QFETCH(QString, query);
        QFETCH(QString, sameAs);
        Rig rig;
        for (qint64 page = 1; page <= 6; ++page)
            rig.fetch(u"1"_s, page);
        // Without hits for "tea", the rows compared with it would pass by matching two empty
        // lists.
        QVERIFY(!rig.pagesFound(u"tea"_s).isEmpty());
        const TranscriptSearchResult result = rig.search(query);
        // Checked before the hits, because a query that failed could also come back empty and look
        // like a correct answer.
        QVERIFY2(result.ok(), qPrintable(result.error));
        if (sameAs.isEmpty())
            QCOMPARE(result.hits, QList<TranscriptHit>());
        else
            QCOMPARE(rig.pagesFound(query), rig.pagesFound(sameAs));
    }

    // The search tab lists the hits below the chapters and opens the reader at a hit's page; the
    // archive tab, the same screen out of search mode, does not look inside pages.
    void searchTabListsHits()
    {
        Rig rig;
        const Scene scene = cacheScene(rig);
        // These are plain pointers into the core, so the view models are declared after the rig
        // and are gone before it.
        const ChapterListModel::Services services{&rig.core->catalogue(), &rig.core->tracker(),
                                                  &rig.core->downloads()};
        ArchiveViewModel searchTab(services, true);
        searchTab.attachTranscripts(&rig.index());
        ArchiveViewModel archiveTab(services, false);
        // The archive tab gets the same index and later the same text, so the mode flag is the
        // only difference between the two.
        archiveTab.attachTranscripts(&rig.index());
        TranscriptResultsModel *hits = searchTab.transcriptHits();

        searchTab.setSearchText(scene.line);
        archiveTab.setSearchText(scene.line);
        // Hits arrive some time after the text is set, so the macro keeps turning the event loop
        // and compares again until the counts agree or it times out.
        QTRY_COMPARE(hits->count(), static_cast<int>(rig.pagesFound(scene.line).size()));
        QVERIFY(hits->count() > 0);
        QVERIFY(!searchTab.showsPlaceholder());
        const QModelIndex first = hits->index(0, 0);
        const QString markup = hits->data(first, TranscriptResultsModel::LineMarkupRole).toString();
        QVERIFY2(markup.contains(u"<b>"_s), qPrintable(markup));
        // Taking out the bold tags must leave exactly the escaped line, so the marking neither
        // adds nor loses text. remove() works in place, hence the copy.
        QCOMPARE(QString(markup).remove(u"<b>"_s).remove(u"</b>"_s), scene.line.toHtmlEscaped());
        QVERIFY(hits->data(first, TranscriptResultsModel::PlaceRole).toString().contains(u"Page "_s));

        QSignalSpy opened(&searchTab, &ArchiveViewModel::openReader);
        searchTab.openTranscriptHit(0);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0][0].toString(), hits->data(first, TranscriptResultsModel::ChapterRole).toString());
        QCOMPARE(opened[0][1].toLongLong(), hits->data(first, TranscriptResultsModel::PageRole).toLongLong());

        // A page cached while the hits are shown joins them.
        rig.fetch(scene.uncachedSayingIt.chapter, scene.uncachedSayingIt.page);
        QTRY_COMPARE(hits->count(), static_cast<int>(rig.pagesFound(scene.line).size()));

        // Markup in a line is shown as text, and clearing the field clears the hits at once.
        TranscriptHit tagged{u"1"_s, 1, TranscriptHit::Source::transcript, u"a <b> & c"_s, {{3, 1}}};
        QCOMPARE(TranscriptResultsModel::markup(tagged), u"a &lt;<b>b</b>&gt; &amp; c"_s);
        searchTab.setSearchText(u"  "_s);
        // Compared without retrying, so a field holding only blanks has to clear the hits within
        // the call itself.
        QCOMPARE(hits->count(), 0);
        // The archive tab has held the searched line since the start of the test and still lists
        // no hits.
        QCOMPARE(archiveTab.transcriptHits()->count(), 0);
    }

    // With spoiler-safe mode, a hit on a page past the furthest one read says "Not read yet" under a
    // covered chapter title; the first choice shows it, the next opens the reader.
    void spoilerSafeCoversHitsNotReached()
    {
        Rig rig;
        const Scene scene = cacheScene(rig);
        rig.fetch(scene.uncachedSayingIt.chapter, scene.uncachedSayingIt.page);
        const std::optional<ChapterInfo> first = rig.core->catalogue().chapterFor(u"1"_s);
        const std::optional<ChapterInfo> later =
            rig.core->catalogue().chapterFor(scene.uncachedSayingIt.chapter);
        QVERIFY(first && later);
        // If the covered label equalled the real one, the later checks on the place text would
        // prove nothing.
        QVERIFY(SpoilerGuard::coveredLabel(*later) != later->displayLabel());
        // Marking chapter 1 as read puts all its hits within reach, while the hit in chapter 2
        // stays ahead of the reader.
        rig.core->tracker().markChapter(*first, true);
        rig.core->spoilers().setEnabled(true);
        // The spoiler guard is the fourth service; searchTabListsHits() leaves it out and sees its
        // hits uncovered.
        ArchiveViewModel searchTab(
            {&rig.core->catalogue(), &rig.core->tracker(), &rig.core->downloads(), &rig.core->spoilers()},
            true);
        searchTab.attachTranscripts(&rig.index());
        TranscriptResultsModel *hits = searchTab.transcriptHits();
        searchTab.setSearchText(scene.line);
        QTRY_COMPARE(hits->count(), static_cast<int>(rig.pagesFound(scene.line).size()));

        const auto rowText = [&](int row, int role) { return hits->data(hits->index(row), role).toString(); };
        // Hits are in reading order, so the only one from chapter 2 is the last row and all rows
        // before it are from chapter 1.
        const int covered = hits->count() - 1;
        QCOMPARE(rowText(covered, TranscriptResultsModel::ChapterRole), scene.uncachedSayingIt.chapter);
        QVERIFY(hits->data(hits->index(covered), TranscriptResultsModel::HiddenRole).toBool());
        QCOMPARE(rowText(covered, TranscriptResultsModel::LineMarkupRole),
                 u"Not read yet \u2022 Click to show"_s);
        QCOMPARE(rowText(covered, TranscriptResultsModel::PlaceRole),
                 SpoilerGuard::coveredLabel(*later) + u" \u00B7 Page "_s +
                     QString::number(scene.uncachedSayingIt.page));
        for (int row = 0; row < covered; ++row) {
            QVERIFY(!hits->data(hits->index(row), TranscriptResultsModel::HiddenRole).toBool());
            QVERIFY(rowText(row, TranscriptResultsModel::LineMarkupRole).contains(u"<b>"_s));
        }

        QSignalSpy opened(&searchTab, &ArchiveViewModel::openReader);
        // Both spies are set before the first choice, which must change the row's data without
        // opening the reader.
        QSignalSpy changed(hits, &QAbstractItemModel::dataChanged);
        searchTab.openTranscriptHit(covered);
        QCOMPARE(opened.size(), 0);
        QVERIFY(!changed.isEmpty());
        QVERIFY(!hits->data(hits->index(covered), TranscriptResultsModel::HiddenRole).toBool());
        QVERIFY(rowText(covered, TranscriptResultsModel::LineMarkupRole).contains(u"<b>"_s));
        QVERIFY(rowText(covered, TranscriptResultsModel::PlaceRole).startsWith(later->displayLabel()));
        // The row is uncovered by now, so the same call opens the reader this time.
        searchTab.openTranscriptHit(covered);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0][1].toLongLong(), scene.uncachedSayingIt.page);
    }

    void cliPrintsHits()
    {
        Rig rig;
        // A line of the first page of chapter 1 that has a transcript; the CLI caches that page only.
        qint64 page = 1;
        QStringList lines;
        // The step runs once more after the page that fills lines: if page 2 is the first with a
        // transcript, the loop ends with page at 3, and the decrement below brings it back to 2.
        for (; lines.isEmpty(); ++page)
            lines = TranscriptDatabase::transcriptLines(rig.served(u"1"_s, page));
        --page;
        const QString line = lines.last();
        // The program gets a home of its own, apart from the rig's folder, so its cache holds only
        // what its own runs put there.
        const QTemporaryDir home;
        QCOMPARE(runCli(rig, home.path(), {u"page"_s, u"1"_s, QString::number(page)}).exitCode, 0);

        const CliRun hit = runCli(rig, home.path(), {u"search"_s, line});
        QVERIFY2(hit.exitCode == 0, qPrintable(hit.err));
        const QString prefix = u"1-%1: "_s.arg(page);
        QVERIFY2(hit.out.startsWith(prefix) && hit.out.contains(u"\u00AB"_s) && hit.out.contains(u"\u00BB"_s),
                 qPrintable(hit.out));
        // With the two marks removed, the output must be the page, the line and a newline and
        // nothing else, so exactly one hit is printed. For page 2 the prefix is "1-2: ".
        QCOMPARE(QString(hit.out).remove(u'\u00AB').remove(u'\u00BB'), prefix + line + u'\n');

        const CliRun miss = runCli(rig, home.path(), {u"search"_s, u"moonlit zeppelin"_s});
        // Finding nothing is reported by exit code 1 with empty standard output, and the last case
        // shows that the message goes to standard error.
        QCOMPARE(miss.exitCode, 1);
        QCOMPARE(miss.out, QString());
        const CliRun hostile = runCli(rig, home.path(), {u"search"_s, u"NEAR(\"*"_s});
        QCOMPARE(hostile.exitCode, 1);
        QVERIFY2(hostile.err.contains(u"no cached page"_s), qPrintable(hostile.err));
    }
};

// No window is needed, but the sample site and the waits need an event loop, so the tests run
// under a core application.
QTEST_GUILESS_MAIN(TranscriptSearchTest)
#include "TranscriptSearchTest.moc"
