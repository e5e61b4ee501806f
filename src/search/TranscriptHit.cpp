/*
 * Wraps the matched stretches of a hit's line in the caller's markers.
 */
#include "TranscriptHit.h"

QString TranscriptHit::marked(const QString &open, const QString &close) const
{
    QString text;
    qsizetype at = 0;
    for (const Range &range : ranges) {
        // Starting no earlier than `at` keeps overlapping ranges from repeating text already
        // written.
        const qsizetype start = std::clamp<qsizetype>(range.start, at, line.size());
        const qsizetype end = std::clamp<qsizetype>(range.start + range.length, start, line.size());
        text +=
            QStringView(line).mid(at, start - at) + open + QStringView(line).mid(start, end - start) + close;
        at = end;
    }
    return text + QStringView(line).mid(at);
}
