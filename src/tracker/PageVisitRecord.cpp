/*
 * Converts a history entry to JSON and back under the same four keys, the timestamp travelling as
 * seconds.
 */
#include "PageVisitRecord.h"

#include "model/JsonReader.h"
#include "model/ReferenceDate.h"

using namespace Qt::StringLiterals;

QString PageVisitRecord::id() const
{
    // Whole seconds only: two visits to one page within the same second share an id.
    return key.id() + u'-' + timestamp.toUTC().toString(u"yyyy-MM-dd HH:mm:ss"_s) + u" +0000"_s;
}

QJsonObject PageVisitRecord::toJson() const
{
    return QJsonObject{{u"key"_s, key.toJson()},
                       {u"chapterTitle"_s, chapterTitle},
                       {u"timestamp"_s, ReferenceDate::toSeconds(timestamp)},
                       {u"durationSeconds"_s, durationSeconds}};
}

Decoded<PageVisitRecord> PageVisitRecord::fromJson(const QJsonValue &value)
{
    JsonReader r(value);
    PageVisitRecord record;
    record.key = r.nested(PageKey::fromJson(r.value("key"_L1)));
    record.chapterTitle = r.string("chapterTitle"_L1);
    record.timestamp = ReferenceDate::fromSeconds(r.number("timestamp"_L1));
    record.durationSeconds = r.number("durationSeconds"_L1);
    // One check covers every read above, so a half-filled record is never returned as good.
    if (r.failed())
        return r.error();
    return record;
}
