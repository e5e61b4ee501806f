#pragma once

#include "ExtraState.h"
#include "TrackerState.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

/// The tracker's two JSON documents (the reader state file and the whole state of the journal),
/// written and read without building a QJsonDocument: with tens of thousands of pages read that tree
/// costs more than everything else a save does.
///
/// The writer gives the same bytes as QJsonDocument's compact form of the same values: keys sorted
/// as QJsonObject sorts them, numbers and escapes as its writer has them. The reader takes only
/// documents it understands completely and that decode without a fault; for anything else it answers
/// nothing and the caller decodes through the QJsonDocument path, whose rules (and messages) stay the
/// only ones.
namespace TrackerJson {

/// The page-id array as last written, kept by whoever writes the same set over and over (the store).
/// A page visit adds one id, so the next array is mostly the bytes of the last one: ids that still
/// share their text with the ones written last time are recognised by address and copied in runs.
/// One thread at a time.
class PageIdArray
{
public:
    PageIdArray();
    ~PageIdArray();
    PageIdArray(const PageIdArray &) = delete;
    PageIdArray &operator=(const PageIdArray &) = delete;

    /// The JSON array of `ids`, in order, as QJsonDocument writes it.
    const QByteArray &encode(const PageIdSet &ids);
    /// Takes over an array just read: `bytes` are the encoding of `ids`, `ends` where each quoted
    /// id ends in them.
    void adopt(const PageIdSet &ids, QByteArray bytes, std::vector<qsizetype> ends);
    void clear();

    /// A map's JSON object as the last save wrote it, reused while the map is that very one (its
    /// data shared): most saves change one map of three, or none. A map with the same keys and a few
    /// values changed (a visit counts one more page today) has those values rewritten in place.
    template<typename T> class MapObject
    {
    public:
        const QByteArray &encode(const QMap<QString, T> &map);
        void clear();

    private:
        bool rewriteValues(const QMap<QString, T> &map);

        QMap<QString, T> m_map;
        QByteArray m_bytes;
        /// Where each entry's value starts in m_bytes and where it ends, in the map's order.
        std::vector<qsizetype> m_valueAt;
        std::vector<qsizetype> m_valueEnd;
        bool m_valid = false;
    };
    MapObject<double> dailyReadingSeconds;
    MapObject<qint64> dailyPagesRead;
    MapObject<double> chapterReadingSeconds;

    /// How the last encode() went, for the benchmark.
    enum class Last
    {
        none,
        unchanged,
        merged,
        written
    };
    [[nodiscard]] Last last() const { return m_last; }

private:
    void write(const PageIdSet &ids);
    void merge(const PageIdSet &ids);
    /// The usual change, done in place: one id more.
    bool insertOne(const PageIdSet &ids);

    /// The ids last written; holding them keeps their texts where they are.
    PageIdSet m_ids;
    /// "[…]"; m_ends[i] is where the i-th quoted id ends (the comma or the closing bracket).
    QByteArray m_bytes;
    std::vector<qsizetype> m_ends;
    bool m_valid = false;
    Last m_last = Last::none;
};

/// The whole state (scalars and collections), as the journal and `inkvale-cli state` hold it.
[[nodiscard]] QByteArray encodeState(const TrackerState &state, PageIdArray *pageIds = nullptr);
/// The reader state file.
[[nodiscard]] QByteArray encodeFile(const ExtraState &state, PageIdArray *pageIds = nullptr);

/// Nothing when the document is anything but a well-formed state that decodes without a fault.
[[nodiscard]] std::optional<TrackerState> decodeState(QByteArrayView bytes);
/// `pageIds`, when given, takes over the page-id array read when it was written in order.
[[nodiscard]] std::optional<ExtraState> decodeFile(QByteArrayView bytes, PageIdArray *pageIds = nullptr);

} // namespace TrackerJson
