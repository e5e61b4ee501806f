/*
 * Writes a duration in its one or two largest units.
 */
#include "Duration.h"

#include <cmath>

using namespace Qt::StringLiterals;

QString formatDuration(double seconds)
{
    // NaN and infinity, whose cast would be undefined, become 0, as do negatives.
    const qint64 s = std::isfinite(seconds) && seconds > 0 ? static_cast<qint64>(seconds) : 0;
    if (s >= 3600)
        return QString::number(s / 3600) + u"h "_s + QString::number((s % 3600) / 60) + u'm';
    if (s >= 60)
        return QString::number(s / 60) + u"m "_s + QString::number(s % 60) + u's';
    return QString::number(s) + u's';
}
