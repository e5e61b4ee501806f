/*
 * Carries the tracker's state between devices as JSON and combines several such documents into
 * one. A snapshot is taken from a tracker, encoded, decoded elsewhere and then either merged into
 * that device's tracker or absorbed into another snapshot. The update time travels with the state
 * and settles which side wins where values cannot be combined.
 */
#include "CloudReaderSnapshot.h"

#include "model/JsonReader.h"
#include "model/ReferenceDate.h"
#include "tracker/ReaderTracker.h"
#include "tracker/TrackerMerge.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace Qt::StringLiterals;

CloudReaderSnapshot CloudReaderSnapshot::of(const ReaderTracker &tracker, const QDateTime &now)
{
    CloudReaderSnapshot s;
    s.state = tracker.state();
    const double updated = s.state.localStateUpdatedAt;
    // The update time stands for the change time, which does not travel.
    s.state.localStateUpdatedAt = 0;
    // Seconds are rounded to whole milliseconds, so 12.3456 becomes 12346 ms. A time of 0 or less
    // means no change was recorded.
    s.updatedAt =
        updated > 0 ? QDateTime::fromMSecsSinceEpoch(std::llround(updated * 1000.0), Qt::UTC) : now.toUTC();
    return s;
}

QByteArray CloudReaderSnapshot::toJson() const
{
    QJsonObject object{{u"updatedAt"_s, ReferenceDate::toSeconds(updatedAt)}};
    state.writeScalars(object, true);
    state.writeCollections(object);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Decoded<CloudReaderSnapshot> CloudReaderSnapshot::fromJson(const QByteArray &bytes)
{
    const auto root = parseJsonDocument(bytes);
    if (!root.ok())
        return root.error();
    JsonReader r(root.value());
    CloudReaderSnapshot s;
    s.updatedAt = ReferenceDate::fromSeconds(r.number("updatedAt"_L1));
    s.state.readScalars(r, true);
    s.state.readCollections(r);
    // The reader remembers a failure, so one check after all the reads is enough, and a partly
    // filled snapshot is never returned.
    if (r.failed())
        return r.error();
    return s;
}

void CloudReaderSnapshot::mergeInto(ReaderTracker &tracker) const
{
    tracker.mergeFromOtherDevice(state, updatedAt);
}

void CloudReaderSnapshot::absorb(const CloudReaderSnapshot &other)
{
    // Compared in milliseconds and strictly, so equal times keep this side.
    const bool newer = other.updatedAt.toMSecsSinceEpoch() > updatedAt.toMSecsSinceEpoch();
    TrackerMerge::absorb(state, other.state, newer, true);
    if (newer)
        updatedAt = other.updatedAt;
}

std::optional<QByteArray> CloudReaderSnapshot::combineEncoded(const QList<QByteArray> &documents)
{
    std::optional<CloudReaderSnapshot> combined;
    for (const QByteArray &document : documents) {
        auto decoded = CloudReaderSnapshot::fromJson(document);
        if (!decoded.ok())
            continue;
        // The first readable document is the base for the rest. With times 10, 20 and 20, the
        // second one's values win over the first and the third only ties, so the order matters.
        if (!combined)
            combined = std::move(decoded).value();
        else
            combined->absorb(decoded.value());
    }
    if (!combined)
        return std::nullopt;
    return combined->toJson();
}
