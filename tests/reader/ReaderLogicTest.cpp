// The reader screen's logic against the sample site on 127.0.0.1: moving between pages and chapters,
// what the header, the menu and the chapter sheet offer, what a page shown reports, and how a change of
// page cancels the work for the old one and reads the next pages ahead.

#include "ReaderViewModel.h"
#include "SampleSite.h"
#include "catalogue/ChapterRepository.h"
#include "integration/PositionPublisher.h"
#include "integration/WidgetStorage.h"
#include "model/Config.h"
#include "offline/ComicPanelImageLoader.h"
#include "offline/DecodedPageCache.h"
#include "platform/AtomicFile.h"
#include "platform/SaveQueue.h"
#include "platform/UserDefaults.h"
#include "site/CancelToken.h"
#include "site/VOSClient.h"
#include "tracker/ReaderTracker.h"
#include "tracker/ReadingTimerManager.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(PageMetadata)

namespace {

constexpr int waitMs = 5000;

/// A record as the site would give it, with only what a case needs.
PageMetadata record(const QString &chapter, qint64 page, qint64 total)
{
    PageMetadata meta;
    meta.key = PageKey(chapter, page);
    meta.chapterTitle = u"T"_s;
    meta.totalPagesInChapter = total;
    meta.imageURL = u"/comics/x.png"_s;
    return meta;
}

QStringList titles(const QVariantList &entries)
{
    QStringList out;
    for (const QVariant &entry : entries)
        out.append(entry.toMap().value(u"title"_s).toString());
    return out;
}

} // namespace

class ReaderLogicTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void navigation_data();
    void navigation();
    void missingChapterFallsBack();
    void pageShownIsReported();
    void menuEntriesFollowTheRecord_data();
    void menuEntriesFollowTheRecord();
    void chapterSearch_data();
    void chapterSearch();
    void quickJump();
    void turningWhileSlowCancelsTheOldFetch();
    void failedLoadKeepsThePreviousRecord();
    void readsAheadAndShowsTheNextPageAtOnce();
    void turningStopsReadingAhead();
    void cancelledTokenAbortsAFetch();
    void decodedCacheKeepsTheMostRecent();

private:
    std::unique_ptr<ReaderViewModel> makeModel();
    void plant(const PageMetadata &meta);
    bool settle(ReaderViewModel &model);

    SampleSite m_site;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<VOSClient> m_client;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<ChapterRepository> m_catalogue;
    std::unique_ptr<ReaderTracker> m_tracker;
    std::unique_ptr<ReadingTimerManager> m_timer;
    std::unique_ptr<SaveQueue> m_saves;
    std::unique_ptr<PositionPublisher> m_publisher;
};

void ReaderLogicTest::initTestCase()
{
    // The fixture catalogue (the sample site serves the same chapters): a test of the reader must not
    // change its meaning when the shipped catalogue grows.
    m_catalogue = std::make_unique<ChapterRepository>(
        QStringList{QStringLiteral(INKVALE_FIXTURES_DIR "/chapters.json")}, QDir::tempPath() + u"/none"_s);
    QVERIFY(!m_catalogue->chapters().isEmpty());
    QVERIFY(m_site.listen());
    Config::setSiteBase(m_site.siteBase());
    Config::setAssetBase(m_site.assetBase());
}

void ReaderLogicTest::init()
{
    m_site.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_client = std::make_unique<VOSClient>(m_dir->filePath(u"cache"_s));
    m_defaults = std::make_unique<UserDefaults>(m_dir->filePath(u"defaults.ini"_s));
    ReaderTracker::Environment environment;
    environment.defaults = m_defaults.get();
    environment.storagePath = m_dir->filePath(u"state.json"_s);
    environment.catalogue = m_catalogue.get();
    environment.watchFiles = false;
    m_tracker = std::make_unique<ReaderTracker>(std::move(environment));
    // Normal resolution: the task texts below name it.
    m_tracker->setHttpIsRetina(false);
    m_timer = std::make_unique<ReadingTimerManager>(*m_tracker);
    m_saves = std::make_unique<SaveQueue>();
    m_publisher = std::make_unique<PositionPublisher>(*m_tracker, *m_catalogue, *m_saves);
}

void ReaderLogicTest::cleanup()
{
    m_timer.reset();
    m_publisher.reset();
    m_saves.reset();
    m_tracker.reset();
    m_defaults.reset();
    m_client.reset();
    m_dir.reset();
}

std::unique_ptr<ReaderViewModel> ReaderLogicTest::makeModel()
{
    return std::make_unique<ReaderViewModel>(
        ReaderViewModel::Collaborators{m_client.get(), m_catalogue.get(), m_tracker.get(), m_timer.get()});
}

void ReaderLogicTest::plant(const PageMetadata &meta)
{
    QVERIFY(AtomicFile::write(*m_client->pageFile(meta.key), meta.toCompactJson()));
}

bool ReaderLogicTest::settle(ReaderViewModel &model)
{
    return QTest::qWaitFor([&] { return !model.isLoadingMeta(); }, waitMs);
}

void ReaderLogicTest::navigation_data()
{
    QTest::addColumn<QString>("chapter");
    QTest::addColumn<qint64>("page");
    QTest::addColumn<qint64>("recordTotal"); // 0: no record loads
    QTest::addColumn<bool>("forward");
    QTest::addColumn<QString>("expectedChapter");
    QTest::addColumn<qint64>("expectedPage");

    // The catalogue: 11 has 29 pages, 12 has 28, 12.5 follows 12; 120 is the last, 22 of 36 out.
    QTest::addRow("previous across a chapter start")
        << u"12"_s << qint64(1) << qint64(0) << false << u"11"_s << qint64(29);
    QTest::addRow("previous to the last published page")
        << u"12.5"_s << qint64(1) << qint64(0) << false << u"12"_s << qint64(28);
    QTest::addRow("previous within a chapter")
        << u"12"_s << qint64(5) << qint64(0) << false << u"12"_s << qint64(4);
    QTest::addRow("next within the record's total")
        << u"12"_s << qint64(23) << qint64(24) << true << u"12"_s << qint64(24);
    QTest::addRow("record's total wins over the catalogue")
        << u"12"_s << qint64(24) << qint64(24) << true << u"12.5"_s << qint64(1);
    QTest::addRow("catalogue limits before any record")
        << u"12"_s << qint64(24) << qint64(0) << true << u"12"_s << qint64(25);
    QTest::addRow("catalogue end without a record")
        << u"12"_s << qint64(28) << qint64(0) << true << u"12.5"_s << qint64(1);
    QTest::addRow("last page of the last chapter")
        << u"120"_s << qint64(22) << qint64(0) << true << u"120"_s << qint64(22);
    QTest::addRow("first page of the first chapter")
        << u"1"_s << qint64(1) << qint64(0) << false << u"1"_s << qint64(1);
    QTest::addRow("unnormalised id moves on")
        << u"12dot5"_s << qint64(19) << qint64(0) << true << u"13"_s << qint64(1);
}

void ReaderLogicTest::navigation()
{
    QFETCH(QString, chapter);
    QFETCH(qint64, page);
    QFETCH(qint64, recordTotal);
    QFETCH(bool, forward);
    QFETCH(QString, expectedChapter);
    QFETCH(qint64, expectedPage);

    if (recordTotal > 0)
        plant(record(chapter, page, recordTotal));
    else
        m_site.setFault(SampleSite::anyPath(), {.status = 404});

    auto model = makeModel();
    model->begin(chapter, page);
    QVERIFY(settle(*model));
    QCOMPARE(model->hasMeta(), recordTotal > 0);
    forward ? model->navigateNext() : model->navigatePrevious();
    QCOMPARE(model->currentChapterID(), expectedChapter);
    QCOMPARE(model->currentPage(), expectedPage);
}

void ReaderLogicTest::missingChapterFallsBack()
{
    m_site.setFault(SampleSite::anyPath(), {.status = 404});
    auto model = makeModel();
    model->begin(u"999"_s, 4);
    QCOMPARE(model->chapterTitle(), u"Chapter 999"_s);
    QCOMPARE(model->totalPages(), qint64(10));
    QCOMPARE(model->progress(), 0.4);
    QVERIFY(settle(*model));

    // Page 10 is the end: there is no chapter after one the catalogue does not know.
    model->setCurrentPage(10);
    model->navigateNext();
    QCOMPARE(model->currentPage(), qint64(10));
    QCOMPARE(model->currentChapterID(), u"999"_s);
}

void ReaderLogicTest::pageShownIsReported()
{
    auto model = makeModel();
    QSignalSpy finished(model.get(), &ReaderViewModel::pageShowFinished);
    model->begin(u"12dot5"_s, 3);
    QCOMPARE(model->chapterID(), u"12.5"_s);
    QVERIFY(finished.wait(waitMs));
    QVERIFY(m_tracker->uniquePagesRead().contains(u"12.5-3"_s));
    QCOMPARE(m_timer->activeChapter(), u"12.5"_s);

    QVERIFY(model->hasMeta());
    QCOMPARE(model->currentMeta()->key, PageKey(u"12.5"_s, 3));
    QCOMPARE(model->totalPages(), qint64(SampleSite::availablePages(u"12.5"_s)));
    // The visit reaches the widget through the publisher that follows the tracker.
    m_saves->flush();
    const auto widget = WidgetStorage::loadNewest();
    QVERIFY(widget);
    QCOMPARE(widget->chapterID, u"12.5"_s);
    QCOMPARE(widget->chapterTitle, u"Pip's Cookbook"_s);
    QCOMPARE(widget->currentPage, qint64(3));
    QCOMPARE(widget->totalPages, model->totalPages());

    // The read mark reads the tracker and writes it.
    QVERIFY(!model->chapterRead());
    model->toggleRead();
    QVERIFY(model->chapterRead());
    QVERIFY(m_tracker->isChapterCompleted(model->currentChapter()));
    model->toggleRead();
    QVERIFY(!model->chapterRead());
}

void ReaderLogicTest::menuEntriesFollowTheRecord_data()
{
    QTest::addColumn<PageMetadata>("meta");
    QTest::addColumn<QStringList>("expected");

    PageMetadata bare = record(u"5"_s, 2, 20);
    QTest::addRow("nothing besides the image") << bare << QStringList();

    PageMetadata full = bare;
    full.transcript = {TranscriptSegment::caption(u"c"_s)};
    full.commentary = {CommentaryParagraph{std::nullopt, u"p"_s}};
    full.comments = {ReaderComment{u"1"_s, u"a"_s, {}, u"b"_s, false, false},
                     ReaderComment{u"2"_s, u"a"_s, {}, u"b"_s, true, true},
                     ReaderComment{u"3"_s, u"a"_s, {}, u"b"_s, false, false}};
    full.teaserQuote = TeaserQuote{u"M"_s, u"q"_s};
    QTest::addRow("everything") << full
                                << QStringList{u"Transcript"_s, u"Author Commentary"_s, u"Comments (3)"_s,
                                               u"Teaser"_s};

    PageMetadata teaserImage = bare;
    teaserImage.teaserPreviewURL = u"/dynimg/teaser/5-3.jpg"_s;
    QTest::addRow("teaser image alone") << teaserImage << QStringList{u"Teaser"_s};
}

void ReaderLogicTest::menuEntriesFollowTheRecord()
{
    QFETCH(PageMetadata, meta);
    QFETCH(QStringList, expected);

    auto model = makeModel();
    QVERIFY(model->menuEntries().isEmpty());
    QCOMPARE(model->commentsHeading(), u"Reader comments"_s);
    plant(meta);
    model->begin(meta.key.chapter, meta.key.page);
    QVERIFY(settle(*model));
    QCOMPARE(titles(model->menuEntries()), expected);
}

void ReaderLogicTest::chapterSearch_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("quickJump");
    QTest::addColumn<QStringList>("firstIds");
    QTest::addColumn<int>("count");

    const int all = int((*m_catalogue).chapters().size());
    QTest::addRow("empty") << QString() << true << QStringList{u"1"_s, u"2"_s} << all;
    QTest::addRow("blanks only") << u" \t "_s << true << QStringList{u"1"_s} << all;
    QTest::addRow("blanks then a title word") << u"  quiet"_s << false << QStringList{u"1"_s} << -1;
    QTest::addRow("any case") << u"QUIET Mornings"_s << false << QStringList{u"1"_s} << 1;
    QTest::addRow("by intermission label") << u"intermission 12.5"_s << false << QStringList{u"12.5"_s} << 1;
    QTest::addRow("by summary") << u"explanation, and it is not"_s << false << QStringList{u"13"_s} << 1;
    QTest::addRow("a line break stays") << u"\nquiet"_s << false << QStringList() << 0;
    QTest::addRow("no match") << u"zzzz"_s << false << QStringList() << 0;
}

void ReaderLogicTest::chapterSearch()
{
    QFETCH(QString, query);
    QFETCH(bool, quickJump);
    QFETCH(QStringList, firstIds);
    QFETCH(int, count);

    auto model = makeModel();
    model->setChapterSearchQuery(query);
    QCOMPARE(!model->quickJumpEntries().isEmpty(), quickJump);
    const QVariantList rows = model->sheetChapters();
    if (count >= 0)
        QCOMPARE(rows.size(), count);
    QCOMPARE(model->allChaptersTitle(), u"All Chapters (%1)"_s.arg(rows.size()));
    for (qsizetype i = 0; i < firstIds.size(); ++i)
        QCOMPARE(rows.at(i).toMap().value(u"id"_s).toString(), firstIds.at(i));
    // Whatever is listed matches the trimmed query somewhere.
    const QString needle = query.trimmed().toLower();
    for (const QVariant &row : rows) {
        const auto chapter = (*m_catalogue).chapterFor(row.toMap().value(u"id"_s).toString());
        QVERIFY(chapter);
        const QString haystack = (chapter->title + u'|' + chapter->displayLabel() + u'|' +
                                  chapter->canonicalID() + u'|' + chapter->summary.value_or(QString()))
                                     .toLower();
        QVERIFY2(haystack.contains(needle), qPrintable(chapter->id));
    }
}

void ReaderLogicTest::quickJump()
{
    m_site.setFault(SampleSite::anyPath(), {.status = 404});
    auto model = makeModel();
    model->begin(u"12"_s, 7);
    QCOMPARE(titles(model->quickJumpEntries()),
             (QStringList{u"First Chapter (1. Quiet Mornings)"_s, u"Chapter Start (Page 1)"_s,
                          u"Next Chapter (Intermission 12.5: Pip's Cookbook)"_s,
                          u"Latest Page (120. The Long Table, p.22)"_s}));
    const QVariantList rows = model->sheetChapters();
    const auto current = std::find_if(rows.cbegin(), rows.cend(), [](const QVariant &row) {
        return row.toMap().value(u"current"_s).toBool();
    });
    QVERIFY(current != rows.cend());
    QCOMPARE(current->toMap().value(u"id"_s).toString(), u"12"_s);
    QCOMPARE(current->toMap().value(u"pages"_s).toLongLong(), qint64(28));

    const QVariantMap latest = model->quickJumpEntries().constLast().toMap();
    model->openChapter(latest.value(u"chapter"_s).toString(), latest.value(u"page"_s).toLongLong());
    QCOMPARE(model->currentChapterID(), u"120"_s);
    QCOMPARE(model->currentPage(), qint64(22));
    // On the last chapter there is no next one to offer.
    QCOMPARE(model->quickJumpEntries().size(), 3);
}

void ReaderLogicTest::turningWhileSlowCancelsTheOldFetch()
{
    m_site.setFault(u"/c2/p5"_s, {.delayMs = 2000});
    auto model = makeModel();
    QSignalSpy finished(model.get(), &ReaderViewModel::pageShowFinished);
    model->begin(u"2"_s, 5);
    QTRY_COMPARE_WITH_TIMEOUT(m_site.requestCount(u"/c2/p5"_s), 1, waitMs);

    QSignalSpy answering(&m_site, &SampleSite::answering);
    model->navigateNext();
    // The header follows at once; the record follows when it arrives, without waiting for page 5's.
    QCOMPARE(model->currentPage(), qint64(6));
    QVERIFY(finished.wait(waitMs));
    for (const QList<QVariant> &answer : answering)
        QVERIFY(answer.at(0).toString() != u"/c2/p5"_s);
    QCOMPARE(model->currentMeta()->key, PageKey(u"2"_s, 6));

    // The slow answer, had it not been cancelled, would have arrived and been cached by now.
    QTest::qWait(2300);
    QCOMPARE(model->currentMeta()->key, PageKey(u"2"_s, 6));
    QVERIFY(!QFile::exists(*m_client->pageFile(PageKey(u"2"_s, 5))));
    // Pages turned past before their record came still count as visited.
    model->navigateNext();
    model->navigateNext();
    QVERIFY(finished.wait(waitMs));
    for (const char *page : {"2-5", "2-6", "2-7", "2-8"})
        QVERIFY2(m_tracker->uniquePagesRead().contains(QString::fromLatin1(page)), page);
    QCOMPARE(model->currentMeta()->key, PageKey(u"2"_s, 8));
}

void ReaderLogicTest::failedLoadKeepsThePreviousRecord()
{
    auto model = makeModel();
    model->begin(u"3"_s, 2);
    QVERIFY(settle(*model));
    const QString posted = model->postedInfo();
    QVERIFY(!posted.isEmpty());

    m_site.setFault(u"/c3/p3"_s, {.status = 500});
    model->navigateNext();
    QCOMPARE(model->currentPage(), qint64(3));
    QVERIFY(settle(*model));
    QCOMPARE(model->currentMeta()->key, PageKey(u"3"_s, 2));
    QCOMPARE(model->postedInfo(), posted);

    // In another chapter the kept record still lends its posted info, but not its page total.
    m_site.setFault(u"/c11/p29"_s, {.status = 500});
    model->openChapter(u"11"_s, 29);
    QVERIFY(settle(*model));
    QCOMPARE(model->currentMeta()->key, PageKey(u"3"_s, 2));
    QCOMPARE(model->postedInfo(), posted);
    QCOMPARE(model->totalPages(), qint64(29));
}

void ReaderLogicTest::readsAheadAndShowsTheNextPageAtOnce()
{
    auto model = makeModel();
    QSignalSpy ahead(model.get(), &ReaderViewModel::prefetchFinished);
    // Page 24 is chapter 1's last: reading ahead crosses into chapter 2.
    model->begin(u"1"_s, 23);
    QVERIFY(settle(*model));
    QVERIFY(ahead.isEmpty());
    model->pageImageSettled(u"1-23-false"_s);
    QVERIFY(ahead.wait(waitMs));

    for (const PageKey &key : {PageKey(u"1"_s, 24), PageKey(u"2"_s, 1)}) {
        QCOMPARE(m_site.requestCount(u"/c%1/p%2"_s.arg(key.chapter).arg(key.page)), 1);
        QCOMPARE(m_site.requestCount(SampleSite::pageImagePath(key.chapter, key.page)), 1);
    }
    QVERIFY(model->decodedPages()->contains(u"1-24-false"_s));
    QVERIFY(!model->decodedPages()->contains(u"2-1-false"_s));

    // A page view that follows the position and reports a picture the moment it has one, as the
    // screen's does.
    ComicPanelImageLoader loader(m_client.get());
    loader.setDecodedCache(model->decodedPages());
    connect(model.get(), &ReaderViewModel::positionChanged, &loader, [&] {
        loader.setKey(model->currentKey());
        if (!loader.image().isNull() && !loader.isLoading())
            model->pageImageSettled(loader.taskKey());
    });
    model->navigateNext();
    // Shown without waiting for anything.
    QVERIFY(!loader.isLoading());
    QCOMPARE(loader.image().size(), SampleSite::pageImageSize(u"1"_s, 24));

    // A page shown at once still reads ahead from there.
    QVERIFY(ahead.wait(waitMs));
    QVERIFY(model->decodedPages()->contains(u"2-1-false"_s));
}

void ReaderLogicTest::turningStopsReadingAhead()
{
    m_site.setFault(SampleSite::pageImagePath(u"4"_s, 3), {.delayMs = 1500});
    auto model = makeModel();
    model->begin(u"4"_s, 2);
    QVERIFY(settle(*model));
    model->pageImageSettled(u"4-2-false"_s);
    QTRY_COMPARE_WITH_TIMEOUT(m_site.requestCount(SampleSite::pageImagePath(u"4"_s, 3)), 1, waitMs);

    model->openChapter(u"9"_s, 1);
    QTest::qWait(1800);
    QVERIFY(!model->decodedPages()->contains(u"4-3-false"_s));
    QVERIFY(!QFile::exists(*m_client->panelFile(PageKey(u"4"_s, 3), false, u"png"_s)));
    // Nothing beyond the abandoned page was asked for.
    QCOMPARE(m_site.requestCount(u"/c4/p4"_s), 0);
}

void ReaderLogicTest::cancelledTokenAbortsAFetch()
{
    m_site.setFault(SampleSite::anyPath(), {.delayMs = 3000});
    auto cancel = CancelToken::make();
    std::optional<SiteResult<VOSClient::PanelData>> result;
    QSignalSpy answering(&m_site, &SampleSite::answering);
    auto task = m_client->fetchPanelData(PageKey(u"1"_s, 7), false, cancel);
    auto done = std::move(task).then([&](SiteResult<VOSClient::PanelData> r) { result = std::move(r); });
    QTRY_COMPARE_WITH_TIMEOUT(m_site.totalRequestCount(), 1, waitMs);
    cancel->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), waitMs);
    // It ended before the site even answered.
    QCOMPARE(answering.count(), 0);
    QVERIFY(!result->ok());
    QCOMPARE(result->error().code, SiteError::Code::cancelled);
    // Page 7 has no PNG; a cancelled fetch does not go on to ask for the JPEG.
    QCOMPARE(m_site.totalRequestCount(), 1);

    // A token cancelled beforehand asks for nothing at all.
    m_site.resetCounts();
    auto meta = m_client->fetchPageMetadata(PageKey(u"1"_s, 2), false, cancel);
    std::optional<bool> ok;
    auto metaDone = std::move(meta).then([&](SiteResult<PageMetadata> r) { ok = r.ok(); });
    QTRY_VERIFY_WITH_TIMEOUT(ok.has_value(), waitMs);
    QVERIFY(!*ok);
    QCOMPARE(m_site.totalRequestCount(), 0);
}

void ReaderLogicTest::decodedCacheKeepsTheMostRecent()
{
    DecodedPageCache cache;
    const auto image = [](int n) {
        QImage i(n, n, QImage::Format_RGB32);
        i.fill(Qt::red);
        return i;
    };
    cache.insert(u"a"_s, image(1));
    cache.insert(u"b"_s, image(2));
    cache.insert(u"c"_s, image(3));
    QCOMPARE(cache.take(u"a"_s).width(), 1); // a is now the most recent
    cache.insert(u"d"_s, image(4));
    QCOMPARE(cache.size(), 3);
    QVERIFY(!cache.contains(u"b"_s));
    QVERIFY(cache.contains(u"a"_s) && cache.contains(u"c"_s) && cache.contains(u"d"_s));
    cache.insert(u"e"_s, QImage());
    QVERIFY(!cache.contains(u"e"_s));
}

QTEST_MAIN(ReaderLogicTest)
#include "ReaderLogicTest.moc"
