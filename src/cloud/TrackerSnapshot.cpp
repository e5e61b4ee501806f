// The tracker's side of cloud sync. It lives beside the snapshot so the tracker itself need not know
// the snapshot's form.

#include "CloudReaderSnapshot.h"
#include "platform/UserDefaults.h"
#include "tracker/ReaderTracker.h"

#include <algorithm>
#include <cmath>

namespace {

// Rounds to whole milliseconds, so a time that went through a double compares equal to the one it
// came from. Cutting off the fraction could turn 12.345 s into 12344 ms when the product lands
// just below 12345.
qint64 stateMilliseconds(double secondsSince1970)
{
    return std::llround(secondsSince1970 * 1000.0);
}

// Keeps the larger value for each key and returns whether anything changed, so the caller emits
// its signal only then. With 120 held locally, an incoming 90 changes nothing and 150 replaces it.
// A key missing locally is added even when its value is 0, and that counts as a change.
template<typename T> bool maxInto(QMap<QString, T> &into, const QMap<QString, T> &from)
{
    bool changed = false;
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
        const T local = into.value(it.key(), T(0));
        const T merged = std::max(local, it.value());
        if (!into.contains(it.key()) || merged != local) {
            into.insert(it.key(), merged);
            changed = true;
        }
    }
    return changed;
}

} // namespace

CloudReaderSnapshot ReaderTracker::makeCloudSnapshot() const
{
    CloudReaderSnapshot s;
    const double updated = localStateUpdatedAt();
    // State that has never been stamped has no time to convert, so the snapshot takes the current
    // time.
    s.updatedAt = updated > 0 ? QDateTime::fromMSecsSinceEpoch(stateMilliseconds(updated), Qt::UTC)
                              : m_env.now().toUTC();
    s.vosPagesRead = vosPagesRead();
    s.vosConsecutivePages = vosConsecutivePages();
    s.bestConsecutivePages = bestConsecutivePages();
    s.vosLastPageViewed = vosLastPageViewed();
    s.vosBreakingReadthrough = vosBreakingReadthrough();
    s.vosReturningVisitor = vosReturningVisitor();
    s.httpIsRetina = httpIsRetina();
    s.readerModeRaw = readerModeRaw();
    s.themePresetRaw = themePresetRaw();
    s.totalReadingSeconds = totalReadingSeconds();
    s.favorites = m_state.favorites;
    s.history = m_state.history;
    s.dailyReadingSeconds = m_state.dailyReadingSeconds;
    s.dailyPagesRead = m_state.dailyPagesRead;
    s.chapterReadingSeconds = m_state.chapterReadingSeconds;
    s.uniquePagesRead = m_state.uniquePagesRead;
    return s;
}

// Merges in two ways: totals, sets and per-key maps only grow, whatever the snapshot's age, while
// values that cannot be ranked are taken from the newer side. Merging the same snapshot twice
// therefore adds nothing.
void ReaderTracker::mergeCloudSnapshot(const CloudReaderSnapshot &snapshot)
{
    // Worked out before the setters below run, so the snapshot is compared with the state as it
    // was on entry. Equal times count as not newer and keep the local values.
    const bool newer = snapshot.updatedAt.toMSecsSinceEpoch() > stateMilliseconds(localStateUpdatedAt());

    // The larger count wins and the two are not added: 100 here and 40 there gives 100. A sum
    // would grow again at each merge.
    if (snapshot.vosPagesRead > vosPagesRead())
        setVosPagesRead(snapshot.vosPagesRead);
    if (snapshot.bestConsecutivePages > bestConsecutivePages())
        setBestConsecutivePages(snapshot.bestConsecutivePages);
    if (snapshot.totalReadingSeconds > totalReadingSeconds())
        setTotalReadingSeconds(snapshot.totalReadingSeconds);
    if (snapshot.vosReturningVisitor && !vosReturningVisitor())
        setVosReturningVisitor(true);

    // A union can only add pages, so comparing sizes is enough to detect a change.
    const qsizetype pagesBefore = m_state.uniquePagesRead.size();
    m_state.uniquePagesRead.unite(snapshot.uniquePagesRead);
    if (m_state.uniquePagesRead.size() != pagesBefore)
        Q_EMIT uniquePagesReadChanged();

    // New favorites go to the end in the snapshot's order and the local order stays. The check
    // also sees keys appended in this loop, so a duplicate in the snapshot is added once.
    bool favoritesGrew = false;
    for (const PageKey &key : snapshot.favorites) {
        if (!m_state.favorites.contains(key)) {
            m_state.favorites.append(key);
            favoritesGrew = true;
        }
    }
    if (favoritesGrew)
        Q_EMIT favoritesChanged();

    if (maxInto(m_state.dailyReadingSeconds, snapshot.dailyReadingSeconds))
        Q_EMIT dailyReadingSecondsChanged();
    if (maxInto(m_state.dailyPagesRead, snapshot.dailyPagesRead))
        Q_EMIT dailyPagesReadChanged();
    if (maxInto(m_state.chapterReadingSeconds, snapshot.chapterReadingSeconds))
        Q_EMIT chapterReadingSecondsChanged();

    if (newer) {
        setVosLastPageViewed(snapshot.vosLastPageViewed);
        setVosConsecutivePages(snapshot.vosConsecutivePages);
        setVosBreakingReadthrough(snapshot.vosBreakingReadthrough);
        setHttpIsRetina(snapshot.httpIsRetina);
        setReaderModeRaw(snapshot.readerModeRaw);
        setThemePresetRaw(snapshot.themePresetRaw);
        // Adopts the snapshot's own time rather than the current one, so these values do not look
        // newer than they are and the same snapshot is not newer next time.
        setLocalStateUpdatedAt(static_cast<double>(snapshot.updatedAt.toMSecsSinceEpoch()) / 1000.0);
    }
    // Other processes (the widget, a second CLI run) read the same store.
    m_env.defaults->synchronize();
    persistExtraStateToDisk();
    syncWidgetState();
}
