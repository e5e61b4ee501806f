// Page visits, reading time and chapter progress of ReaderTracker.

#include "ReaderTracker.h"

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Counters grow by one per visit; at the very top they stay put rather than wrap around.
qint64 incremented(qint64 value)
{
    return value == std::numeric_limits<qint64>::max() ? value : value + 1;
}

} // namespace

// The streak counts pages read in order. The id stored by the previous visit is compared with this
// page, and only afterwards does this page's id take its place, so the comparison must stay ahead
// of that assignment.
void ReaderTracker::recordPageVisit(const PageKey &key, const QString &chapterTitle)
{
    const QString today = dayKey();
    const QDateTime when = m_env.now().toUTC();
    update(
        TrackerChange::scalars | TrackerChange::dailyPagesRead | TrackerChange::uniquePagesRead |
            TrackerChange::history,
        [&](TrackerState &s) {
            const auto previous = PageKey::fromCookieID(s.vosLastPageViewed);
            s.vosPagesRead = incremented(s.vosPagesRead);
            s.vosReturningVisitor = true;
            s.dailyPagesRead[today] = incremented(s.dailyPagesRead.value(today, 0));
            // A set, so going back to a page adds nothing here, while vosPagesRead and the day's
            // count grow on each visit.
            s.uniquePagesRead.insert(key.id());

            if (!previous) {
                s.vosConsecutivePages = 1;
            } else {
                const bool sameChapter = previous->chapter == key.chapter;
                // With 12-3 stored, 12-4 continues the streak, and so does page 1 of a different
                // chapter; 12-6 starts again at 1. The limit check comes first because adding 1 to
                // the largest qint64 is undefined behaviour.
                if ((sameChapter && previous->page < std::numeric_limits<qint64>::max() &&
                     key.page == previous->page + 1) ||
                    (!sameChapter && key.page == 1)) {
                    s.vosConsecutivePages = incremented(s.vosConsecutivePages);
                    s.vosBreakingReadthrough.clear();
                } else if (!(sameChapter && key.page == previous->page)) {
                    s.vosConsecutivePages = 1;
                    s.vosBreakingReadthrough = u"one"_s;
                }
            }
            s.bestConsecutivePages = std::max(s.bestConsecutivePages, s.vosConsecutivePages);
            s.vosLastPageViewed = key.id();

            s.history.prepend(PageVisitRecord{key, chapterTitle, when, 0});
            // The newest visit is at the front, so the one dropped is the oldest. Each call adds
            // one record, hence removing one is enough to stay within the limit.
            if (s.history.size() > historyLimit)
                s.history.removeLast();
        },
        true);
}

// The negated comparison also turns away NaN, for which seconds > 0 is false, along with zero and
// negative values.
void ReaderTracker::addReadingTime(double seconds, const QString &chapter)
{
    // An infinite value would poison every total and cannot even be written as JSON.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return;
    // The day is taken once per call, so an interval is booked whole to one day and not split.
    const QString today = dayKey();
    update(
        TrackerChange::scalars | TrackerChange::dailyReadingSeconds | TrackerChange::chapterReadingSeconds,
        [&](TrackerState &s) {
            s.totalReadingSeconds += seconds;
            s.dailyReadingSeconds[today] = s.dailyReadingSeconds.value(today, 0) + seconds;
            s.chapterReadingSeconds[chapter] = s.chapterReadingSeconds.value(chapter, 0) + seconds;
        },
        true);
}

ReaderTracker::Progress ReaderTracker::chapterProgress(const ChapterInfo &chapter) const
{
    const qint64 total = chapter.availablePages();
    // The set may hold a page under the canonical id or under the chapter's id as given. Both are
    // looked up, and a page found under both still counts once.
    const QString normalised = chapter.canonicalID() + u'-';
    const QString raw = chapter.id + u'-';
    qint64 read = 0;
    // Only pages 1 to total are looked up, so read cannot exceed total even if the set holds
    // higher page numbers.
    for (qint64 p = 1; p <= total; ++p) {
        const QString page = QString::number(p);
        if (m_state.uniquePagesRead.contains(normalised + page) ||
            m_state.uniquePagesRead.contains(raw + page))
            ++read;
    }
    return {read, total};
}

bool ReaderTracker::isChapterCompleted(const ChapterInfo &chapter) const
{
    const Progress progress = chapterProgress(chapter);
    // Without the first test a chapter with no available pages would count as completed, since 0
    // >= 0.
    return progress.total > 0 && progress.read >= progress.total;
}

// Both ends are included, and nothing is inserted when to is less than from. The ids must keep the
// form chapterProgress looks up, such as "12-3".
void ReaderTracker::insertPagesRead(TrackerState &state, const QString &chapter, qint64 from, qint64 to)
{
    for (qint64 p = from; p <= to; ++p)
        state.uniquePagesRead.insert(chapter + u'-' + QString::number(p));
}

void ReaderTracker::markChapterIn(TrackerState &state, const ChapterInfo &chapter, bool asRead)
{
    const QString id = chapter.canonicalID();
    if (asRead) {
        insertPagesRead(state, id, 1, chapter.availablePages());
    } else {
        for (qint64 p = 1; p <= chapter.availablePages(); ++p)
            state.uniquePagesRead.remove(id + u'-' + QString::number(p));
    }
}

// Relies on the list being in reading order: marking stops at the first entry with the goal's id,
// and the goal itself is left as it was. If no entry matches, the loop marks the whole list.
void ReaderTracker::markPriorChaptersIn(TrackerState &state, const ChapterInfo &upTo,
                                        const QList<ChapterInfo> &chapters)
{
    const QString goal = upTo.canonicalID();
    for (const ChapterInfo &chapter : chapters) {
        if (chapter.canonicalID() == goal)
            break;
        markChapterIn(state, chapter, true);
    }
}

void ReaderTracker::markChapter(const ChapterInfo &chapter, bool asRead)
{
    update(
        TrackerChange::uniquePagesRead, [&](TrackerState &s) { markChapterIn(s, chapter, asRead); }, true);
}

void ReaderTracker::markAllPriorChapters(const ChapterInfo &upTo, const QList<ChapterInfo> &chapters)
{
    update(
        TrackerChange::uniquePagesRead, [&](TrackerState &s) { markPriorChaptersIn(s, upTo, chapters); },
        true);
}
