#include "ExtraState.h"

#include "model/JsonReader.h"
#include "model/ReferenceDate.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

template<typename T> QJsonObject mapToJson(const QMap<QString, T> &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

QJsonObject objectAt(JsonReader &reader, QLatin1StringView key)
{
    const QJsonValue value = reader.value(key);
    if (!reader.failed() && !value.isObject())
        reader.fail(u"Expected an object for key \"%1\""_s.arg(key));
    return value.toObject();
}

QMap<QString, double> secondsMap(JsonReader &reader, QLatin1StringView key)
{
    QMap<QString, double> map;
    const QJsonObject object = objectAt(reader, key);
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!it->isDouble() || !std::isfinite(it->toDouble())) {
            reader.fail(u"Expected a number in \"%1\""_s.arg(key));
            break;
        }
        map.insert(it.key(), it->toDouble());
    }
    return map;
}

QMap<QString, qint64> countMap(JsonReader &reader, QLatin1StringView key)
{
    QMap<QString, qint64> map;
    const QJsonObject object = objectAt(reader, key);
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const auto count = JsonReader::toInteger(*it);
        if (!count) {
            reader.fail(u"Expected an integer in \"%1\""_s.arg(key));
            break;
        }
        map.insert(it.key(), *count);
    }
    return map;
}

} // namespace

QByteArray ExtraState::toJson() const
{
    QJsonArray favoritesArray;
    for (const PageKey &key : favorites)
        favoritesArray.append(key.toJson());
    QJsonArray historyArray;
    for (const PageVisitRecord &record : history)
        historyArray.append(record.toJson());
    // The set has no order; sorting keeps the file stable between writes of the same state.
    QStringList pages(uniquePagesRead.cbegin(), uniquePagesRead.cend());
    std::sort(pages.begin(), pages.end());

    QJsonObject object{
        {u"favorites"_s, favoritesArray},
        {u"history"_s, historyArray},
        {u"dailyReadingSeconds"_s, mapToJson(dailyReadingSeconds)},
        {u"dailyPagesRead"_s, mapToJson(dailyPagesRead)},
        {u"chapterReadingSeconds"_s, mapToJson(chapterReadingSeconds)},
        {u"uniquePagesRead"_s, QJsonArray::fromStringList(pages)},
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
    state.dailyReadingSeconds = secondsMap(r, "dailyReadingSeconds"_L1);
    state.dailyPagesRead = countMap(r, "dailyPagesRead"_L1);
    state.chapterReadingSeconds = secondsMap(r, "chapterReadingSeconds"_L1);
    const QJsonArray pages = r.array("uniquePagesRead"_L1);
    for (const QJsonValue &page : pages) {
        if (!page.isString()) {
            r.fail(u"Expected text in \"uniquePagesRead\""_s);
            break;
        }
        state.uniquePagesRead.insert(page.toString());
    }
    if (const auto updated = r.optionalNumber("updatedAt"_L1))
        state.updatedAt = ReferenceDate::fromSeconds(*updated);
    if (r.failed())
        return r.error();
    return state;
}
