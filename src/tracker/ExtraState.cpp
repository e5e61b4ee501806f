#include "ExtraState.h"

#include "model/JsonReader.h"
#include "model/ReferenceDate.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

QByteArray ExtraState::toJson() const
{
    QJsonObject object{
        {u"favorites"_s, jsonArrayFrom(favorites)},
        {u"history"_s, jsonArrayFrom(history)},
        {u"dailyReadingSeconds"_s, jsonObjectFrom(dailyReadingSeconds)},
        {u"dailyPagesRead"_s, jsonObjectFrom(dailyPagesRead)},
        {u"chapterReadingSeconds"_s, jsonObjectFrom(chapterReadingSeconds)},
        {u"uniquePagesRead"_s, sortedJsonArray(uniquePagesRead)},
    };
    if (updatedAt)
        object.insert(u"updatedAt"_s, ReferenceDate::toSeconds(*updatedAt));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Decoded<ExtraState> ExtraState::fromJson(const QByteArray &bytes)
{
    const auto root = parseJsonDocument(bytes);
    if (!root.ok())
        return root.error();
    JsonReader r(root.value());
    ExtraState state;
    state.favorites = r.list<PageKey>("favorites"_L1, &PageKey::fromJson);
    state.history = r.list<PageVisitRecord>("history"_L1, &PageVisitRecord::fromJson);
    state.dailyReadingSeconds = r.numberMap("dailyReadingSeconds"_L1);
    state.dailyPagesRead = r.integerMap("dailyPagesRead"_L1);
    state.chapterReadingSeconds = r.numberMap("chapterReadingSeconds"_L1);
    state.uniquePagesRead = r.textSet("uniquePagesRead"_L1);
    if (const auto updated = r.optionalNumber("updatedAt"_L1))
        state.updatedAt = ReferenceDate::fromSeconds(*updated);
    if (r.failed())
        return r.error();
    return state;
}
