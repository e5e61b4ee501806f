/*
 * Reads up to two pages ahead once both the record and the picture of the current page have
 * settled, so the page on screen comes first. pageChanged resets the state, the two settled calls
 * may come in either order, and the later one starts the run. Each run carries a generation number
 * and a cancel token; stop changes the first and cancels the second, so an outdated run ends at
 * its next check.
 */
#include "PagePrefetcher.h"

#include "catalogue/ChapterRepository.h"
#include "site/CancelToken.h"
#include "site/VOSClient.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

PagePrefetcher::PagePrefetcher(ChapterRepository &catalogue, QObject *parent)
    : QObject(parent)
    , m_catalogue(catalogue)
{}

PagePrefetcher::~PagePrefetcher()
{
    stop();
}

QString PagePrefetcher::taskKey(const PageKey &key, bool retina)
{
    return key.id() + u'-' + (retina ? u"true"_s : u"false"_s);
}

void PagePrefetcher::pageChanged(const PageKey &key, bool retina)
{
    stop();
    m_key = key;
    m_retina = retina;
    m_total = 0;
    m_recordSettled = false;
    m_imageSettled = false;
    m_started = false;
}

void PagePrefetcher::recordSettled(qint64 total)
{
    m_total = total;
    m_recordSettled = true;
    maybeStart();
}

void PagePrefetcher::imageSettled(const QString &taskKey)
{
    // A late report for a page already left carries another key and must not count for the current
    // one.
    if (taskKey != PagePrefetcher::taskKey(m_key, m_retina))
        return;
    m_imageSettled = true;
    maybeStart();
}

void PagePrefetcher::stop()
{
    ++m_generation;
    if (m_cancel)
        m_cancel->cancel();
    m_cancel.reset();
}

std::optional<PageKey> PagePrefetcher::pageAfter(const PageKey &key, qint64 total) const
{
    // Page 39 of 40 leads to page 40; page 40 leads to page 1 of the next chapter, or to nothing
    // after the last chapter.
    if (key.page < total)
        return PageKey(key.chapter, key.page + 1);
    if (const auto next = m_catalogue.nextChapterAfter(key.chapter))
        return PageKey(next->canonicalID(), 1);
    return std::nullopt;
}

void PagePrefetcher::maybeStart()
{
    if (!m_recordSettled || !m_imageSettled || m_started || !m_client)
        return;
    m_started = true;
    m_cancel = CancelToken::make();
    run(++m_generation, m_cancel);
}

QCoro::Task<> PagePrefetcher::run(quint64 generation, std::shared_ptr<CancelToken> cancel)
{
    QPointer<PagePrefetcher> self(this);
    // Has to be asked after every co_await before members are touched: the object may be gone by
    // then, so self is tested before its generation is read.
    const auto current = [&self, generation, cancel] {
        return self && self->m_generation == generation && !cancel->isCancelled();
    };
    const bool retina = m_retina;
    PageKey key = m_key;
    qint64 total = m_total;
    for (int ahead = 0; ahead < 2; ++ahead) {
        const std::optional<PageKey> next = pageAfter(key, total);
        if (!next)
            break;
        // Named tasks throughout: g++ 12 destroys a temporary copy of the token twice inside a co_await.
        auto recordFetch = m_client->fetchPageMetadata(*next, false, cancel);
        auto record = co_await recordFetch;
        if (!current())
            co_return;
        // A page the site does not serve (not out yet, or gone) has no picture to read ahead either.
        if (!record.ok())
            break;
        m_catalogue.notePageServed(next->chapter, next->page);
        // The next round starts from this page, which may lie in another chapter, so it needs that
        // chapter's page count.
        total = record->totalPagesInChapter;
        auto panelFetch = m_client->fetchPanelData(*next, retina, cancel);
        auto panel = co_await panelFetch;
        if (!current())
            co_return;
        // Only the very next page is held decoded: it is the one a turn shows next.
        if (ahead == 0 && panel.ok() && !m_decoded.contains(taskKey(*next, retina))) {
            // Decoding runs on a pool thread; the bytes are moved into the task, so it does not
            // depend on this object.
            QFuture<QImage> decoding = QtConcurrent::run(
                [bytes = std::move(panel).value().data] { return QImage::fromData(bytes); });
            const QImage decoded = co_await decoding;
            if (!current())
                co_return;
            m_decoded.insert(taskKey(*next, retina), decoded);
        }
        key = *next;
    }
    // Also reached when the loop breaks early, but not by a run that was stopped or replaced.
    Q_EMIT finished();
}
