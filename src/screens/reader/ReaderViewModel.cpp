/*
 * Drives the reader screen: it holds the chapter and page shown, loads that page's record, and
 * derives the header, lists, menu, failure texts and caught-up card from them. Navigation goes
 * through setPosition(), which starts showPage() when the page key changes and then refills the
 * views from whatever record fits. Generation counters and a cancel token keep late coroutine
 * answers away from a newer page. attach() has to run first, from the second constructor or
 * classBegin(), since most methods use the catalogue or tracker; begin() then starts the first
 * load.
 */
#include "ReaderViewModel.h"

#include "CoreAccess.h"
#include "catalogue/ChapterRepository.h"
#include "core/InkvaleCore.h"
#include "platform/NetworkWatch.h"
#include "site/CancelToken.h"
#include "site/VOSClient.h"
#include "tracker/ReaderTracker.h"
#include "tracker/ReadingTimerManager.h"
#include "tracker/SpoilerGuard.h"

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;

namespace {

/// Spaces and tabs only: a line break typed into the search stays part of it.
QString trimBlanks(const QString &text)
{
    // Moves two indices inwards until they meet a character to keep. For " \tab " they stop at 2
    // and 4, giving "ab"; a text of blanks alone lets them meet and gives an empty string.
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

/// Page pictures are buffers of several megabytes, made and dropped at every turn. glibc raises its
/// threshold for mapping large blocks after the first such block is freed, and from then on keeps them
/// in the heap, where turned pages leave fragments that are never returned: resident memory creeps up
/// page after page. A fixed threshold keeps every picture in a mapping of its own, returned when freed.
void keepPicturesInTheirOwnMappings()
{
#ifdef __GLIBC__
    // The setting holds for the whole process, and the static makes the call happen once however
    // many view models are created. Blocks of 1 MiB and more then get their own mapping; setting
    // the value explicitly also turns off glibc's own adjustment of it.
    static const bool done = [] { return mallopt(M_MMAP_THRESHOLD, 1024 * 1024) == 1; }();
    Q_UNUSED(done);
#endif
}

QString pagesText(qint64 count)
{
    return QString::number(count) + (count == 1 ? u" page"_s : u" pages"_s);
}

} // namespace

ReaderViewModel::ReaderViewModel(QObject *parent)
    : QObject(parent)
{
    keepPicturesInTheirOwnMappings();
}

ReaderViewModel::ReaderViewModel(const Collaborators &collaborators, QObject *parent)
    : QObject(parent)
{
    keepPicturesInTheirOwnMappings();
    attach(collaborators);
}

// Takes the collaborators from the shared core unless the constructor already supplied them.
// Attaching twice would connect every signal a second time and create a second prefetcher.
void ReaderViewModel::classBegin()
{
    if (m_tracker)
        return;
    InkvaleCore &core = CoreAccess::of(this);
    attach({&core.client(), &core.catalogue(), &core.tracker(), &core.timer(), &core.networkWatch(),
            &core.spoilers()});
}

void ReaderViewModel::attach(const Collaborators &collaborators)
{
    m_client = collaborators.client;
    m_catalogue = collaborators.catalogue;
    m_tracker = collaborators.tracker;
    m_timer = collaborators.timer;
    m_spoilers = collaborators.spoilers;
    // The prefetcher keeps a reference to the catalogue, not a copy, so the catalogue has to
    // outlive this object, which owns the prefetcher as its parent.
    m_prefetcher = new PagePrefetcher(*m_catalogue, this);
    m_prefetcher->setClient(m_client);
    connect(m_prefetcher, &PagePrefetcher::finished, this, &ReaderViewModel::prefetchFinished);
    if (collaborators.network)
        connect(collaborators.network, &NetworkWatch::returned, this, &ReaderViewModel::networkReturned);
    // The resolution lives in the tracker, so a change made elsewhere has to be passed on from
    // here; the picture's task key contains the resolution and changes with it.
    connect(m_tracker, &ReaderTracker::changed, this, [this](TrackerChanges what) {
        if (what.testFlag(TrackerChange::scalars)) {
            Q_EMIT retinaChanged();
            Q_EMIT imageTaskKeyChanged();
        }
        // What was read decides the header's read mark and the chapter list's marks.
        if (what.testFlag(TrackerChange::uniquePagesRead)) {
            Q_EMIT derivedChanged();
            markChapterListStale();
        }
    });
    connect(m_catalogue, &ChapterRepository::chaptersChanged, this, [this] {
        Q_EMIT derivedChanged();
        Q_EMIT caughtUpChanged();
        markChapterListStale();
    });
    if (m_spoilers)
        connect(m_spoilers, &SpoilerGuard::changed, this, &ReaderViewModel::refreshSpoilers);
    // These forwarding connections let a method that moves the page or replaces the record emit
    // one signal and still refresh everything derived from it.
    connect(this, &ReaderViewModel::positionChanged, this, &ReaderViewModel::derivedChanged);
    connect(this, &ReaderViewModel::positionChanged, this, &ReaderViewModel::imageTaskKeyChanged);
    connect(this, &ReaderViewModel::metaChanged, this, &ReaderViewModel::derivedChanged);
    // The card's date comes from the record of the page under it.
    connect(this, &ReaderViewModel::metaChanged, this, &ReaderViewModel::caughtUpChanged);
    markChapterListStale();
}

ReaderViewModel::~ReaderViewModel()
{
    // Asks a running load to stop. The coroutines also hold a QPointer to this object and check it
    // after waiting, so an answer that arrives later is dropped.
    if (m_cancel)
        m_cancel->cancel();
    if (m_active)
        m_timer->pauseReading();
}

// Works once; later calls are ignored. It sets the fields itself, because setPosition() starts no
// work before m_begun is set and returns early when the position is unchanged.
void ReaderViewModel::begin(const QString &chapter, qint64 page)
{
    if (m_begun)
        return;
    m_begun = true;
    m_chapterID = chapter;
    m_page = page;
    m_sceneBase = PageKey(chapter, page);
    startShowing();
    Q_EMIT positionChanged();
    refreshRecordViews();
    markChapterListStale();
}

void ReaderViewModel::setPosition(const QString &chapter, qint64 page)
{
    // Asking for the page already shown only takes the caught-up card down; the record and picture
    // are not loaded again.
    if (chapter == m_chapterID && page == m_page) {
        setCaughtUp(false);
        return;
    }
    const QString before = currentKey().id();
    m_chapterID = chapter;
    m_page = page;
    setCaughtUp(false);
    // The work is bound to the normalised key: "12dot5" and "12.5" are the same page. It starts before
    // the change is announced, because the page view may report the new picture as shown right away.
    if (m_begun && currentKey().id() != before)
        startShowing();
    Q_EMIT positionChanged();
    // The record held is still the previous page's unless the key is the same, so this empties the
    // menu and the text lists until the new record arrives.
    refreshRecordViews();
    markChapterListStale();
}

void ReaderViewModel::setCurrentPage(qint64 page)
{
    setPosition(m_chapterID, page);
}

// A chapter missing from the catalogue still gets an info built from its ID, so callers need no
// check for an absent chapter.
ChapterInfo ReaderViewModel::currentChapter() const
{
    if (auto chapter = m_catalogue->chapterFor(m_chapterID))
        return *chapter;
    return ChapterInfo(m_chapterID, u"Chapter "_s + m_chapterID, 10);
}

qint64 ReaderViewModel::totalPages() const
{
    // A record kept from another chapter while this one's loads says nothing about this chapter.
    if (m_meta && m_meta->key.chapter == chapterID())
        return m_meta->totalPagesInChapter;
    return currentChapter().availablePages();
}

bool ReaderViewModel::stillBeingPublished() const
{
    const auto chapter = m_catalogue->chapterFor(m_chapterID);
    // Needs a known published count below the planned one: 12 of 20 is still being published,
    // while 20 of 20 or no count at all is not.
    return chapter && chapter->published && *chapter->published < chapter->pages;
}

qint64 ReaderViewModel::lastReadablePage() const
{
    // Keeps the upper bound at 1 or more, because std::clamp is undefined when its upper bound is
    // below the lower.
    const qint64 total = std::max<qint64>(1, totalPages());
    if (!stillBeingPublished())
        return total;
    // The chapter and its count were just found by stillBeingPublished(), so both can be
    // dereferenced. With a total of 20, a published count of 12 gives 12 and a count of 0 gives 1.
    return std::clamp<qint64>(*m_catalogue->chapterFor(m_chapterID)->published, 1, total);
}

double ReaderViewModel::progress() const
{
    // The lower bound of 1 avoids a division by zero. Page 5 of 20 gives 0.25; a page past the end
    // gives more than 1.
    return static_cast<double>(m_page) / static_cast<double>(std::max<qint64>(1, totalPages()));
}

bool ReaderViewModel::isRead(const ChapterInfo &chapter) const
{
    const ReaderTracker::Progress progress = m_tracker->chapterProgress(chapter);
    // Without the first test a chapter with no pages would count as read, since 0 >= 0.
    return progress.total > 0 && progress.read >= progress.total;
}

bool ReaderViewModel::chapterRead() const
{
    return isRead(currentChapter());
}

bool ReaderViewModel::retina() const
{
    return m_tracker->httpIsRetina();
}

void ReaderViewModel::setRetina(bool retina)
{
    if (retina == m_tracker->httpIsRetina())
        return;
    // The tracker changes first, because imageTaskKey() reads the resolution from it and the
    // signals below make views ask for the key.
    m_tracker->setHttpIsRetina(retina);
    // What was read ahead is in the other resolution; read ahead again once the page is shown anew.
    m_prefetcher->pageChanged(currentKey(), retina);
    // The record does not depend on the resolution and is not fetched again, so a record already
    // settled has to be reported anew after pageChanged(). While one is still loading,
    // loadRecord() makes the report.
    if (!m_loadingMeta)
        m_prefetcher->recordSettled(totalPages());
    setFailure({}, 0);
    Q_EMIT retinaChanged();
    Q_EMIT imageTaskKeyChanged();
}

QString ReaderViewModel::imageTaskKey() const
{
    return PagePrefetcher::taskKey(currentKey(), retina());
}

void ReaderViewModel::setShowChrome(bool show)
{
    if (show == m_showChrome)
        return;
    m_showChrome = show;
    Q_EMIT showChromeChanged();
}

void ReaderViewModel::setSheet(Sheet sheet)
{
    if (sheet == m_sheet)
        return;
    m_sheet = sheet;
    // The rows are rebuilt before sheetChanged goes out, so the sheet opens on current data. While
    // it is closed, changes only set the stale flag.
    if (sheet == Sheet::Chapters && m_chapterListStale)
        refreshChapterList();
    Q_EMIT sheetChanged();
}

void ReaderViewModel::setMenuOpen(bool open)
{
    if (open == m_menuOpen)
        return;
    m_menuOpen = open;
    Q_EMIT menuOpenChanged();
}

void ReaderViewModel::openSheet(Sheet sheet)
{
    setMenuOpen(false);
    setSheet(sheet);
}

void ReaderViewModel::closeSheets()
{
    setMenuOpen(false);
    setSheet(Sheet::NoSheet);
}

// Null while the record held belongs to another page, which is the usual state between a page turn
// and the end of its load. The pointer leads into m_meta, so it must not be kept across a wait or
// a new record.
const PageMetadata *ReaderViewModel::currentRecord() const
{
    return m_meta && m_meta->key == currentKey() ? &*m_meta : nullptr;
}

QString ReaderViewModel::postedInfo() const
{
    const PageMetadata *record = currentRecord();
    return record ? record->postedInfo : QString();
}

QString ReaderViewModel::commentsHeading() const
{
    const PageMetadata *record = currentRecord();
    return record ? record->commentsHeading : u"Reader comments"_s;
}

QString ReaderViewModel::teaserPreviewURL() const
{
    const PageMetadata *record = currentRecord();
    return record ? record->teaserPreviewURL.value_or(QString()) : QString();
}

bool ReaderViewModel::hasTeaserQuote() const
{
    const PageMetadata *record = currentRecord();
    return record && record->teaserQuote.has_value();
}

QString ReaderViewModel::teaserQuoteAuthor() const
{
    return hasTeaserQuote() ? currentRecord()->teaserQuote->author : QString();
}

QString ReaderViewModel::teaserQuoteText() const
{
    return hasTeaserQuote() ? currentRecord()->teaserQuote->text : QString();
}

PageKey ReaderViewModel::teaserPage() const
{
    const PageKey key = currentKey();
    // When nothing follows, as after the last page of the last chapter, the next number in the
    // same chapter is used, so the spoiler check has a key to work with.
    return pageAfter(key, totalPages()).value_or(PageKey(key.chapter, key.page + 1));
}

bool ReaderViewModel::teaserHidden() const
{
    return m_spoilers && m_spoilers->isPageHidden(teaserPage());
}

void ReaderViewModel::revealTeaser()
{
    if (m_spoilers)
        m_spoilers->revealPage(teaserPage());
}

void ReaderViewModel::revealPage(qint64 page)
{
    if (m_spoilers)
        m_spoilers->revealPage(PageKey(chapterID(), page));
}

// Works out the covered pages from the strip's present rows, so it has to run after the strip is
// filled. With the guard absent or disabled the set stays empty, which uncovers every thumbnail.
void ReaderViewModel::refreshSpoilers()
{
    QSet<qint64> hidden;
    if (m_spoilers && m_spoilers->enabled()) {
        const QString chapter = chapterID();
        for (const ScrubberItem &item : m_scrubber.rows()) {
            if (m_spoilers->isPageHidden(PageKey(chapter, item.page)))
                hidden.insert(item.page);
        }
    }
    m_scrubber.setHiddenPages(hidden);
    Q_EMIT spoilersChanged();
}

void ReaderViewModel::refreshRecordViews()
{
    const PageMetadata *record = currentRecord();
    QList<ReaderMenuEntry> entries;
    // A sheet gets a menu entry only when the record has something to show in it; with no record
    // for this page the menu is empty.
    if (record) {
        if (!record->transcript.isEmpty())
            entries.append({int(Sheet::Transcript), u"Transcript"_s, u"doc.text"_s});
        if (!record->commentary.isEmpty())
            entries.append({int(Sheet::Commentary), u"Author Commentary"_s, u"quote.bubble"_s});
        if (!record->comments.isEmpty())
            entries.append({int(Sheet::Comments),
                            u"Comments ("_s + QString::number(record->comments.size()) + u')',
                            u"bubble.left.and.bubble.right"_s});
        if (record->teaserPreviewURL || record->teaserQuote)
            entries.append({int(Sheet::Teaser), u"Teaser"_s, u"sparkles"_s});
    }
    m_menu.setEntries(entries);
    m_transcript.setSegments(record ? record->transcript : QList<TranscriptSegment>());
    m_commentary.setParagraphs(record ? record->commentary : QList<CommentaryParagraph>());
    m_comments.setComments(record ? record->comments : QList<ReaderComment>());
    // The strip of the chapter stays while another of its pages loads: the picture's area keeps its
    // size and the strip its scroll position.
    const bool sameChapter = m_meta && m_meta->key.chapter == chapterID();
    // The strip is matched by chapter, while the lists above need the exact page: going from page
    // 4 to 5 empties the transcript at first but keeps the strip.
    m_scrubber.setItems(sameChapter ? m_meta->scrubber : QList<ScrubberItem>());
    refreshSpoilers();
    Q_EMIT metaChanged();
}

// Turns a cause name into a heading. A name not listed here, including one added later, falls
// through to the general sentence at the end.
QString ReaderViewModel::failureTitleFor(const QString &cause, qint64 page)
{
    const QString number = QString::number(page);
    if (cause == u"offline")
        return u"You're offline — this page isn't downloaded"_s;
    if (cause == u"notFound")
        return u"Page "_s + number + u" doesn't exist on the site"_s;
    if (cause == u"server")
        return u"The site failed to send page "_s + number;
    if (cause == u"tooLarge")
        return u"Page "_s + number + u" is too large to show"_s;
    return u"Failed to load page "_s + number;
}

QString ReaderViewModel::failureDetailFor(const QString &cause, int httpStatus)
{
    if (cause == u"offline")
        return u"It loads by itself when the connection is back, or press Retry."_s;
    // A status of 0 or less means there is no number to show: 404 adds "(HTTP 404)" before the
    // full stop, and 0 leaves the bracket out.
    if (cause == u"notFound")
        return u"The site answered “not found”"_s +
               (httpStatus > 0 ? u" (HTTP "_s + QString::number(httpStatus) + u')' : QString()) + u'.';
    if (cause == u"server") {
        return (httpStatus > 0 ? u"The site answered HTTP "_s + QString::number(httpStatus) + u". "_s
                               : u"The site did not answer. "_s) +
               u"Try again in a moment."_s;
    }
    if (cause == u"tooLarge")
        return u"Its picture is larger than the reader accepts."_s;
    return u"Something went wrong while loading it."_s;
}

QString ReaderViewModel::failureTitle() const
{
    if (m_failureCause.isEmpty())
        return {};
    // A page past the last one out of a chapter still being published is not missing, only early.
    if (m_failureCause == u"notFound" && stillBeingPublished() && m_page > lastReadablePage())
        return u"Page "_s + QString::number(m_page) + u" isn't out yet"_s;
    return failureTitleFor(m_failureCause, m_page);
}

QString ReaderViewModel::failureDetail() const
{
    if (m_failureCause.isEmpty())
        return {};
    // This is the same condition as in failureTitle(); the two have to change together, or the
    // heading and the text under it would disagree.
    if (m_failureCause == u"notFound" && stillBeingPublished() && m_page > lastReadablePage())
        return caughtUpSummary() + u'.';
    return failureDetailFor(m_failureCause, m_failureStatus);
}

// An empty cause with status 0 stands for "no failure", which is how callers clear the message.
void ReaderViewModel::setFailure(const QString &cause, int httpStatus)
{
    if (cause == m_failureCause && httpStatus == m_failureStatus)
        return;
    m_failureCause = cause;
    m_failureStatus = httpStatus;
    Q_EMIT failureChanged();
}

void ReaderViewModel::setCaughtUp(bool caughtUp)
{
    // Taking the card down also disowns a probe still waiting, even if the card was already down:
    // its generation no longer matches, so it cannot move the reader later. That probe then
    // returns before it resets m_checking, so the flag is reset here.
    if (!caughtUp) {
        ++m_probeGeneration;
        m_checking = false;
    }
    if (caughtUp == m_caughtUp)
        return;
    m_caughtUp = caughtUp;
    // A card raised again starts without the message left by an earlier check.
    m_caughtUpStatus.clear();
    Q_EMIT caughtUpChanged();
}

qint64 ReaderViewModel::plannedPages() const
{
    const auto chapter = m_catalogue->chapterFor(m_chapterID);
    // The record and the catalogue can disagree about the chapter's length; the larger count is
    // taken, and a chapter the catalogue does not know adds 0.
    return std::max(totalPages(), chapter ? chapter->pages : 0);
}

QString ReaderViewModel::caughtUpSummary() const
{
    return QString::number(lastReadablePage()) + u" of "_s + pagesText(plannedPages()) + u" are out"_s;
}

QString ReaderViewModel::caughtUpToCome() const
{
    // With 20 pages planned and 12 out, this gives "8 pages still to come".
    const qint64 remaining = std::max<qint64>(0, plannedPages() - lastReadablePage());
    return pagesText(remaining) + u" still to come"_s;
}

QString ReaderViewModel::caughtUpLastPosted() const
{
    // The last page out is the one the card stands on; its record has its date.
    const PageMetadata *record = currentRecord();
    if (record && m_page == lastReadablePage() && !record->postedInfo.isEmpty())
        return u"Last page posted "_s + record->postedInfo;
    return {};
}

QString ReaderViewModel::nextChapterTitle() const
{
    if (const auto next = m_catalogue->nextChapterAfter(m_chapterID))
        return u"Next chapter ("_s + next->displayLabel() + u')';
    return {};
}

void ReaderViewModel::setChapterSearchQuery(const QString &query)
{
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    Q_EMIT chapterSearchQueryChanged();
    markChapterListStale();
}

QList<ChapterInfo> ReaderViewModel::filteredSheetChapters() const
{
    // The query is trimmed and lowered once, and each field is lowered before the comparison, so
    // case does not matter. A query of blanks counts as empty and returns the whole catalogue.
    const QString query = trimBlanks(m_searchQuery).toLower();
    const QList<ChapterInfo> &chapters = m_catalogue->chapters();
    if (query.isEmpty())
        return chapters;
    QList<ChapterInfo> found;
    for (const ChapterInfo &chapter : chapters) {
        if (chapter.title.toLower().contains(query) || chapter.displayLabel().toLower().contains(query) ||
            chapter.canonicalID().toLower().contains(query) ||
            (chapter.summary && chapter.summary->toLower().contains(query)))
            found.append(chapter);
    }
    return found;
}

void ReaderViewModel::markChapterListStale()
{
    // Only the open sheet needs its rows now; a page turn must not build a list of every chapter.
    m_chapterListStale = true;
    if (m_sheet == Sheet::Chapters)
        refreshChapterList();
}

// Rebuilds on demand, so a reader of the property gets current rows even while the sheet is
// closed. The model object stays the same; only its rows change.
ChapterSheetModel *ReaderViewModel::quickJumpEntries()
{
    if (m_chapterListStale)
        refreshChapterList();
    return &m_quickJump;
}

ChapterSheetModel *ReaderViewModel::sheetChapters()
{
    if (m_chapterListStale)
        refreshChapterList();
    return &m_sheetChapters;
}

void ReaderViewModel::refreshChapterList()
{
    // The getters can be called before attach() has supplied a catalogue. The stale flag stays set
    // in that case, so a later call builds the rows.
    if (!m_catalogue)
        return;
    // Cleared before any row changes are announced: a getter called in answer to one of those
    // signals would otherwise start another rebuild from inside this one.
    m_chapterListStale = false;
    QList<ChapterSheetRow> jumps;
    // Quick jumps are offered only while no search is typed; otherwise the empty list clears them.
    if (trimBlanks(m_searchQuery).isEmpty()) {
        jumps.append({u"First Chapter (1. Quiet Mornings)"_s, u"1"_s, 1});
        jumps.append({u"Chapter Start (Page 1)"_s, m_chapterID, 1});
        if (const auto next = m_catalogue->nextChapterAfter(m_chapterID))
            jumps.append({u"Next Chapter ("_s + next->displayLabel() + u')', next->canonicalID(), 1});
        if (const auto latest = m_catalogue->latestChapter()) {
            jumps.append({u"Latest Page ("_s + latest->displayLabel() + u", p."_s +
                              QString::number(latest->availablePages()) + u')',
                          latest->canonicalID(), latest->availablePages()});
        }
    }
    m_quickJump.setSheetRows(jumps);

    QList<ChapterSheetRow> rows;
    // Chapters are compared by canonical ID, so a position given as "12dot5" still marks the row
    // of "12.5" as current.
    const QString current = ChapterInfo::normalizeID(m_chapterID);
    for (const ChapterInfo &chapter : filteredSheetChapters()) {
        rows.append({chapter.displayLabel(), chapter.canonicalID(), 1, chapter.canonicalID() == current,
                     isRead(chapter), chapter.availablePages()});
    }
    // Compared before the rows are replaced, since afterwards both sizes would be equal. The
    // signal concerns the number of chapters; changed marks reach the view through the model.
    const bool countChanged = rows.size() != m_sheetChapters.rows().size();
    m_sheetChapters.setSheetRows(rows);
    if (countChanged)
        Q_EMIT chapterListChanged();
}

QString ReaderViewModel::allChaptersTitle() const
{
    // While the list is stale the matches are only counted, so asking for the title does not work
    // out every chapter's read state.
    const qsizetype count =
        m_chapterListStale ? filteredSheetChapters().size() : m_sheetChapters.rows().size();
    return u"All Chapters ("_s + QString::number(count) + u')';
}

void ReaderViewModel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    // The timer runs only while the screen is active. A chapter change in the meantime reaches it
    // through updateActiveChapter() in showPage().
    if (active)
        m_timer->startReading(chapterID());
    else
        m_timer->pauseReading();
    Q_EMIT activeChanged();
}

// Tries the steps in order: leave the card for the next chapter, turn one page, ask the site for a
// page not yet known, or enter the next chapter. With 12 of 20 pages out, "next" on page 11 shows
// 12, on 12 raises the card, and on the card opens the next chapter.
void ReaderViewModel::navigateNext()
{
    if (m_caughtUp) {
        openNextChapter();
        return;
    }
    if (m_page < lastReadablePage()) {
        setPosition(m_chapterID, m_page + 1);
        return;
    }
    // The last page out of a chapter still being published: the site may have published the next page
    // since the catalogue was made. Ask it; the card says what is known meanwhile.
    if (stillBeingPublished()) {
        // The card goes up first, because raising it clears the status text that the probe then
        // sets. Raising the generation makes the answer of any earlier probe count for nothing.
        setCaughtUp(true);
        probeNextPage(++m_probeGeneration, true);
        return;
    }
    if (const auto next = m_catalogue->nextChapterAfter(m_chapterID))
        setPosition(next->canonicalID(), 1);
}

void ReaderViewModel::navigatePrevious()
{
    // The card stands over the last page out, so going back from it reveals that page instead of
    // turning to the one before.
    if (m_caughtUp) {
        setCaughtUp(false);
        return;
    }
    if (m_page >= 2) {
        setPosition(m_chapterID, m_page - 1);
        return;
    }
    // Going back from page 1 lands on the last available page of the previous chapter; with no
    // previous chapter nothing happens.
    if (const auto previous = m_catalogue->prevChapterBefore(m_chapterID))
        setPosition(previous->canonicalID(), previous->availablePages());
}

void ReaderViewModel::goToFirstPage()
{
    setPosition(m_chapterID, 1);
}

void ReaderViewModel::goToLastPage()
{
    setPosition(m_chapterID, lastReadablePage());
}

void ReaderViewModel::openChapter(const QString &chapter, qint64 page)
{
    setPosition(chapter, page);
}

void ReaderViewModel::openNextChapter()
{
    if (const auto next = m_catalogue->nextChapterAfter(m_chapterID))
        setPosition(next->canonicalID(), 1);
}

void ReaderViewModel::checkForNewPages()
{
    // Allows one check at a time and only from the card, so repeated presses do not send more
    // requests.
    if (!m_caughtUp || m_checking)
        return;
    probeNextPage(++m_probeGeneration, true);
}

// Asks the site for the page after the last known one. The target is worked out before the wait,
// and the answer is used only if this object still exists and the generation is still the current
// one.
QCoro::Task<> ReaderViewModel::probeNextPage(quint64 generation, bool moveWhenServed)
{
    if (!m_client)
        co_return;
    QPointer<ReaderViewModel> self(this);
    const PageKey target(chapterID(), lastReadablePage() + 1);
    m_checking = true;
    m_caughtUpStatus = u"Checking for new pages…"_s;
    Q_EMIT caughtUpChanged();
    // Shares the token of the page on screen, so turning to another page cancels the probe along
    // with that page's own loading.
    std::shared_ptr<CancelToken> cancel = m_cancel;
    auto fetching = m_client->fetchPageMetadata(target, false, cancel);
    auto found = co_await fetching;
    // The pointer has to be tested first: after the wait this object may be gone, and reading
    // m_probeGeneration would then touch freed memory.
    if (!self || generation != m_probeGeneration)
        co_return;
    m_checking = false;
    if (found.ok()) {
        // The catalogue hears of the page before the move, so that counts read during the move can
        // already include it. The move itself takes the card down through setPosition().
        m_catalogue->notePageServed(target.chapter, target.page);
        if (moveWhenServed)
            setPosition(target.chapter, target.page);
        co_return;
    }
    // "Not found" is the ordinary answer here, meaning the page is not out yet, so it gets a plain
    // message instead of an error text.
    switch (found.error().cause()) {
    case SiteError::Cause::offline:
        m_caughtUpStatus = u"You're offline — connect to check for new pages."_s;
        break;
    case SiteError::Cause::notFound:
        m_caughtUpStatus = u"No new pages yet."_s;
        break;
    default:
        m_caughtUpStatus =
            u"The site could not be asked: "_s +
            failureDetailFor(SiteError::causeName(found.error().cause()), found.error().httpStatus);
        break;
    }
    Q_EMIT caughtUpChanged();
}

void ReaderViewModel::toggleRead()
{
    m_tracker->markChapter(currentChapter(), !chapterRead());
    Q_EMIT derivedChanged();
    markChapterListStale();
}

void ReaderViewModel::setLoadingMeta(bool loading)
{
    if (loading == m_loadingMeta)
        return;
    m_loadingMeta = loading;
    Q_EMIT isLoadingMetaChanged();
}

// Begins the work for a new page. The old load is cancelled and the prefetcher reset before
// showPage() starts, because the new load will report its record to that same prefetcher. The
// raised generation also turns away an old answer that slips past the cancellation.
void ReaderViewModel::startShowing()
{
    if (m_cancel)
        m_cancel->cancel();
    m_cancel = CancelToken::make();
    setFailure({}, 0);
    m_prefetcher->pageChanged(currentKey(), retina());
    showPage(++m_generation, m_cancel);
}

// Runs at once up to its first wait, so the loading flag and the visit are already set when
// startShowing() returns. The key and chapter are taken at the start, while they still describe
// this page.
QCoro::Task<> ReaderViewModel::showPage(quint64 generation, std::shared_ptr<CancelToken> cancel)
{
    const PageKey key = currentKey();
    const ChapterInfo chapter = currentChapter();
    QPointer<ReaderViewModel> self(this);
    setLoadingMeta(m_client != nullptr);
    // Every page shown counts as visited. The visit only changes memory (the save queue writes the
    // files later, off this thread), so it runs at once.
    m_tracker->recordPageVisit(key, chapter.cleanTitle());
    m_timer->updateActiveChapter(key.chapter);

    // Without a client there is no record to wait for, so the page counts as finished immediately.
    if (!m_client) {
        Q_EMIT pageShowFinished();
        co_return;
    }
    auto loading = loadRecord(generation, std::move(cancel));
    const bool current = co_await loading;
    // loadRecord() gives false when a newer run has taken over or this object is gone; the
    // outdated run then stays silent, so the signal refers to the page on screen.
    if (self && current)
        Q_EMIT pageShowFinished();
}

QCoro::Task<bool> ReaderViewModel::loadRecord(quint64 generation, std::shared_ptr<CancelToken> cancel)
{
    const PageKey key = currentKey();
    QPointer<ReaderViewModel> self(this);
    setLoadingMeta(true);
    // Named tasks throughout: g++ 12 destroys a temporary copy of the token twice inside a co_await.
    auto fetching = m_client->fetchPageMetadata(key, false, cancel);
    auto loaded = co_await fetching;
    // A newer run owns the screen now: its page's record must not be replaced by this late one.
    if (!self || generation != m_generation)
        co_return false;
    setLoadingMeta(false);
    // On failure the old record is kept: currentRecord() ignores it if it is another page's, while
    // its strip and page count still serve the same chapter.
    if (loaded.ok()) {
        m_meta = std::move(loaded).value();
        m_catalogue->notePageServed(key.chapter, key.page);
        refreshRecordViews();
    }
    // Reported after a failure too, because the prefetcher waits for the record to settle, not to
    // succeed. It comes after m_meta is replaced, so the total is the new record's if there is
    // one.
    m_prefetcher->recordSettled(totalPages());
    co_return true;
}

// Calls loadRecord() directly, since showPage() would count another visit. The token is reused
// because the page has not changed, and the picture is requested again whether or not the record
// was missing.
void ReaderViewModel::retryPage()
{
    setFailure({}, 0);
    // The record is fetched again only when it is missing; the visit was counted when the page came.
    if (!currentRecord() && m_client && !m_loadingMeta)
        loadRecord(++m_generation, m_cancel);
    Q_EMIT imageRetryRequested();
}

void ReaderViewModel::networkReturned()
{
    // Only an offline failure is retried by itself; a missing or oversized page would fail the
    // same way with the connection back.
    if (m_failureCause == u"offline")
        retryPage();
}

void ReaderViewModel::pageImageSettled(const QString &taskKey, const QString &failureCause, int httpStatus)
{
    // A late report for a page already left, or for the other resolution, has a different key;
    // accepting it would show its failure on the present page.
    if (taskKey != imageTaskKey())
        return;
    // A picture that loaded comes with an empty cause, which clears an earlier failure.
    setFailure(failureCause, httpStatus);
    m_prefetcher->imageSettled(taskKey);
}

QStringList ReaderViewModel::screenshotScenes() const
{
    return {u"page"_s,     u"menu"_s,   u"chapters"_s,     u"transcript"_s, u"commentary"_s,
            u"comments"_s, u"teaser"_s, u"image-failed"_s, u"caught-up"_s};
}

void ReaderViewModel::prepareScene(const QString &name)
{
    // Normally set by begin(); otherwise the position at the first scene is kept, so later scenes
    // return to the same page however far an earlier one moved.
    if (!m_sceneBase)
        m_sceneBase = currentKey();
    closeSheets();
    setShowChrome(true);
    setChapterSearchQuery({});
    if (name == u"image-failed") {
        // A page past the chapter's end: the site has no such page.
        setPosition(m_sceneBase->chapter, m_sceneBase->page);
        setPosition(m_sceneBase->chapter, totalPages() + 1);
        return;
    }
    if (name == u"caught-up") {
        // The newest chapter is the one still being published, if any is.
        const auto latest = m_catalogue->latestChapter();
        if (latest && latest->published && *latest->published < latest->pages) {
            setPosition(latest->canonicalID(), *latest->published);
            // Has to follow setPosition(), which takes the card down. If no chapter is still being
            // published, the code goes on below and shows the base page without a card.
            setCaughtUp(true);
            m_caughtUpStatus.clear();
            Q_EMIT caughtUpChanged();
            return;
        }
    }
    setPosition(m_sceneBase->chapter, m_sceneBase->page);
    // "page" and any unknown name match none of these branches and leave the plain page on screen.
    if (name == u"menu")
        setMenuOpen(true);
    else if (name == u"chapters")
        setSheet(Sheet::Chapters);
    else if (name == u"transcript")
        setSheet(Sheet::Transcript);
    else if (name == u"commentary")
        setSheet(Sheet::Commentary);
    else if (name == u"comments")
        setSheet(Sheet::Comments);
    else if (name == u"teaser")
        setSheet(Sheet::Teaser);
}
