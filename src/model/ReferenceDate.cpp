#include "ReferenceDate.h"

#include <cmath>

namespace ReferenceDate {

double toSeconds(const QDateTime &date)
{
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 - epochOffset;
}

QDateTime fromSeconds(double seconds)
{
    // Milliseconds are the finest a QDateTime holds; rounding keeps a value written and read back equal.
    return QDateTime::fromMSecsSinceEpoch(std::llround((seconds + epochOffset) * 1000.0), Qt::UTC);
}

} // namespace ReferenceDate
