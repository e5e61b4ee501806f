#include "ReaderViewModel.h"

#include "CoreAccess.h"
#include "catalogue/ChapterRepository.h"
#include "core/InkvaleCore.h"
#include "site/CancelToken.h"
#include "site/VOSClient.h"
#include "tracker/ReaderTracker.h"
#include "tracker/ReadingTimerManager.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

/// Spaces and tabs only: a line break typed into the search stays part of it.
QString trimBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString taskKeyFor(const PageKey &key, bool retina)
{
    return key.id() + u'-' + (retina ? u"true"_s : u"false"_s);
}

QString kindName(TranscriptSegment::Kind kind)
{
    switch (kind) {
    case TranscriptSegment::Kind::action:
        return u"action"_s;
    case TranscriptSegment::Kind::caption:
        return u"caption"_s;
    case TranscriptSegment::Kind::dialogue:
        return u"dialogue"_s;
    case TranscriptSegment::Kind::text:
        break;
    }
    return u"text"_s;
}

} // namespace

namespace {

/// Page pictures are buffers of several megabytes, made and dropped at every turn. glibc raises its
/// threshold for mapping large blocks after the first such block is freed, and from then on keeps them
/// in the heap, where turned pages leave fragments that are never returned: resident memory creeps up
/// page after page. A fixed threshold keeps every picture in a mapping of its own, returned when freed.
void keepPicturesInTheirOwnMappings()
{
#ifdef __GLIBC__
    static const bool done = [] { return mallopt(M_MMAP_THRESHOLD, 1024 * 1024) == 1; }();
    Q_UNUSED(done);
#endif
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

void ReaderViewModel::classBegin()
{
    if (m_tracker)
        return;
    InkvaleCore &core = CoreAccess::of(this);
    attach({&core.client(), &core.catalogue(), &core.tracker(), &core.timer()});
}

void ReaderViewModel::attach(const Collaborators &collaborators)
{
    m_client = collaborators.client;
    m_catalogue = collaborators.catalogue;
    m_tracker = collaborators.tracker;
    m_timer = collaborators.timer;
    connect(m_tracker, &ReaderTracker::changed, this, [this](TrackerChanges what) {
        if (what.testFlag(TrackerChange::scalars))
            Q_EMIT retinaChanged();
        // What was read decides the header's read mark and the chapter list's marks.
        if (what.testFlag(TrackerChange::uniquePagesRead)) {
            Q_EMIT derivedChanged();
            Q_EMIT sheetChanged();
        }
    });
    connect(m_catalogue, &ChapterRepository::chaptersChanged, this, [this] {
        Q_EMIT derivedChanged();
        Q_EMIT sheetChanged();
    });
    connect(this, &ReaderViewModel::positionChanged, this, &ReaderViewModel::derivedChanged);
    connect(this, &ReaderViewModel::positionChanged, this, &ReaderViewModel::sheetChanged);
    connect(this, &ReaderViewModel::metaChanged, this, &ReaderViewModel::derivedChanged);
}

ReaderViewModel::~ReaderViewModel()
{
    if (m_cancel)
        m_cancel->cancel();
    if (m_prefetchCancel)
        m_prefetchCancel->cancel();
    if (m_active)
        m_timer->pauseReading();
}

void ReaderViewModel::begin(const QString &chapter, qint64 page)
{
    if (m_begun)
        return;
    m_begun = true;
    m_chapterID = chapter;
    m_page = page;
    startShowing();
    Q_EMIT positionChanged();
}

void ReaderViewModel::setPosition(const QString &chapter, qint64 page)
{
    const QString before = currentKey().id();
    if (chapter == m_chapterID && page == m_page)
        return;
    m_chapterID = chapter;
    m_page = page;
    // The work is bound to the normalised key: "12dot5" and "12.5" are the same page. It starts before
    // the change is announced, because the page view may report the new picture as shown right away.
    if (m_begun && currentKey().id() != before)
        startShowing();
    Q_EMIT positionChanged();
}

void ReaderViewModel::setCurrentPage(qint64 page)
{
    setPosition(m_chapterID, page);
}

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

double ReaderViewModel::progress() const
{
    return static_cast<double>(m_page) / static_cast<double>(std::max<qint64>(1, totalPages()));
}

bool ReaderViewModel::isRead(const ChapterInfo &chapter) const
{
    const ReaderTracker::Progress progress = m_tracker->chapterProgress(chapter);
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
    m_tracker->setHttpIsRetina(retina);
    // What was read ahead is in the other resolution; read ahead again once the page is shown anew.
    if (m_prefetchCancel)
        m_prefetchCancel->cancel();
    m_imageSettled = false;
    m_prefetchStarted = false;
    Q_EMIT retinaChanged();
}

QVariantList ReaderViewModel::menuEntries() const
{
    QVariantList entries;
    if (!m_meta)
        return entries;
    const auto entry = [](const QString &action, const QString &title, const QString &symbol) {
        return QVariantMap{{u"action"_s, action}, {u"title"_s, title}, {u"symbol"_s, symbol}};
    };
    if (!m_meta->transcript.isEmpty())
        entries.append(entry(u"transcript"_s, u"Transcript"_s, u"doc.text"_s));
    if (!m_meta->commentary.isEmpty())
        entries.append(entry(u"commentary"_s, u"Author Commentary"_s, u"quote.bubble"_s));
    if (!m_meta->comments.isEmpty())
        entries.append(entry(u"comments"_s, u"Comments ("_s + QString::number(m_meta->comments.size()) + u')',
                             u"bubble.left.and.bubble.right"_s));
    if (m_meta->teaserPreviewURL || m_meta->teaserQuote)
        entries.append(entry(u"teaser"_s, u"Teaser"_s, u"sparkles"_s));
    return entries;
}

QVariantList ReaderViewModel::transcript() const
{
    QVariantList rows;
    if (!m_meta)
        return rows;
    for (const TranscriptSegment &segment : m_meta->transcript) {
        rows.append(QVariantMap{{u"kind"_s, kindName(segment.kind)},
                                {u"characterClass"_s, segment.characterClass},
                                {u"speaker"_s, segment.speaker},
                                {u"text"_s, segment.text}});
    }
    return rows;
}

QVariantList ReaderViewModel::commentary() const
{
    QVariantList rows;
    if (!m_meta)
        return rows;
    for (const CommentaryParagraph &paragraph : m_meta->commentary) {
        rows.append(QVariantMap{{u"hasAuthor"_s, paragraph.author.has_value()},
                                {u"author"_s, paragraph.author.value_or(QString())},
                                {u"text"_s, paragraph.text}});
    }
    return rows;
}

QString ReaderViewModel::commentsHeading() const
{
    return m_meta ? m_meta->commentsHeading : u"Reader comments"_s;
}

QVariantList ReaderViewModel::comments() const
{
    QVariantList rows;
    if (!m_meta)
        return rows;
    for (const ReaderComment &comment : m_meta->comments) {
        rows.append(QVariantMap{{u"author"_s, comment.author},
                                {u"date"_s, comment.date},
                                {u"body"_s, comment.body},
                                {u"isVOK"_s, comment.isVOK},
                                {u"isReply"_s, comment.isReply}});
    }
    return rows;
}

QVariantList ReaderViewModel::scrubber() const
{
    QVariantList rows;
    if (!m_meta)
        return rows;
    for (const ScrubberItem &item : m_meta->scrubber) {
        rows.append(QVariantMap{{u"page"_s, item.page},
                                {u"thumbUrl"_s, item.thumbUrl},
                                {u"accentHex"_s, item.accentHex.value_or(QString())}});
    }
    return rows;
}

QString ReaderViewModel::teaserPreviewURL() const
{
    return m_meta ? m_meta->teaserPreviewURL.value_or(QString()) : QString();
}

QString ReaderViewModel::teaserQuoteAuthor() const
{
    return hasTeaserQuote() ? m_meta->teaserQuote->author : QString();
}

QString ReaderViewModel::teaserQuoteText() const
{
    return hasTeaserQuote() ? m_meta->teaserQuote->text : QString();
}

void ReaderViewModel::setChapterSearchQuery(const QString &query)
{
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    Q_EMIT chapterSearchQueryChanged();
    Q_EMIT sheetChanged();
}

QList<ChapterInfo> ReaderViewModel::filteredSheetChapters() const
{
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

QVariantList ReaderViewModel::quickJumpEntries() const
{
    QVariantList entries;
    if (!trimBlanks(m_searchQuery).isEmpty())
        return entries;
    const auto entry = [](const QString &title, const QString &chapter, qint64 page) {
        return QVariantMap{{u"title"_s, title}, {u"chapter"_s, chapter}, {u"page"_s, page}};
    };
    entries.append(entry(u"First Chapter (1. Quiet Mornings)"_s, u"1"_s, 1));
    entries.append(entry(u"Chapter Start (Page 1)"_s, m_chapterID, 1));
    if (const auto next = m_catalogue->nextChapterAfter(m_chapterID))
        entries.append(entry(u"Next Chapter ("_s + next->displayLabel() + u')', next->canonicalID(), 1));
    if (const auto latest = m_catalogue->latestChapter()) {
        entries.append(entry(u"Latest Page ("_s + latest->displayLabel() + u", p."_s +
                                 QString::number(latest->availablePages()) + u')',
                             latest->canonicalID(), latest->availablePages()));
    }
    return entries;
}

QVariantList ReaderViewModel::sheetChapters() const
{
    QVariantList rows;
    const QString current = ChapterInfo::normalizeID(m_chapterID);
    for (const ChapterInfo &chapter : filteredSheetChapters()) {
        rows.append(QVariantMap{{u"id"_s, chapter.canonicalID()},
                                {u"label"_s, chapter.displayLabel()},
                                {u"current"_s, chapter.canonicalID() == current},
                                {u"read"_s, isRead(chapter)},
                                {u"pages"_s, chapter.availablePages()}});
    }
    return rows;
}

QString ReaderViewModel::allChaptersTitle() const
{
    return u"All Chapters ("_s + QString::number(filteredSheetChapters().size()) + u')';
}

void ReaderViewModel::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        m_timer->startReading(chapterID());
    else
        m_timer->pauseReading();
    Q_EMIT activeChanged();
}

std::optional<PageKey> ReaderViewModel::pageAfter(const PageKey &key, qint64 total) const
{
    if (key.page < total)
        return PageKey(key.chapter, key.page + 1);
    if (const auto next = m_catalogue->nextChapterAfter(key.chapter))
        return PageKey(next->canonicalID(), 1);
    return std::nullopt;
}

void ReaderViewModel::navigateNext()
{
    if (m_page < totalPages()) {
        setPosition(m_chapterID, m_page + 1);
        return;
    }
    if (const auto next = m_catalogue->nextChapterAfter(m_chapterID))
        setPosition(next->canonicalID(), 1);
}

void ReaderViewModel::navigatePrevious()
{
    if (m_page >= 2) {
        setPosition(m_chapterID, m_page - 1);
        return;
    }
    if (const auto previous = m_catalogue->prevChapterBefore(m_chapterID))
        setPosition(previous->canonicalID(), previous->availablePages());
}

void ReaderViewModel::goToFirstPage()
{
    setPosition(m_chapterID, 1);
}

void ReaderViewModel::goToLastPage()
{
    setPosition(m_chapterID, std::max<qint64>(1, totalPages()));
}

void ReaderViewModel::openChapter(const QString &chapter, qint64 page)
{
    setPosition(chapter, page);
}

void ReaderViewModel::toggleRead()
{
    m_tracker->markChapter(currentChapter(), !chapterRead());
    Q_EMIT derivedChanged();
    Q_EMIT sheetChanged();
}

QString ReaderViewModel::currentTaskKey() const
{
    return taskKeyFor(currentKey(), retina());
}

void ReaderViewModel::setLoadingMeta(bool loading)
{
    if (loading == m_loadingMeta)
        return;
    m_loadingMeta = loading;
    Q_EMIT isLoadingMetaChanged();
}

void ReaderViewModel::startShowing()
{
    if (m_cancel)
        m_cancel->cancel();
    if (m_prefetchCancel)
        m_prefetchCancel->cancel();
    m_cancel = CancelToken::make();
    m_metaSettled = false;
    m_imageSettled = false;
    m_prefetchStarted = false;
    showPage(++m_generation, m_cancel);
}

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

    if (!m_client) {
        m_metaSettled = true;
        Q_EMIT pageShowFinished();
        co_return;
    }
    // Named tasks throughout: g++ 12 destroys a temporary copy of the token twice inside a co_await.
    auto fetching = m_client->fetchPageMetadata(key, false, cancel);
    auto loaded = co_await fetching;
    // A newer run owns the screen now: its page's record must not be replaced by this late one.
    if (!self || generation != m_generation)
        co_return;
    setLoadingMeta(false);
    if (loaded.ok()) {
        m_meta = std::move(loaded).value();
        Q_EMIT metaChanged();
    }
    m_metaSettled = true;
    Q_EMIT pageShowFinished();
    maybePrefetch();
}

void ReaderViewModel::pageImageSettled(const QString &taskKey)
{
    if (taskKey != currentTaskKey())
        return;
    m_imageSettled = true;
    maybePrefetch();
}

void ReaderViewModel::maybePrefetch()
{
    if (!m_metaSettled || !m_imageSettled || m_prefetchStarted || !m_client)
        return;
    m_prefetchStarted = true;
    m_prefetchCancel = CancelToken::make();
    prefetch(m_generation, m_prefetchCancel);
}

QCoro::Task<> ReaderViewModel::prefetch(quint64 generation, std::shared_ptr<CancelToken> cancel)
{
    QPointer<ReaderViewModel> self(this);
    const auto current = [&self, generation, cancel] {
        return self && self->m_generation == generation && !cancel->isCancelled();
    };
    const bool retina = this->retina();
    PageKey key = currentKey();
    qint64 total = totalPages();
    for (int ahead = 0; ahead < 2; ++ahead) {
        const std::optional<PageKey> next = pageAfter(key, total);
        if (!next)
            break;
        auto recordFetch = m_client->fetchPageMetadata(*next, false, cancel);
        auto record = co_await recordFetch;
        if (!current())
            co_return;
        if (record.ok()) {
            total = record->totalPagesInChapter;
        } else {
            const auto chapter = m_catalogue->chapterFor(next->chapter);
            total = chapter ? chapter->availablePages() : 10;
        }
        auto panelFetch = m_client->fetchPanelData(*next, retina, cancel);
        auto panel = co_await panelFetch;
        if (!current())
            co_return;
        // Only the very next page is held decoded: it is the one a turn shows next.
        if (ahead == 0 && panel.ok() && !m_decoded.contains(taskKeyFor(*next, retina))) {
            QFuture<QImage> decoding = QtConcurrent::run(
                [bytes = std::move(panel).value().data] { return QImage::fromData(bytes); });
            const QImage decoded = co_await decoding;
            if (!current())
                co_return;
            m_decoded.insert(taskKeyFor(*next, retina), decoded);
        }
        key = *next;
    }
    Q_EMIT prefetchFinished();
}
