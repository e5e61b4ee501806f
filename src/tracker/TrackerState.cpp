/*
 * Turns a tracker state into JSON and back, and reports which parts of two states differ. Scalars
 * are handled by walking the table in TrackerScalars, so a new entry there is written, read and
 * compared here without further code, while a new collection needs a line in the write, read and
 * difference functions. Decoding tries the direct decoder first and falls back to a generic parse
 * through JsonReader, which gathers errors until the end.
 */
#include "TrackerState.h"

#include "TrackerJson.h"
#include "model/JsonReader.h"

#include <type_traits>

using namespace Qt::StringLiterals;

void TrackerCollections::writeCollections(QJsonObject &object) const
{
    object.insert(u"favorites"_s, jsonArrayFrom(favorites));
    object.insert(u"history"_s, jsonArrayFrom(history));
    object.insert(u"dailyReadingSeconds"_s, jsonObjectFrom(dailyReadingSeconds));
    object.insert(u"dailyPagesRead"_s, jsonObjectFrom(dailyPagesRead));
    object.insert(u"chapterReadingSeconds"_s, jsonObjectFrom(chapterReadingSeconds));
    // Sorted so that equal sets give the same array.
    object.insert(u"uniquePagesRead"_s, QJsonArray::fromStringList(uniquePagesRead.sorted()));
}

void TrackerCollections::readCollections(JsonReader &r)
{
    favorites = r.list<PageKey>("favorites"_L1, &PageKey::fromJson);
    history = r.list<PageVisitRecord>("history"_L1, &PageVisitRecord::fromJson);
    dailyReadingSeconds = r.numberMap("dailyReadingSeconds"_L1);
    dailyPagesRead = r.integerMap("dailyPagesRead"_L1);
    chapterReadingSeconds = r.numberMap("chapterReadingSeconds"_L1);
    uniquePagesRead = r.textSet("uniquePagesRead"_L1);
}

void TrackerState::writeScalars(QJsonObject &object, bool syncedOnly) const
{
    TrackerScalars::forEach([&](const auto &scalar) {
        if (!syncedOnly || scalar.synced)
            object.insert(scalar.jsonName, this->*scalar.member);
    });
}

void TrackerState::readScalars(JsonReader &r, bool syncedOnly)
{
    TrackerScalars::forEach([&](const auto &scalar) {
        // A skipped scalar keeps the value it had; with syncedOnly that is localStateUpdatedAt
        // alone.
        if (syncedOnly && !scalar.synced)
            return;
        using T = std::remove_cvref_t<decltype(this->*scalar.member)>;
        // The decltype above yields a reference, so without stripping it no test here would match
        // and every scalar would take the string branch.
        if constexpr (std::is_same_v<T, qint64>)
            this->*scalar.member = r.integer(scalar.jsonName);
        else if constexpr (std::is_same_v<T, double>)
            this->*scalar.member = r.number(scalar.jsonName);
        else if constexpr (std::is_same_v<T, bool>)
            this->*scalar.member = r.boolean(scalar.jsonName);
        else
            this->*scalar.member = r.string(scalar.jsonName);
    });
}

QJsonObject TrackerState::toJsonObject() const
{
    QJsonObject object;
    // Passing false keeps the local change time in the whole form.
    writeScalars(object, false);
    writeCollections(object);
    return object;
}

QByteArray TrackerState::toJson(TrackerJson::PageIdArray *pageIds) const
{
    return TrackerJson::encodeState(*this, pageIds);
}

Decoded<TrackerState> TrackerState::fromJson(const QByteArray &bytes)
{
    if (auto state = TrackerJson::decodeState(bytes))
        return std::move(*state);
    // Reached when the direct decoder gives no state; errors reported to the caller come from this
    // slower path.
    const auto root = parseJsonDocument(bytes);
    if (!root.ok())
        return root.error();
    JsonReader r(root.value());
    TrackerState state;
    state.readScalars(r, false);
    state.readCollections(r);
    // One check covers both reads, and a partly filled state is dropped here.
    if (r.failed())
        return r.error();
    return state;
}

TrackerChanges differences(const TrackerState &a, const TrackerState &b)
{
    TrackerChanges changes;
    bool scalarsDiffer = false;
    // The local change time counts too, so states that differ only in it still report scalars.
    TrackerScalars::forEach(
        [&](const auto &scalar) { scalarsDiffer |= !(a.*scalar.member == b.*scalar.member); });
    if (scalarsDiffer)
        changes |= TrackerChange::scalars;
    // Equal containers usually share their data, which makes these comparisons cheap.
    if (a.favorites != b.favorites)
        changes |= TrackerChange::favorites;
    if (a.history != b.history)
        changes |= TrackerChange::history;
    if (a.dailyReadingSeconds != b.dailyReadingSeconds)
        changes |= TrackerChange::dailyReadingSeconds;
    if (a.dailyPagesRead != b.dailyPagesRead)
        changes |= TrackerChange::dailyPagesRead;
    if (a.chapterReadingSeconds != b.chapterReadingSeconds)
        changes |= TrackerChange::chapterReadingSeconds;
    if (a.uniquePagesRead != b.uniquePagesRead)
        changes |= TrackerChange::uniquePagesRead;
    // Differing scalars and history, for example, give 1 | 4 = 5.
    return changes;
}
