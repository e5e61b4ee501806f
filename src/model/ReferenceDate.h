#pragma once

#include <QDateTime>

/// Dates in every JSON document of the system are seconds (with fraction) since 2001-01-01 00:00:00 UTC.
namespace ReferenceDate {

/// 2001-01-01 00:00:00 UTC in seconds since 1970.
inline constexpr double epochOffset = 978307200.0;

[[nodiscard]] double toSeconds(const QDateTime &date);
[[nodiscard]] QDateTime fromSeconds(double seconds);

} // namespace ReferenceDate
