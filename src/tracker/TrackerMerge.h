#pragma once

#include "TrackerState.h"

/// How two versions of the tracker's state become one.
namespace TrackerMerge {

/// The rule between devices, where nothing says what the two sides had in common: counters, best
/// run, reading times and pages per day by maximum; pages read and bookmarks by union (bookmarks new
/// to `into` appended in `other`'s order); the reading position and the preferences, and with
/// `historyFromNewer` the history too, from `other` only when `otherIsNewer`. The local change time
/// is left alone: it is the caller's to set.
void absorb(TrackerState &into, const TrackerState &other, bool otherIsNewer, bool historyFromNewer);

/// The rule between processes of one device, which share the state they last agreed on (`base`):
/// what only one side changed is taken from that side; what both changed is combined. Counters and
/// reading times add both sides' growth (two processes that each record a visit count two); pages
/// read and bookmarks keep what either side added and drop what either side removed; the history
/// keeps both sides' new visits, newest first, within `historyLimit`; the best run is the larger,
/// the returning flag is set when either side set it, and the reading position and preferences come
/// from the side whose change is newer (ours on a tie).
[[nodiscard]] TrackerState threeWay(const TrackerState &base, const TrackerState &ours,
                                    const TrackerState &theirs, qsizetype historyLimit);

} // namespace TrackerMerge
