/*
 * Keeps four snapshots for the home screen: the reading position, the furthest page read, the
 * newest chapter and the archive's totals. attach() fills them once and connects the tracker, the
 * catalogue and the spoiler guard; their signals then lead to refresh methods that compute a
 * snapshot anew, compare it with the stored one and announce it only if it differs. The furthest
 * page depends on the banner, so the banner is brought up to date first wherever both may change.
 * Captions are built from the snapshots, and the actions end in openReader or in a reveal by the
 * guard.
 */
#include "HomeViewModel.h"

#include "CoreAccess.h"
#include "catalogue/ChapterRepository.h"
#include "core/InkvaleCore.h"
#include "tracker/ReaderTracker.h"
#include "tracker/SpoilerGuard.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

HomeViewModel::HomeViewModel(QObject *parent)
    : QObject(parent)
{}

HomeViewModel::HomeViewModel(ReaderTracker &tracker, const ChapterRepository &catalogue,
                             SpoilerGuard *spoilers, QObject *parent)
    : QObject(parent)
{
    attach(tracker, catalogue, spoilers);
}

void HomeViewModel::classBegin()
{
    // A model already given its services keeps them. attach() makes its connections anew on each
    // call, so a second run would double the work per signal.
    if (m_tracker)
        return;
    InkvaleCore &core = CoreAccess::of(this);
    attach(core.tracker(), core.catalogue(), &core.spoilers());
}

void HomeViewModel::attach(ReaderTracker &tracker, const ChapterRepository &catalogue, SpoilerGuard *spoilers)
{
    m_tracker = &tracker;
    m_catalogue = &catalogue;
    m_spoilers = spoilers;
    if (m_spoilers)
        connect(m_spoilers, &SpoilerGuard::changed, this, &HomeViewModel::refreshNewest);
    // Computed without signals, as the starting values. The banner comes before the furthest page,
    // which reads m_banner.
    m_banner = computeBanner();
    m_furthest = computeFurthest();
    m_newest = computeNewest();
    m_archive = computeArchive();
    connect(m_tracker, &ReaderTracker::changed, this, [this](TrackerChanges what) {
        // The reading timer changes a scalar every second; the values are compared before anything
        // is announced, so the screen redraws only when what it shows moved.
        if (what.testFlag(TrackerChange::scalars))
            refreshBanner();
        // A scalar change alone can move the banner's position, and with it whether the furthest
        // page is worth showing, even when no new page was read.
        if (what.testAnyFlags(TrackerChange::scalars | TrackerChange::uniquePagesRead))
            refreshFurthest();
        // Counting the archive asks the tracker about each chapter, so it is left out of the
        // scalar changes that come every second.
        if (what.testFlag(TrackerChange::uniquePagesRead))
            refreshArchive();
    });
    connect(m_catalogue, &ChapterRepository::chaptersChanged, this, [this] {
        refreshBanner();
        refreshFurthest();
        refreshNewest();
        refreshArchive();
    });
}

HomeViewModel::Banner HomeViewModel::computeBanner() const
{
    Banner banner;
    // The override decides only which form is drawn; the position below still comes from the
    // tracker. Any other value, such as an empty one, leaves the form to the tracker too.
    if (m_overrideBanner == "returning"_L1)
        banner.returning = true;
    else if (m_overrideBanner == "firstTime"_L1)
        banner.returning = false;
    else
        banner.returning = m_tracker->vosReturningVisitor();
    const PageKey position = m_tracker->lastViewedKey();
    banner.chapter = position.chapter;
    banner.page = position.page;
    if (const std::optional<ChapterInfo> chapter = m_catalogue->chapterFor(position.chapter)) {
        banner.title = chapter->cleanTitle();
        banner.total = chapter->availablePages();
        banner.iconUrl = chapter->resolvedIconURL().value_or(QUrl());
    } else {
        // A chapter newer than the catalogue the app shipped with: still a sensible bar.
        banner.title = u"Chapter "_s + position.chapter;
        // At least 10, so the division below has a proper divisor: page 3 shows 3 of 10 and a
        // progress of 0.3, page 14 shows 14 of 14 and 1.0.
        banner.total = std::max<qint64>(position.page, 10);
    }
    // A position past the chapter's available pages still gives a full bar and no more.
    banner.progress = std::clamp(double(banner.page) / double(banner.total), 0.0, 1.0);
    return banner;
}

// Reads m_banner, which must be current. The page is filled in even when it equals the banner's;
// shown then stays false, so the caption is empty and openFurthest() does nothing.
HomeViewModel::Furthest HomeViewModel::computeFurthest() const
{
    Furthest furthest;
    const std::optional<PageKey> page =
        ReadingStatistics::furthestPageRead(m_catalogue->chapters(), m_tracker->uniquePagesRead());
    if (!page)
        return furthest;
    furthest.chapter = page->chapter;
    furthest.page = page->page;
    // The banner's chapter is normalised as the furthest page's is, so "12dot5" and "12.5" are one.
    furthest.shown = m_banner.returning && (page->chapter != m_banner.chapter || page->page != m_banner.page);
    return furthest;
}

HomeViewModel::Newest HomeViewModel::computeNewest() const
{
    Newest newest;
    const std::optional<ChapterInfo> latest = m_catalogue->latestChapter();
    if (!latest)
        return newest;
    newest.present = true;
    newest.id = latest->canonicalID();
    newest.label = latest->displayLabel();
    newest.summary = latest->summary.value_or(QString());
    newest.iconUrl = latest->resolvedIconURL().value_or(QUrl());
    // Covering replaces the label and summary but keeps the id and icon, so the button still names
    // the chapter and the view has to act on hidden for the icon.
    if (m_spoilers && m_spoilers->isChapterHidden(newest.id)) {
        newest.hidden = true;
        newest.label = SpoilerGuard::coveredLabel(*latest);
        newest.summary = SpoilerGuard::notReadYet.toString();
    }
    return newest;
}

HomeViewModel::Archive HomeViewModel::computeArchive() const
{
    Archive archive;
    const QList<ChapterInfo> &chapters = m_catalogue->chapters();
    archive.chapters = int(chapters.size());
    archive.read = m_tracker->uniquePagesReadCount();
    for (const ChapterInfo &chapter : chapters) {
        archive.total += chapter.availablePages();
        if (m_tracker->isChapterCompleted(chapter))
            ++archive.completed;
    }
    return archive;
}

void HomeViewModel::setOverrideBanner(const QString &form)
{
    if (form == m_overrideBanner)
        return;
    m_overrideBanner = form;
    // Before attach() the form is only stored, and the first computeBanner() picks it up. The
    // banner is assigned here without refreshBanner(), which would emit bannerChanged() a second
    // time.
    if (m_tracker) {
        m_banner = computeBanner();
        refreshFurthest();
    }
    // Announced even when the form drawn stays the same: the property itself changed.
    Q_EMIT bannerChanged();
}

void HomeViewModel::refreshBanner()
{
    Banner next = computeBanner();
    if (next == m_banner)
        return;
    // Stored before the signal, so that a slot reading the properties sees the new values; the
    // other refresh methods keep the same order.
    m_banner = std::move(next);
    Q_EMIT bannerChanged();
}

void HomeViewModel::refreshFurthest()
{
    Furthest next = computeFurthest();
    if (next == m_furthest)
        return;
    m_furthest = std::move(next);
    Q_EMIT furthestChanged();
}

void HomeViewModel::refreshNewest()
{
    Newest next = computeNewest();
    if (next == m_newest)
        return;
    m_newest = std::move(next);
    Q_EMIT newestChanged();
}

void HomeViewModel::refreshArchive()
{
    const Archive next = computeArchive();
    if (next == m_archive)
        return;
    m_archive = next;
    Q_EMIT archiveChanged();
}

QString HomeViewModel::bannerPageText() const
{
    return u"Page "_s + QString::number(m_banner.page) + u" of "_s + QString::number(m_banner.total);
}

QString HomeViewModel::resumeCaption() const
{
    return u"Ch. "_s + m_banner.chapter + u" \u2022 p."_s + QString::number(m_banner.page);
}

QString HomeViewModel::furthestCaption() const
{
    if (!m_furthest.shown)
        return {};
    return u"Furthest read: Ch. "_s + m_furthest.chapter + u" \u2022 p."_s + QString::number(m_furthest.page);
}

// Leaves m_newest alone: the uncovered label arrives through the guard's changed signal and
// refreshNewest().
void HomeViewModel::revealNewest()
{
    if (m_spoilers && m_newest.present)
        m_spoilers->revealChapter(m_newest.id);
}

QString HomeViewModel::newestButtonText() const
{
    return m_newest.present ? u"Read Chapter "_s + m_newest.id : QString();
}

double HomeViewModel::archiveFraction() const
{
    // An archive without pages counts as unread, which avoids dividing by zero.
    return m_archive.total < 1 ? 0.0 : double(m_archive.read) / double(m_archive.total);
}

qint64 HomeViewModel::archivePercent() const
{
    // Worked out from the fraction as a double and cut, never rounded: one page of three is 33%.
    return qint64(std::trunc(archiveFraction() * 100.0));
}

// With 12 pages read of 48 the fraction is 0.25 and the text "12 of 48 pages (25%)".
QString HomeViewModel::archiveSummary() const
{
    return QString::number(m_archive.read) + u" of "_s + QString::number(m_archive.total) + u" pages ("_s +
           QString::number(archivePercent()) + u"%)"_s;
}

QString HomeViewModel::completedText() const
{
    return QString::number(m_archive.completed) + u'/' + QString::number(m_archive.chapters) + u" read"_s;
}

void HomeViewModel::resume()
{
    // The tracker's word at this moment, not the banner's: a visit just made elsewhere counts.
    const PageKey position = m_tracker->lastViewedKey();
    Q_EMIT openReader(position.chapter, position.page);
}

// Opens the stored page, the one the caption names, unlike resume(), which asks the tracker
// afresh.
void HomeViewModel::openFurthest()
{
    if (m_furthest.shown)
        Q_EMIT openReader(m_furthest.chapter, m_furthest.page);
}

void HomeViewModel::startFromBeginning()
{
    Q_EMIT openReader(u"1"_s, 1);
}

// Asks the catalogue again instead of using m_newest, and opens page 1 even while the chapter is
// covered; an empty catalogue opens nothing.
void HomeViewModel::readNewest()
{
    const std::optional<ChapterInfo> latest = m_catalogue->latestChapter();
    if (latest)
        Q_EMIT openReader(latest->canonicalID(), 1);
}
