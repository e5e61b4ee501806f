#pragma once

#include "TrackerState.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

/// The change log beside the reader state file. A page visit changes a handful of values, yet the
/// state file holds every page ever read; rewriting it on every visit made a visit's cost grow with
/// the reading history. A save that changes little appends one line to the log instead, and the
/// state file is rewritten (the log folded in and removed) once the log has grown.
///
/// A line is one JSON object: the save's id, every scalar as the settings file is to hold them, and
/// what changed in each collection since the line before (entries set and removed, visits appended
/// and dropped, pages added and removed). Each step sets values rather than adding to them, so reading
/// the same log twice over a state file that already holds it changes nothing: a rewrite that was
/// cut short before the log was removed loses and doubles nothing.
namespace TrackerLog {

/// Lines longer than this are not worth a line: the state file is rewritten instead.
inline constexpr qsizetype largestLine = 16 * 1024;
/// The log is folded into the state file once it would grow past this.
inline constexpr qsizetype foldAt = 64 * 1024;

/// The line that takes `from` to `to` (ending in a line feed); nothing when it would be longer than
/// `largestLine`.
[[nodiscard]] std::optional<QByteArray> encode(const QString &id, const TrackerCollections &from,
                                               const TrackerState &to);

struct Read
{
    /// The bytes of the whole lines that decoded, from the start of the log.
    qsizetype validBytes = 0;
    /// A whole line that does not decode, with perhaps more after it (not a write cut short, which
    /// leaves at most a last line without its line feed).
    bool damaged = false;
    /// The id and the scalars of the last line that decoded.
    QString lastId;
    std::optional<TrackerState> lastScalars;
    qsizetype lines = 0;
};

/// Applies the lines of `bytes` to the collections of `state`, in order, up to the first line that is
/// incomplete or does not decode. The scalars of `state` are left alone; `Read::lastScalars` has them.
Read apply(QByteArrayView bytes, TrackerCollections &state);

/// Copies the scalars of `from` into `to`.
void copyScalars(const TrackerState &from, TrackerState &to);

} // namespace TrackerLog
