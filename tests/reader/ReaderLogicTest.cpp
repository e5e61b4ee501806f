// The reader screen's logic against the sample site on 127.0.0.1: moving between pages and chapters,
// what the header, the menu and the chapter sheet offer, what a page shown reports, and how a change of
// page cancels the work for the old one and reads the next pages ahead.

#include "PageGestures.h"
#include "ReaderViewModel.h"
#include "SampleSite.h"
#include "catalogue/ChapterRepository.h"
#include "integration/PositionPublisher.h"
#include "integration/WidgetStorage.h"
#include "model/Config.h"
#include "offline/ComicPanelImageLoader.h"
#include "offline/DecodedPageCache.h"
#include "platform/AtomicFile.h"
#include "platform/NetworkWatch.h"
#include "platform/SaveQueue.h"
#include "platform/UserDefaults.h"
#include "site/CancelToken.h"
#include "site/VOSClient.h"
#include "tracker/ReaderTracker.h"
#include "tracker/ReadingTimerManager.h"
#include "tracker/SpoilerGuard.h"

#include <QSignalSpy>
#include <QTcpServer>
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

/// One role of every row of a list model, by the role's QML name.
QVariantList column(const QAbstractItemModel &model, const QByteArray &role)
{
    const int key = model.roleNames().key(role, -1);
    QVariantList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.append(model.data(model.index(row, 0), key));
    return out;
}

QStringList titles(const QAbstractItemModel &model)
{
    QStringList out;
    for (const QVariant &title : column(model, "title"))
        out.append(title.toString());
    return out;
}

} // namespace

Q_DECLARE_METATYPE(PageGestures::Release)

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
    void failedLoadShowsNothingOfAnotherPage();
    void caughtUpAtTheLastPageOut();
    void pagePublishedWhileReading();
    void catalogueBehindTheSiteHidesNothing();
    void failureCauses_data();
    void failureCauses();
    void readsAheadAndShowsTheNextPageAtOnce();
    void turningStopsReadingAhead();
    void cancelledTokenAbortsAFetch();
    void decodedCacheKeepsTheMostRecent();
    void gestureOutcomes_data();
    void gestureOutcomes();
    void spoilerHideRule_data();
    void spoilerHideRule();
    void teaserFollowsTheFurthestPage();
    void scrubberCoversUnreadThumbnails();

private:
    std::unique_ptr<ReaderViewModel> makeModel(SpoilerGuard *spoilers = nullptr);
    void markRead(const QStringList &pageIds);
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
    std::unique_ptr<NetworkWatch> m_network;
};

void ReaderLogicTest::initTestCase()
{
    // The fixture catalogue (the sample site serves the same chapters): a test of the reader must not
    // change its meaning when the shipped catalogue grows.
    QVERIFY(m_site.listen());
    Config::setSiteBase(m_site.siteBase());
    Config::setAssetBase(m_site.assetBase());
}

void ReaderLogicTest::init()
{
    m_site.reset();
    // A fresh catalogue each time: pages the site serves raise a chapter's count in it.
    m_catalogue = std::make_unique<ChapterRepository>(
        QStringList{QStringLiteral(INKVALE_FIXTURES_DIR "/chapters.json")}, QDir::tempPath() + u"/none"_s);
    QVERIFY(!m_catalogue->chapters().isEmpty());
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
    m_network = std::make_unique<NetworkWatch>();
}

void ReaderLogicTest::cleanup()
{
    m_network.reset();
    m_timer.reset();
    // The queue finishes what it holds first: its jobs call back into the publisher.
    m_saves.reset();
    m_publisher.reset();
    m_tracker.reset();
    m_defaults.reset();
    m_client.reset();
    m_dir.reset();
    m_catalogue.reset();
    Config::setAssetBase(m_site.assetBase());
}

std::unique_ptr<ReaderViewModel> ReaderLogicTest::makeModel(SpoilerGuard *spoilers)
{
    return std::make_unique<ReaderViewModel>(ReaderViewModel::Collaborators{
        m_client.get(), m_catalogue.get(), m_tracker.get(), m_timer.get(), m_network.get(), spoilers});
}

void ReaderLogicTest::markRead(const QStringList &pageIds)
{
    TrackerCollections collections = m_tracker->state();
    collections.uniquePagesRead = PageIdSet::fromList(pageIds);
    m_tracker->replaceCollections(collections);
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
    QCOMPARE(model->menuEntries()->rowCount(), 0);
    QCOMPARE(model->commentsHeading(), u"Reader comments"_s);
    plant(meta);
    model->begin(meta.key.chapter, meta.key.page);
    QVERIFY(settle(*model));
    QCOMPARE(titles(*model->menuEntries()), expected);
}

void ReaderLogicTest::chapterSearch_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("quickJump");
    QTest::addColumn<QStringList>("firstIds");
    QTest::addColumn<int>("count");

    const ChapterRepository fixture(QStringList{QStringLiteral(INKVALE_FIXTURES_DIR "/chapters.json")},
                                    QDir::tempPath() + u"/none"_s);
    const int all = int(fixture.chapters().size());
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
    QCOMPARE(model->quickJumpEntries()->rowCount() > 0, quickJump);
    const QVariantList rows = column(*model->sheetChapters(), "chapter");
    if (count >= 0)
        QCOMPARE(rows.size(), count);
    QCOMPARE(model->allChaptersTitle(), u"All Chapters (%1)"_s.arg(rows.size()));
    for (qsizetype i = 0; i < firstIds.size(); ++i)
        QCOMPARE(rows.at(i).toString(), firstIds.at(i));
    // Whatever is listed matches the trimmed query somewhere.
    const QString needle = query.trimmed().toLower();
    for (const QVariant &row : rows) {
        const auto chapter = (*m_catalogue).chapterFor(row.toString());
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
    QCOMPARE(titles(*model->quickJumpEntries()),
             (QStringList{u"First Chapter (1. Quiet Mornings)"_s, u"Chapter Start (Page 1)"_s,
                          u"Next Chapter (Intermission 12.5: Pip's Cookbook)"_s,
                          u"Latest Page (120. The Long Table, p.22)"_s}));
    const QVariantList current = column(*model->sheetChapters(), "current");
    const qsizetype row = current.indexOf(QVariant(true));
    QVERIFY(row >= 0);
    QCOMPARE(current.count(QVariant(true)), 1);
    const QVariantMap fields = model->sheetChapters()->get(int(row));
    QCOMPARE(fields.value(u"chapter"_s).toString(), u"12"_s);
    QCOMPARE(fields.value(u"pages"_s).toLongLong(), qint64(28));

    const QVariantMap latest = model->quickJumpEntries()->get(model->quickJumpEntries()->rowCount() - 1);
    model->openChapter(latest.value(u"chapter"_s).toString(), latest.value(u"page"_s).toLongLong());
    QCOMPARE(model->currentChapterID(), u"120"_s);
    QCOMPARE(model->currentPage(), qint64(22));
    // On the last chapter there is no next one to offer.
    QCOMPARE(model->quickJumpEntries()->rowCount(), 3);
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

void ReaderLogicTest::failedLoadShowsNothingOfAnotherPage()
{
    auto model = makeModel();
    model->begin(u"3"_s, 2);
    QVERIFY(settle(*model));
    QVERIFY(!model->postedInfo().isEmpty());
    QVERIFY(model->menuEntries()->rowCount() > 0);
    const qint64 strip = model->scrubber()->rowCount();
    QVERIFY(strip > 0);

    // The header, the menu and the sheets speak of page 3 only: nothing of page 2 under page 3's number.
    m_site.setFault(u"/c3/p3"_s, {.status = 500});
    model->navigateNext();
    QCOMPARE(model->currentPage(), qint64(3));
    QVERIFY(!model->hasMeta());
    QVERIFY(model->postedInfo().isEmpty());
    QCOMPARE(model->menuEntries()->rowCount(), 0);
    QCOMPARE(model->transcript()->rowCount(), 0);
    QCOMPARE(model->comments()->rowCount(), 0);
    QCOMPARE(model->commentsHeading(), u"Reader comments"_s);
    QVERIFY(settle(*model));
    QVERIFY(!model->hasMeta());
    QVERIFY(model->postedInfo().isEmpty());
    QCOMPARE(model->transcript()->rowCount(), 0);
    // The chapter's strip and total stay, so the picture's area keeps its size.
    QCOMPARE(model->currentMeta()->key, PageKey(u"3"_s, 2));
    QCOMPARE(model->scrubber()->rowCount(), strip);

    // In another chapter the kept record lends nothing, not even the strip or the total.
    m_site.setFault(u"/c11/p29"_s, {.status = 500});
    model->openChapter(u"11"_s, 29);
    QVERIFY(settle(*model));
    QVERIFY(model->postedInfo().isEmpty());
    QCOMPARE(model->scrubber()->rowCount(), 0);
    QCOMPARE(model->totalPages(), qint64(29));

    // Back on a page that loads, everything is its own again.
    m_site.reset();
    model->openChapter(u"3"_s, 3);
    QVERIFY(settle(*model));
    QCOMPARE(model->currentMeta()->key, PageKey(u"3"_s, 3));
    QVERIFY(!model->postedInfo().isEmpty());
}

void ReaderLogicTest::caughtUpAtTheLastPageOut()
{
    // Chapter 120, the newest: 22 of its 36 pages are out.
    auto model = makeModel();
    model->begin(u"120"_s, 5);
    QVERIFY(settle(*model));
    QCOMPARE(model->lastReadablePage(), qint64(22));
    // End goes to the last page out, not to the record's total.
    model->goToLastPage();
    QCOMPARE(model->currentPage(), qint64(22));
    QVERIFY(settle(*model));
    QCOMPARE(model->totalPages(), qint64(36));

    m_site.resetCounts();
    model->navigateNext();
    // No turn to a page that is not out: the card, over the last page out.
    QCOMPARE(model->currentPage(), qint64(22));
    QVERIFY(model->caughtUp());
    QCOMPARE(model->caughtUpSummary(), u"22 of 36 pages are out"_s);
    QCOMPARE(model->caughtUpToCome(), u"14 pages still to come"_s);
    QVERIFY(model->caughtUpLastPosted().startsWith(u"Last page posted "_s));
    QVERIFY(model->caughtUpLastPosted().contains(model->postedInfo()));
    // The site was asked for the next page once, and said it has none yet.
    QTRY_VERIFY_WITH_TIMEOUT(!model->checkingForPages(), waitMs);
    QCOMPARE(model->caughtUpStatus(), u"No new pages yet."_s);
    QCOMPARE(m_site.requestCount(u"/c120/p23"_s), 1);
    // The newest chapter has no next one; turning on stays, turning back leaves the card.
    QVERIFY(model->nextChapterTitle().isEmpty());
    model->navigateNext();
    QVERIFY(model->caughtUp());
    QCOMPARE(model->currentPage(), qint64(22));
    model->navigatePrevious();
    QVERIFY(!model->caughtUp());
    QCOMPARE(model->currentPage(), qint64(22));
    QCOMPARE(m_tracker->lastViewedKey(), PageKey(u"120"_s, 22));
}

void ReaderLogicTest::pagePublishedWhileReading()
{
    auto model = makeModel();
    model->begin(u"120"_s, 22);
    QVERIFY(settle(*model));
    model->navigateNext();
    QVERIFY(model->caughtUp());
    QTRY_VERIFY_WITH_TIMEOUT(!model->checkingForPages(), waitMs);

    m_site.publishPages(u"120"_s, 23);
    model->checkForNewPages();
    QTRY_COMPARE_WITH_TIMEOUT(model->currentPage(), qint64(23), waitMs);
    QVERIFY(!model->caughtUp());
    QVERIFY(settle(*model));
    QCOMPARE(model->currentMeta()->key, PageKey(u"120"_s, 23));
    QCOMPARE(m_catalogue->chapterFor(u"120"_s)->availablePages(), qint64(23));
    // Page 23 is now the last one out.
    model->navigateNext();
    QVERIFY(model->caughtUp());
    QCOMPARE(model->currentPage(), qint64(23));
    QCOMPARE(model->caughtUpToCome(), u"13 pages still to come"_s);
}

void ReaderLogicTest::catalogueBehindTheSiteHidesNothing()
{
    // The site has page 23 out; the catalogue still says 22.
    m_site.publishPages(u"120"_s, 23);
    auto model = makeModel();
    QSignalSpy ahead(model.get(), &ReaderViewModel::prefetchFinished);
    model->begin(u"120"_s, 22);
    QVERIFY(settle(*model));
    model->pageImageSettled(model->imageTaskKey());
    QVERIFY(ahead.wait(waitMs));
    // Reading ahead found it, so the turn goes straight there.
    QCOMPARE(model->lastReadablePage(), qint64(23));
    model->navigateNext();
    QVERIFY(!model->caughtUp());
    QCOMPARE(model->currentPage(), qint64(23));
}

void ReaderLogicTest::failureCauses_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("title");

    QTest::addRow("offline") << u"offline"_s << u"offline"_s
                             << u"You're offline — this page isn't downloaded"_s;
    QTest::addRow("not found") << u"404"_s << u"notFound"_s << u"Page 3 doesn't exist on the site"_s;
    QTest::addRow("server error") << u"500"_s << u"server"_s << u"The site failed to send page 3"_s;
    QTest::addRow("too large") << u"oversize"_s << u"tooLarge"_s << u"Page 3 is too large to show"_s;
}

void ReaderLogicTest::failureCauses()
{
    QFETCH(QString, fault);
    QFETCH(QString, cause);
    QFETCH(QString, title);

    const QString png = SampleSite::pageImagePath(u"5"_s, 3);
    const QString jpg = QString(png).replace(u".png"_s, u".jpg"_s);
    if (fault == u"offline") {
        // Nothing listens there: the connection is refused, as with no network at all.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        Config::setAssetBase(u"http://127.0.0.1:%1"_s.arg(port));
    } else if (fault == u"oversize") {
        for (const QString &path : {png, jpg})
            m_site.setFault(path, {.oversizeBytes = VOSClient::maxImageBytes + 1});
    } else {
        for (const QString &path : {png, jpg})
            m_site.setFault(path, {.status = fault.toInt()});
    }
    auto model = makeModel();
    ComicPanelImageLoader loader(m_client.get());
    connect(&loader, &ComicPanelImageLoader::loadErrorChanged, model.get(), [&] {
        if (loader.hasLoadError())
            model->pageImageSettled(loader.taskKey(), loader.failureCause(), loader.failureStatus());
    });
    model->begin(u"5"_s, 3);
    loader.setKey(model->currentKey());
    QTRY_COMPARE_WITH_TIMEOUT(model->failureCause(), cause, waitMs);
    QCOMPARE(model->failureTitle(), title);
    QVERIFY(!model->failureDetail().isEmpty());
    if (fault == u"500")
        QVERIFY(model->failureDetail().contains(u"HTTP 500"_s));

    // Once the site is right, Retry asks again and the failure goes; offline, the network's return
    // is enough.
    Config::setAssetBase(m_site.assetBase());
    m_site.reset();
    connect(model.get(), &ReaderViewModel::imageRetryRequested, &loader, &ComicPanelImageLoader::retry);
    connect(&loader, &ComicPanelImageLoader::imageChanged, model.get(),
            [&] { model->pageImageSettled(loader.taskKey()); });
    if (fault == u"offline") {
        m_network->setOnline(false);
        QCOMPARE(model->failureCause(), cause);
        m_network->setOnline(true);
    } else {
        m_network->setOnline(true);
        QCOMPARE(model->failureCause(), cause);
        model->retryPage();
    }
    QVERIFY(model->failureCause().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!loader.image().isNull(), waitMs);
    QVERIFY(model->failureTitle().isEmpty());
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

void ReaderLogicTest::gestureOutcomes_data()
{
    using Outcome = PageGestures::Outcome;
    QTest::addColumn<PageGestures::Release>("release");
    QTest::addColumn<PageGestures::Outcome>("outcome");

    // A 400-point wide view; the fitted size unless a zoom is given.
    const auto at = [](double dx, double dy, double x, double zoom = 1, bool travelled = false,
                       bool left = true, bool right = true) {
        return PageGestures::Release{dx, dy, x, 400, zoom, travelled, left, right};
    };
    QTest::addRow("tap, left quarter") << at(0, 0, 50) << Outcome::Previous;
    QTest::addRow("tap, middle half") << at(3, 2, 200) << Outcome::ToggleChrome;
    QTest::addRow("tap, right quarter starts at 3/4") << at(0, 0, 300) << Outcome::Next;
    QTest::addRow("tap at 1.05 still counts") << at(0, 0, 350, 1.05) << Outcome::Next;
    QTest::addRow("tap while zoomed does nothing") << at(0, 0, 350, 2) << Outcome::None;
    QTest::addRow("wobble between tap and swipe") << at(20, 0, 200) << Outcome::None;
    QTest::addRow("swipe left") << at(-60, 0, 200) << Outcome::Next;
    QTest::addRow("swipe right") << at(45, 0, 200) << Outcome::Previous;
    QTest::addRow("past 35 but not 40") << at(-38, 0, 200) << Outcome::None;
    QTest::addRow("mostly vertical") << at(-50, -80, 200) << Outcome::None;
    QTest::addRow("travelled away and back") << at(-5, 0, 200, 1, true) << Outcome::None;
    QTest::addRow("zoomed, picture could still move: pans")
        << at(-60, 0, 200, 2, false, true, false) << Outcome::None;
    QTest::addRow("zoomed, right edge showing: turns")
        << at(-60, 0, 200, 2, false, false, true) << Outcome::Next;
    QTest::addRow("zoomed, left edge showing: turns back")
        << at(60, 0, 200, 2, false, true, false) << Outcome::Previous;
}

void ReaderLogicTest::gestureOutcomes()
{
    QFETCH(PageGestures::Release, release);
    QFETCH(PageGestures::Outcome, outcome);
    QCOMPARE(PageGestures::classify(release), outcome);
}

void ReaderLogicTest::spoilerHideRule_data()
{
    QTest::addColumn<QStringList>("read");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("chapter");
    QTest::addColumn<qint64>("page");
    QTest::addColumn<bool>("pageHidden");
    QTest::addColumn<bool>("chapterHidden");

    // Catalogue order: … 11, 12, 12.5, 13 … 104, 104dot5 (canonical 104.5), 105 … 120.
    const QStringList midTwelve{u"3-30"_s, u"12-5"_s};
    QTest::addRow("nothing read: the first page")
        << QStringList() << true << u"1"_s << qint64(1) << true << true;
    QTest::addRow("furthest page itself") << midTwelve << true << u"12"_s << qint64(5) << false << false;
    QTest::addRow("page after the furthest") << midTwelve << true << u"12"_s << qint64(6) << true << false;
    QTest::addRow("unread page before the furthest")
        << midTwelve << true << u"11"_s << qint64(2) << false << false;
    QTest::addRow("next chapter, an intermission")
        << midTwelve << true << u"12dot5"_s << qint64(1) << true << true;
    QTest::addRow("read intermission: chapter before it")
        << QStringList{u"12.5-3"_s} << true << u"12"_s << qint64(28) << false << false;
    QTest::addRow("read intermission: chapter after it")
        << QStringList{u"12.5-3"_s} << true << u"13"_s << qint64(1) << true << true;
    QTest::addRow("intermission read under its raw id")
        << QStringList{u"104dot5-2"_s} << true << u"104.5"_s << qint64(2) << false << false;
    QTest::addRow("intermission read under its raw id, next page")
        << QStringList{u"104dot5-2"_s} << true << u"104.5"_s << qint64(3) << true << false;
    QTest::addRow("furthest decided by catalogue order, not the set's order")
        << QStringList{u"13-2"_s, u"120-1"_s, u"5-9"_s} << true << u"119"_s << qint64(40) << false << false;
    QTest::addRow("mode off") << QStringList() << false << u"1"_s << qint64(1) << false << false;
    QTest::addRow("mode off, past the furthest")
        << midTwelve << false << u"13"_s << qint64(1) << false << false;
}

void ReaderLogicTest::spoilerHideRule()
{
    QFETCH(QStringList, read);
    QFETCH(bool, on);
    QFETCH(QString, chapter);
    QFETCH(qint64, page);
    QFETCH(bool, pageHidden);
    QFETCH(bool, chapterHidden);

    SpoilerGuard guard(*m_tracker, *m_catalogue);
    QVERIFY(!guard.enabled()); // off until the reader turns it on
    guard.setEnabled(on);
    // The pages are read after the guard exists: it must follow the tracker, not a snapshot.
    markRead(read);
    QCOMPARE(guard.isPageHidden(PageKey(chapter, page)), pageHidden);
    QCOMPARE(guard.isChapterHidden(chapter), chapterHidden);
}

void ReaderLogicTest::teaserFollowsTheFurthestPage()
{
    m_tracker->flush();
    auto guard = std::make_unique<SpoilerGuard>(*m_tracker, *m_catalogue);
    guard->setEnabled(true);
    auto model = makeModel(guard.get());
    QSignalSpy spoilers(model.get(), &ReaderViewModel::spoilersChanged);

    // The first page shown is the furthest read: the teaser previews page 6, which is not.
    model->begin(u"12"_s, 5);
    QVERIFY(settle(*model));
    QCOMPARE(model->teaserPage(), PageKey(u"12"_s, 6));
    QVERIFY(model->teaserHidden());

    // Read on to page 6 and come back: page 6 is read now, so its teaser on page 5 may show.
    model->navigateNext();
    QVERIFY(model->teaserHidden());
    model->navigatePrevious();
    QVERIFY(settle(*model));
    QVERIFY(!model->teaserHidden());

    // At the end of a chapter the teaser previews the next chapter's first page.
    model->goToLastPage();
    QVERIFY(settle(*model));
    QCOMPARE(model->teaserPage(), PageKey(u"12.5"_s, 1));
    QVERIFY(model->teaserHidden());

    // Turned off, nothing is covered; on again, the same teaser is covered again.
    spoilers.clear();
    guard->setEnabled(false);
    QVERIFY(!spoilers.isEmpty());
    QVERIFY(!model->teaserHidden());
    guard->setEnabled(true);
    QVERIFY(model->teaserHidden());

    // A reveal lasts for the run, across turning away and back and the mode going off and on.
    model->revealTeaser();
    QVERIFY(!model->teaserHidden());
    model->navigatePrevious();
    model->navigateNext();
    guard->setEnabled(false);
    guard->setEnabled(true);
    QVERIFY(!model->teaserHidden());

    // A new run knows nothing of it, though the mode itself is kept.
    model.reset();
    guard.reset();
    m_tracker->flush();
    guard = std::make_unique<SpoilerGuard>(*m_tracker, *m_catalogue);
    QVERIFY(guard->enabled());
    model = makeModel(guard.get());
    model->begin(u"12"_s, 28);
    QVERIFY(settle(*model));
    QVERIFY(model->teaserHidden());
}

void ReaderLogicTest::scrubberCoversUnreadThumbnails()
{
    SpoilerGuard guard(*m_tracker, *m_catalogue);
    guard.setEnabled(true);
    auto model = makeModel(&guard);
    model->begin(u"12"_s, 3);
    QVERIFY(settle(*model));
    const ScrubberModel &strip = *model->scrubber();
    QVERIFY(strip.rowCount() >= 5);
    const auto hiddenPages = [&] {
        QList<qint64> pages;
        const QVariantList numbers = column(strip, "page");
        const QVariantList hidden = column(strip, "hidden");
        for (qsizetype i = 0; i < numbers.size(); ++i) {
            if (hidden.at(i).toBool())
                pages.append(numbers.at(i).toLongLong());
        }
        return pages;
    };
    QList<qint64> beyond;
    for (const QVariant &page : column(strip, "page")) {
        if (page.toLongLong() > 3)
            beyond.append(page.toLongLong());
    }
    QCOMPARE(hiddenPages(), beyond);

    // A reveal uncovers that thumbnail alone, and says so for its row.
    QSignalSpy rowChanged(&strip, &QAbstractItemModel::dataChanged);
    model->revealPage(5);
    beyond.removeOne(5);
    QCOMPARE(hiddenPages(), beyond);
    QCOMPARE(rowChanged.count(), 1);
    QCOMPARE(rowChanged.first().at(0).toModelIndex().row(), strip.rowOfPage(5));

    // Reading on uncovers the page read.
    model->navigateNext();
    beyond.removeOne(4);
    QCOMPARE(hiddenPages(), beyond);

    guard.setEnabled(false);
    QVERIFY(hiddenPages().isEmpty());
}

QTEST_MAIN(ReaderLogicTest)
#include "ReaderLogicTest.moc"
