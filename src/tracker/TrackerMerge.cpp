/*
 * Merges tracker states in two ways. absorb() has no common ancestor to go by, so it keeps the
 * larger number and the union of sets, and takes the single-valued fields from the other state
 * when that one is newer. threeWay() compares both sides with the base they grew from, so it can
 * keep removals and add up the growth of both. Its helpers share one rule: a side that still
 * equals the base yields to the other, and only values changed on both sides are combined.
 */
#include "TrackerMerge.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Keeps the larger value per key, so absorbing the same map twice changes nothing more. Into {a:5}
// from {a:3, b:-2} gives {a:5, b:0}: a new key never starts below zero.
template<typename T> void maxInto(QMap<QString, T> &into, const QMap<QString, T> &from)
{
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
        auto local = into.find(it.key());
        if (local == into.end())
            into.insert(it.key(), std::max(T(0), it.value()));
        else if (*local < it.value())
            *local = it.value();
    }
}

// theirs + (ours - base), kept within the type's range and never below zero.
qint64 addGrowth(qint64 theirs, qint64 ours, qint64 base)
{
    // With base 10, ours 13 and theirs 15 the growth is 3 and the result 18. With base 10, ours 2
    // and theirs 5 the sum is -3, which is raised to 0.
    qint64 growth = 0;
    // Signed overflow is undefined in C++, so the builtins detect it and the result sticks at the
    // end of the range.
    if (__builtin_sub_overflow(ours, base, &growth))
        growth = ours > base ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    qint64 sum = 0;
    // A sum can overflow only when both terms have the same sign, so the sign of the growth tells
    // which end was passed.
    if (__builtin_add_overflow(theirs, growth, &sum))
        sum = growth > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return std::max<qint64>(0, sum);
}

// Same rule for seconds; if the sum is infinite or not a number, the larger of the two sides is
// used.
double addGrowth(double theirs, double ours, double base)
{
    const double sum = theirs + (ours - base);
    return std::isfinite(sum) ? std::max(0.0, sum) : std::max(theirs, ours);
}

// One value changed by one side is that side's; changed by both, `combine` decides.
template<typename T, typename Combine> T pick(const T &base, const T &ours, const T &theirs, Combine combine)
{
    if (ours == base)
        return theirs;
    if (theirs == base)
        return ours;
    return combine();
}

// Merges per key what pick() does for one value, with a missing key as a state of its own so that
// removals survive.
template<typename T>
QMap<QString, T> mergeAdditive(const QMap<QString, T> &base, const QMap<QString, T> &ours,
                               const QMap<QString, T> &theirs)
{
    if (ours == base)
        return theirs;
    if (theirs == base)
        return ours;
    QMap<QString, T> merged = theirs;
    // Only keys that ours changed need a look: everything else is theirs already.
    // A value that may be missing, compared as such (missing equals missing only).
    struct Entry
    {
        // Keeps a missing key apart from a stored zero; comparing values alone would lose that
        // change.
        bool present = false;
        T value = T(0);
        bool operator==(const Entry &other) const
        {
            return present == other.present && (!present || value == other.value);
        }
    };
    const auto entry = [](const QMap<QString, T> &map, const QString &key) {
        const auto found = map.constFind(key);
        return found == map.cend() ? Entry{} : Entry{true, *found};
    };
    auto visit = [&](const QString &key) {
        const Entry b = entry(base, key);
        const Entry o = entry(ours, key);
        const Entry t = entry(theirs, key);
        if (o == b)
            return;
        // Only ours touched this key, so our value or our removal stands.
        if (t == b) {
            if (o.present)
                merged.insert(key, o.value);
            else
                merged.remove(key);
            return;
        }
        // Both sides changed the key, and a missing value counts as 0. With no base, ours 30 and
        // theirs 20 the result is 50.
        merged.insert(key, addGrowth(t.value, o.value, b.value));
    };
    for (auto it = ours.cbegin(); it != ours.cend(); ++it)
        visit(it.key());
    // Keys that ours removed do not turn up in the walk over ours, so the base has to supply them.
    for (auto it = base.cbegin(); it != base.cend(); ++it) {
        if (!ours.contains(it.key()))
            visit(it.key());
    }
    return merged;
}

// Adds what ours gained to theirs, then takes out what ours lost. Base {1, 2}, ours {2, 3} and
// theirs {1, 2, 4} give {2, 3, 4}.
PageIdSet mergeSet(const PageIdSet &base, const PageIdSet &ours, const PageIdSet &theirs)
{
    if (ours == base)
        return theirs;
    if (theirs == base)
        return ours;
    PageIdSet merged = theirs;
    merged.unite(PageIdSet::difference(ours, base));
    for (const QString &item : PageIdSet::difference(base, ours))
        merged.remove(item);
    return merged;
}

// Theirs in their order, less what ours removed, then what ours added, each item once.
template<typename T> QList<T> mergeList(const QList<T> &base, const QList<T> &ours, const QList<T> &theirs)
{
    if (ours == base)
        return theirs;
    if (theirs == base)
        return ours;
    QList<T> merged;
    for (const T &item : theirs) {
        // An item is dropped only when the base had it and ours does not; one that theirs added is
        // kept. Base [a, b], ours [b, c] and theirs [a, b, d] give [b, d, c].
        if (!base.contains(item) || ours.contains(item))
            merged.append(item);
    }
    // An item in the base that theirs lacks is not brought back, so a removal by either side
    // holds.
    for (const T &item : ours) {
        if (!base.contains(item) && !merged.contains(item))
            merged.append(item);
    }
    return merged;
}

QList<PageVisitRecord> mergeHistory(const QList<PageVisitRecord> &base, const QList<PageVisitRecord> &ours,
                                    const QList<PageVisitRecord> &theirs, qsizetype limit)
{
    QList<PageVisitRecord> merged = mergeList(base, ours, theirs);
    // Newest first, so the cut below drops the oldest visits. The stable sort leaves visits with
    // equal timestamps in the order mergeList() gave them.
    std::stable_sort(merged.begin(), merged.end(), [](const PageVisitRecord &a, const PageVisitRecord &b) {
        return a.timestamp > b.timestamp;
    });
    if (merged.size() > limit)
        merged.resize(limit);
    return merged;
}

// Groups three fields so that pick() compares and chooses them as one value; a change to any of
// them counts as a change of the whole.
struct Position
{
    QString lastPageViewed;
    qint64 consecutivePages;
    QString breakingReadthrough;
    friend bool operator==(const Position &, const Position &) = default;
};

Position positionOf(const TrackerState &s)
{
    return {s.vosLastPageViewed, s.vosConsecutivePages, s.vosBreakingReadthrough};
}

} // namespace

namespace TrackerMerge {

// Changes `into` in place. Its localStateUpdatedAt is not touched here, so setting that is up to
// the caller.
void absorb(TrackerState &into, const TrackerState &other, bool otherIsNewer, bool historyFromNewer)
{
    into.vosPagesRead = std::max(into.vosPagesRead, other.vosPagesRead);
    into.bestConsecutivePages = std::max(into.bestConsecutivePages, other.bestConsecutivePages);
    into.totalReadingSeconds = std::max(into.totalReadingSeconds, other.totalReadingSeconds);
    into.vosReturningVisitor = into.vosReturningVisitor || other.vosReturningVisitor;
    into.uniquePagesRead.unite(other.uniquePagesRead);
    for (const PageKey &key : other.favorites) {
        if (!into.favorites.contains(key))
            into.favorites.append(key);
    }
    maxInto(into.dailyReadingSeconds, other.dailyReadingSeconds);
    maxInto(into.dailyPagesRead, other.dailyPagesRead);
    maxInto(into.chapterReadingSeconds, other.chapterReadingSeconds);
    if (otherIsNewer) {
        into.vosLastPageViewed = other.vosLastPageViewed;
        into.vosConsecutivePages = other.vosConsecutivePages;
        into.vosBreakingReadthrough = other.vosBreakingReadthrough;
        into.httpIsRetina = other.httpIsRetina;
        into.readerModeRaw = other.readerModeRaw;
        into.themePresetRaw = other.themePresetRaw;
        // History is replaced, not merged, and only when the other state is newer as well.
        if (historyFromNewer)
            into.history = other.history;
    }
}

TrackerState threeWay(const TrackerState &base, const TrackerState &ours, const TrackerState &theirs,
                      qsizetype historyLimit)
{
    // Starts from theirs, so a field not assigned below keeps their value.
    TrackerState merged = theirs;
    // A tie goes to ours.
    const bool oursNewer = ours.localStateUpdatedAt >= theirs.localStateUpdatedAt;

    merged.vosPagesRead = pick(base.vosPagesRead, ours.vosPagesRead, theirs.vosPagesRead, [&] {
        return addGrowth(theirs.vosPagesRead, ours.vosPagesRead, base.vosPagesRead);
    });
    merged.totalReadingSeconds =
        pick(base.totalReadingSeconds, ours.totalReadingSeconds, theirs.totalReadingSeconds, [&] {
            return addGrowth(theirs.totalReadingSeconds, ours.totalReadingSeconds, base.totalReadingSeconds);
        });
    // A record is not a sum, so two changes give the larger. If only one side changed it, that
    // side wins even when lower: base 20, ours 5, theirs 20 gives 5.
    merged.bestConsecutivePages =
        pick(base.bestConsecutivePages, ours.bestConsecutivePages, theirs.bestConsecutivePages,
             [&] { return std::max(ours.bestConsecutivePages, theirs.bestConsecutivePages); });
    merged.vosReturningVisitor =
        pick(base.vosReturningVisitor, ours.vosReturningVisitor, theirs.vosReturningVisitor,
             [&] { return ours.vosReturningVisitor || theirs.vosReturningVisitor; });

    // The last page, the run and its break belong together: one side's set, never a mix.
    const Position position = pick(positionOf(base), positionOf(ours), positionOf(theirs),
                                   [&] { return oursNewer ? positionOf(ours) : positionOf(theirs); });
    merged.vosLastPageViewed = position.lastPageViewed;
    merged.vosConsecutivePages = position.consecutivePages;
    merged.vosBreakingReadthrough = position.breakingReadthrough;

    // Takes a pointer to member, so one lambda serves fields of different types; the timestamps
    // matter only when both sides changed the field.
    const auto newer = [&](auto TrackerState::*member) {
        return pick(base.*member, ours.*member, theirs.*member,
                    [&] { return oursNewer ? ours.*member : theirs.*member; });
    };
    merged.httpIsRetina = newer(&TrackerState::httpIsRetina);
    merged.readerModeRaw = newer(&TrackerState::readerModeRaw);
    merged.themePresetRaw = newer(&TrackerState::themePresetRaw);
    merged.localStateUpdatedAt = std::max(ours.localStateUpdatedAt, theirs.localStateUpdatedAt);

    merged.favorites = mergeList(base.favorites, ours.favorites, theirs.favorites);
    merged.history = mergeHistory(base.history, ours.history, theirs.history, historyLimit);
    merged.dailyReadingSeconds =
        mergeAdditive(base.dailyReadingSeconds, ours.dailyReadingSeconds, theirs.dailyReadingSeconds);
    merged.dailyPagesRead = mergeAdditive(base.dailyPagesRead, ours.dailyPagesRead, theirs.dailyPagesRead);
    merged.chapterReadingSeconds =
        mergeAdditive(base.chapterReadingSeconds, ours.chapterReadingSeconds, theirs.chapterReadingSeconds);
    merged.uniquePagesRead = mergeSet(base.uniquePagesRead, ours.uniquePagesRead, theirs.uniquePagesRead);
    return merged;
}

} // namespace TrackerMerge
