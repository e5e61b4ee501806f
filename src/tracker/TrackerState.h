#pragma once

#include "PageVisitRecord.h"
#include "model/PageIdSet.h"
#include "model/PageKey.h"
#include "model/Result.h"

#include <QByteArray>
#include <QFlags>
#include <QJsonObject>
#include <QLatin1StringView>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <tuple>
#include <type_traits>

class JsonReader;
namespace TrackerJson {
class PageIdArray;
}

/// The tracker's collections: what the reader state file holds. Maps are ordered so that the same
/// state always writes the same bytes.
struct TrackerCollections
{
    QList<PageKey> favorites;
    QList<PageVisitRecord> history;
    QMap<QString, double> dailyReadingSeconds;
    QMap<QString, qint64> dailyPagesRead;
    QMap<QString, double> chapterReadingSeconds;
    PageIdSet uniquePagesRead;

    /// Adds the six collections under their JSON keys.
    void writeCollections(QJsonObject &object) const;
    /// Reads the six collections, all required.
    void readCollections(JsonReader &reader);

    friend bool operator==(const TrackerCollections &, const TrackerCollections &) = default;
};

/// Everything the reading tracker keeps, as one value: the scalars (the user-defaults store holds
/// them) and the collections (the reader state file). Copies are cheap: the collections are shared
/// until one side changes them.
struct TrackerState : TrackerCollections
{
    qint64 vosPagesRead = 0;
    qint64 vosConsecutivePages = 0;
    qint64 bestConsecutivePages = 0;
    QString vosLastPageViewed = QStringLiteral("1-1");
    QString vosBreakingReadthrough;
    bool vosReturningVisitor = false;
    bool httpIsRetina = true;
    QString readerModeRaw = QStringLiteral("singlePage");
    QString themePresetRaw = QStringLiteral("vosLight");
    double totalReadingSeconds = 0;
    /// Seconds since 1970 of the last change made on this device or adopted from a newer one; 0 is never.
    double localStateUpdatedAt = 0;

    /// The scalars under their JSON names; `syncedOnly` leaves out the local change time, which a
    /// snapshot carries as its own update time.
    void writeScalars(QJsonObject &object, bool syncedOnly) const;
    void readScalars(JsonReader &reader, bool syncedOnly);

    /// The whole state as one JSON object: every scalar by its JSON name, then the collections.
    [[nodiscard]] QJsonObject toJsonObject() const;
    /// The same bytes as QJsonDocument's compact form of toJsonObject(), written directly.
    [[nodiscard]] QByteArray toJson(TrackerJson::PageIdArray *pageIds = nullptr) const;
    [[nodiscard]] static Decoded<TrackerState> fromJson(const QByteArray &bytes);

    friend bool operator==(const TrackerState &, const TrackerState &) = default;
};

/// One scalar of the tracker: where it is stored and what it is called in JSON. The default is the
/// member's initial value in TrackerState.
template<typename T> struct TrackerScalar
{
    /// The user-defaults key; the site's cookies carry the same names.
    QLatin1StringView key;
    /// The name in the cloud snapshot, the cloud record and the state's JSON form.
    QLatin1StringView jsonName;
    T TrackerState::*member;
    /// Travels between devices (the local change time does not: a snapshot has its own).
    bool synced = true;
    /// Set back to its default by the reset; preferences and the change time survive it.
    bool resetByClear = true;
};

namespace TrackerScalars {

using namespace Qt::StringLiterals;

// clang-format off
inline constexpr std::tuple all{
    TrackerScalar<qint64>{"VOSPagesRead"_L1, "vosPagesRead"_L1, &TrackerState::vosPagesRead},
    TrackerScalar<qint64>{"VOSConsecutivePages"_L1, "vosConsecutivePages"_L1, &TrackerState::vosConsecutivePages},
    TrackerScalar<qint64>{"BestConsecutivePages"_L1, "bestConsecutivePages"_L1, &TrackerState::bestConsecutivePages},
    TrackerScalar<QString>{"VOSLastPageViewed"_L1, "vosLastPageViewed"_L1, &TrackerState::vosLastPageViewed},
    TrackerScalar<QString>{"VOSBreakingReadthrough"_L1, "vosBreakingReadthrough"_L1, &TrackerState::vosBreakingReadthrough},
    TrackerScalar<bool>{"VOSReturningVisitor"_L1, "vosReturningVisitor"_L1, &TrackerState::vosReturningVisitor},
    TrackerScalar<bool>{"HTTP_IS_RETINA"_L1, "httpIsRetina"_L1, &TrackerState::httpIsRetina, true, false},
    TrackerScalar<QString>{"ReaderMode"_L1, "readerModeRaw"_L1, &TrackerState::readerModeRaw, true, false},
    TrackerScalar<QString>{"ThemePreset"_L1, "themePresetRaw"_L1, &TrackerState::themePresetRaw, true, false},
    TrackerScalar<double>{"TotalReadingSeconds"_L1, "totalReadingSeconds"_L1, &TrackerState::totalReadingSeconds},
    TrackerScalar<double>{"LocalStateUpdatedAt"_L1, "localStateUpdatedAt"_L1, &TrackerState::localStateUpdatedAt, false, false},
};
// clang-format on

/// Calls `visit` with every scalar's description, in the order above.
template<typename F> void forEach(F &&visit)
{
    std::apply([&](const auto &...scalar) { (visit(scalar), ...); }, all);
}

/// The user-defaults key (and cookie name) of a scalar.
template<typename T> [[nodiscard]] QLatin1StringView keyOf(T TrackerState::*member)
{
    QLatin1StringView found;
    forEach([&](const auto &scalar) {
        if constexpr (std::is_same_v<decltype(scalar.member), T TrackerState::*>) {
            if (scalar.member == member)
                found = scalar.key;
        }
    });
    return found;
}

} // namespace TrackerScalars

/// What a change of the tracker touched.
enum class TrackerChange : quint16
{
    scalars = 1 << 0,
    favorites = 1 << 1,
    history = 1 << 2,
    dailyReadingSeconds = 1 << 3,
    dailyPagesRead = 1 << 4,
    chapterReadingSeconds = 1 << 5,
    uniquePagesRead = 1 << 6,
    pendingQuickAction = 1 << 7,
    /// A change made on this device that is new to the other devices (a push is due).
    local = 1 << 8,
};
Q_DECLARE_FLAGS(TrackerChanges, TrackerChange)
Q_DECLARE_OPERATORS_FOR_FLAGS(TrackerChanges)

/// The parts in which two states differ (never `local` or `pendingQuickAction`).
[[nodiscard]] TrackerChanges differences(const TrackerState &a, const TrackerState &b);
