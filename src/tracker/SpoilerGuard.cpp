/*
 * Decides which pages and chapters to hide by comparing their place in the catalogue with that of
 * the furthest page read. That page and its chapter's place are cached, and signals from the
 * tracker and the catalogue refresh them. The isHidden queries combine the comparison with the
 * mode and with the sets of revealed ids, and changed() tells listeners to ask again.
 */
#include "SpoilerGuard.h"

#include "ReaderTracker.h"
#include "catalogue/ChapterRepository.h"
#include "model/ChapterInfo.h"
#include "platform/UserDefaults.h"

using namespace Qt::StringLiterals;

QString SpoilerGuard::coveredLabel(const ChapterInfo &chapter)
{
    const QString id = chapter.canonicalID();
    const QString number =
        chapter.isIntermission() ? QString(u"Intermission "_s + id + u": "_s) : QString(id + u". "_s);
    return number + notReadYet;
}

SpoilerGuard::SpoilerGuard(ReaderTracker &tracker, const ChapterRepository &catalogue, QObject *parent)
    : QObject(parent)
    , m_tracker(tracker)
    , m_catalogue(catalogue)
{
    m_enabled = tracker.defaults().boolean(QString(enabledKey)).value_or(false);
    connect(&tracker, &ReaderTracker::changed, this, &SpoilerGuard::trackerChanged);
    connect(&catalogue, &ChapterRepository::chaptersChanged, this, &SpoilerGuard::catalogueChanged);
    // The signals report only later changes, so the table is first filled here from what the
    // catalogue and tracker already hold.
    catalogueChanged();
}

void SpoilerGuard::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // The tracker's save worker owns writes to the settings file; the mode travels with its next save.
    m_tracker.writeWithNextSave(QString(enabledKey), [enabled](UserDefaults &defaults) {
        // The flag is captured by value because this runs with a later save, after setEnabled()
        // has returned.
        defaults.setBoolean(QString(enabledKey), enabled);
    });
    Q_EMIT changed();
}

// updateFurthest() stands before the m_enabled test so that the cached page stays current while
// the mode is off.
void SpoilerGuard::trackerChanged(TrackerChanges what)
{
    // Reading time ticks every second; only the pages read can move the furthest page.
    if (what.testFlag(TrackerChange::uniquePagesRead) && updateFurthest() && m_enabled)
        Q_EMIT changed();
}

void SpoilerGuard::catalogueChanged()
{
    m_places.clear();
    const QList<ChapterInfo> &chapters = m_catalogue.chapters();
    m_places.reserve(chapters.size());
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        // Of two entries with one id the first counts, as in the tracker's own lookups.
        const QString id = chapters.at(i).canonicalID();
        if (!m_places.contains(id))
            m_places.insert(id, i);
    }
    updateFurthest();
    // updateFurthest() returns early when the page is the same, yet its chapter may have moved in
    // the new list. If a chapter is inserted ahead of it, place 11 becomes 12, so the place is
    // looked up again regardless.
    m_furthestPlace = m_furthest ? placeOf(m_furthest->chapter) : -1;
    if (m_enabled)
        Q_EMIT changed();
}

bool SpoilerGuard::updateFurthest()
{
    const std::optional<PageKey> furthest = m_tracker.furthestPageRead();
    if (furthest == m_furthest)
        return false;
    m_furthest = furthest;
    m_furthestPlace = m_furthest ? placeOf(m_furthest->chapter) : -1;
    return true;
}

qsizetype SpoilerGuard::placeOf(const QString &chapter) const
{
    // The table's keys are canonical ids, so the given id is normalised before the lookup.
    return m_places.value(ChapterInfo::normalizeID(chapter), -1);
}

bool SpoilerGuard::isBeyond(const PageKey &page) const
{
    if (!m_furthest)
        return true;
    const qsizetype place = placeOf(page.chapter);
    if (place < 0 || m_furthestPlace < 0)
        return false;
    // With 12-5 as the furthest page, 12-5 is not beyond, while 12-6 and 13-1 are.
    return place > m_furthestPlace || (place == m_furthestPlace && page.page > m_furthest->page);
}

bool SpoilerGuard::isChapterBeyond(const QString &chapter) const
{
    if (!m_furthest)
        return true;
    const qsizetype place = placeOf(chapter);
    // The comparison is strict: the furthest page's own chapter is not beyond, even if later pages
    // in it are.
    return place >= 0 && m_furthestPlace >= 0 && place > m_furthestPlace;
}

bool SpoilerGuard::isPageHidden(const PageKey &page) const
{
    // Only revealed pages are consulted here; revealing a chapter does not uncover its pages.
    return m_enabled && isBeyond(page) && !m_revealedPages.contains(page.id());
}

bool SpoilerGuard::isChapterHidden(const QString &chapter) const
{
    return m_enabled && isChapterBeyond(chapter) &&
           !m_revealedChapters.contains(ChapterInfo::normalizeID(chapter));
}

void SpoilerGuard::revealPage(const PageKey &page)
{
    if (m_revealedPages.contains(page.id()))
        return;
    m_revealedPages.insert(page.id());
    Q_EMIT changed();
}

void SpoilerGuard::revealChapter(const QString &chapter)
{
    // Stored in the normalised form that isChapterHidden() looks up.
    const QString id = ChapterInfo::normalizeID(chapter);
    if (m_revealedChapters.contains(id))
        return;
    m_revealedChapters.insert(id);
    Q_EMIT changed();
}
