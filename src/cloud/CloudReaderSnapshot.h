#pragma once

#include "model/Result.h"
#include "tracker/TrackerState.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>

#include <optional>

class ReaderTracker;

/// The reading tracker as it travels between devices: its update time and its state, as one JSON
/// object whose keys are the field names. Every key is required when decoding; there are no
/// defaults. The local change time does not travel: the update time stands for it.
struct CloudReaderSnapshot
{
    QDateTime updatedAt;
    TrackerState state;

    /// The tracker's state, stamped with its last local change (with `now` when it never changed).
    [[nodiscard]] static CloudReaderSnapshot of(const ReaderTracker &tracker, const QDateTime &now);

    [[nodiscard]] QByteArray toJson() const;
    [[nodiscard]] static Decoded<CloudReaderSnapshot> fromJson(const QByteArray &bytes);

    /// Folds the snapshot into the tracker by the merge rules between devices.
    void mergeInto(ReaderTracker &tracker) const;

    /// Folds another device's snapshot into this one: counters and per-day figures by maximum, sets
    /// and bookmarks by union, and the values that cannot be combined (including the history) from
    /// the side with the later time stamp, this side on a tie.
    void absorb(const CloudReaderSnapshot &other);

    /// The combination of several devices' encoded snapshots, taken in the given order; documents
    /// that do not decode are passed over. Nothing when none decodes.
    [[nodiscard]] static std::optional<QByteArray> combineEncoded(const QList<QByteArray> &documents);

    friend bool operator==(const CloudReaderSnapshot &, const CloudReaderSnapshot &) = default;
};
