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

void ReaderTracker::recordPageVisit(const PageKey &key, const QString &chapterTitle)
{
    const auto previous = PageKey::fromCookieID(vosLastPageViewed());

    setVosPagesRead(incremented(vosPagesRead()));
    setVosReturningVisitor(true);

    const QString today = dayKey();
    m_state.dailyPagesRead[today] = incremented(m_state.dailyPagesRead.value(today, 0));
    Q_EMIT dailyPagesReadChanged();
    m_state.uniquePagesRead.insert(key.id());
    Q_EMIT uniquePagesReadChanged();

    if (!previous) {
        setVosConsecutivePages(1);
    } else {
        const bool sameChapter = previous->chapter == key.chapter;
        if ((sameChapter && previous->page < std::numeric_limits<qint64>::max() &&
             key.page == previous->page + 1) ||
            (!sameChapter && key.page == 1)) {
            setVosConsecutivePages(incremented(vosConsecutivePages()));
            setVosBreakingReadthrough(QString());
        } else if (!(sameChapter && key.page == previous->page)) {
            setVosConsecutivePages(1);
            setVosBreakingReadthrough(u"one"_s);
        }
    }
    if (bestConsecutivePages() < vosConsecutivePages())
        setBestConsecutivePages(vosConsecutivePages());

    setVosLastPageViewed(key.id());

    m_state.history.prepend(PageVisitRecord{key, chapterTitle, m_env.now().toUTC(), 0});
    if (m_state.history.size() > historyLimit)
        m_state.history.removeLast();
    Q_EMIT historyChanged();

    finishChange();
    publishWidget(key, chapterTitle);
    updateQuickActions(key, chapterTitle);
}

void ReaderTracker::addReadingTime(double seconds, const QString &chapter)
{
    // An infinite value would poison every total and cannot even be written as JSON.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return;
    setTotalReadingSeconds(totalReadingSeconds() + seconds);
    const QString today = dayKey();
    m_state.dailyReadingSeconds[today] = m_state.dailyReadingSeconds.value(today, 0) + seconds;
    Q_EMIT dailyReadingSecondsChanged();
    m_state.chapterReadingSeconds[chapter] = m_state.chapterReadingSeconds.value(chapter, 0) + seconds;
    Q_EMIT chapterReadingSecondsChanged();
    finishChange();
}

ReaderTracker::Progress ReaderTracker::chapterProgress(const ChapterInfo &chapter) const
{
    const qint64 total = chapter.availablePages();
    const QString normalised = chapter.canonicalID() + u'-';
    const QString raw = chapter.id + u'-';
    qint64 read = 0;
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
    return progress.total > 0 && progress.read >= progress.total;
}

void ReaderTracker::insertPagesRead(const QString &chapter, qint64 from, qint64 to)
{
    for (qint64 p = from; p <= to; ++p)
        m_state.uniquePagesRead.insert(chapter + u'-' + QString::number(p));
}

void ReaderTracker::markChapter(const ChapterInfo &chapter, bool asRead)
{
    const QString id = chapter.canonicalID();
    if (asRead) {
        insertPagesRead(id, 1, chapter.availablePages());
    } else {
        for (qint64 p = 1; p <= chapter.availablePages(); ++p)
            m_state.uniquePagesRead.remove(id + u'-' + QString::number(p));
    }
    Q_EMIT uniquePagesReadChanged();
    finishChange();
}

void ReaderTracker::markAllPriorChapters(const ChapterInfo &upTo, const QList<ChapterInfo> &chapters)
{
    const QString goal = upTo.canonicalID();
    for (const ChapterInfo &chapter : chapters) {
        if (chapter.canonicalID() == goal)
            break;
        markChapter(chapter, true);
    }
    finishChange();
}
