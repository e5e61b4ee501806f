#include "CloudReaderSnapshot.h"

#include "model/JsonReader.h"
#include "model/ReferenceDate.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

template<typename T> void maxInto(QMap<QString, T> &into, const QMap<QString, T> &from)
{
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
        auto local = into.find(it.key());
        if (local == into.end())
            into.insert(it.key(), std::max(T(0), it.value()));
        else
            *local = std::max(*local, it.value());
    }
}

} // namespace

QByteArray CloudReaderSnapshot::toJson() const
{
    const QJsonObject object{
        {u"updatedAt"_s, ReferenceDate::toSeconds(updatedAt)},
        {u"vosPagesRead"_s, vosPagesRead},
        {u"vosConsecutivePages"_s, vosConsecutivePages},
        {u"bestConsecutivePages"_s, bestConsecutivePages},
        {u"vosLastPageViewed"_s, vosLastPageViewed},
        {u"vosBreakingReadthrough"_s, vosBreakingReadthrough},
        {u"vosReturningVisitor"_s, vosReturningVisitor},
        {u"httpIsRetina"_s, httpIsRetina},
        {u"readerModeRaw"_s, readerModeRaw},
        {u"themePresetRaw"_s, themePresetRaw},
        {u"totalReadingSeconds"_s, totalReadingSeconds},
        {u"favorites"_s, jsonArrayFrom(favorites)},
        {u"history"_s, jsonArrayFrom(history)},
        {u"dailyReadingSeconds"_s, jsonObjectFrom(dailyReadingSeconds)},
        {u"dailyPagesRead"_s, jsonObjectFrom(dailyPagesRead)},
        {u"chapterReadingSeconds"_s, jsonObjectFrom(chapterReadingSeconds)},
        {u"uniquePagesRead"_s, sortedJsonArray(uniquePagesRead)},
    };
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
    s.vosPagesRead = r.integer("vosPagesRead"_L1);
    s.vosConsecutivePages = r.integer("vosConsecutivePages"_L1);
    s.bestConsecutivePages = r.integer("bestConsecutivePages"_L1);
    s.vosLastPageViewed = r.string("vosLastPageViewed"_L1);
    s.vosBreakingReadthrough = r.string("vosBreakingReadthrough"_L1);
    s.vosReturningVisitor = r.boolean("vosReturningVisitor"_L1);
    s.httpIsRetina = r.boolean("httpIsRetina"_L1);
    s.readerModeRaw = r.string("readerModeRaw"_L1);
    s.themePresetRaw = r.string("themePresetRaw"_L1);
    s.totalReadingSeconds = r.number("totalReadingSeconds"_L1);
    s.favorites = r.list<PageKey>("favorites"_L1, &PageKey::fromJson);
    s.history = r.list<PageVisitRecord>("history"_L1, &PageVisitRecord::fromJson);
    s.dailyReadingSeconds = r.numberMap("dailyReadingSeconds"_L1);
    s.dailyPagesRead = r.integerMap("dailyPagesRead"_L1);
    s.chapterReadingSeconds = r.numberMap("chapterReadingSeconds"_L1);
    s.uniquePagesRead = r.textSet("uniquePagesRead"_L1);
    if (r.failed())
        return r.error();
    return s;
}

void CloudReaderSnapshot::absorb(const CloudReaderSnapshot &other)
{
    vosPagesRead = std::max(vosPagesRead, other.vosPagesRead);
    bestConsecutivePages = std::max(bestConsecutivePages, other.bestConsecutivePages);
    totalReadingSeconds = std::max(totalReadingSeconds, other.totalReadingSeconds);
    vosReturningVisitor = vosReturningVisitor || other.vosReturningVisitor;
    uniquePagesRead.unite(other.uniquePagesRead);
    for (const PageKey &key : other.favorites) {
        if (!favorites.contains(key))
            favorites.append(key);
    }
    maxInto(dailyReadingSeconds, other.dailyReadingSeconds);
    maxInto(dailyPagesRead, other.dailyPagesRead);
    maxInto(chapterReadingSeconds, other.chapterReadingSeconds);
    if (other.updatedAt.toMSecsSinceEpoch() > updatedAt.toMSecsSinceEpoch()) {
        updatedAt = other.updatedAt;
        vosLastPageViewed = other.vosLastPageViewed;
        vosConsecutivePages = other.vosConsecutivePages;
        vosBreakingReadthrough = other.vosBreakingReadthrough;
        httpIsRetina = other.httpIsRetina;
        readerModeRaw = other.readerModeRaw;
        themePresetRaw = other.themePresetRaw;
        history = other.history;
    }
}

std::optional<QByteArray> CloudReaderSnapshot::combineEncoded(const QList<QByteArray> &documents)
{
    std::optional<CloudReaderSnapshot> combined;
    for (const QByteArray &document : documents) {
        auto decoded = CloudReaderSnapshot::fromJson(document);
        if (!decoded.ok())
            continue;
        if (!combined)
            combined = std::move(decoded).value();
        else
            combined->absorb(decoded.value());
    }
    if (!combined)
        return std::nullopt;
    return combined->toJson();
}
