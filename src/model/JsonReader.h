#pragma once

#include "Result.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <QMap>
#include <QSet>

#include <functional>
#include <optional>

/// Reads the fields of one JSON object under strict rules: a required key that is missing or null
/// fails, a value of the wrong JSON type fails (an integer field holding 2.5 or "2" too), a null
/// optional counts as absent, unknown keys are ignored. The first failure is kept; later reads
/// return defaults so a decoder can read every field and check once at the end.
class JsonReader
{
public:
    explicit JsonReader(const QJsonValue &value);

    [[nodiscard]] bool failed() const { return m_error.has_value(); }
    [[nodiscard]] DecodeError error() const { return m_error.value_or(DecodeError{}); }
    void fail(const QString &message);

    [[nodiscard]] const QJsonObject &object() const { return m_object; }
    [[nodiscard]] bool has(QLatin1StringView key) const;

    QString string(QLatin1StringView key);
    qint64 integer(QLatin1StringView key);
    /// Any finite JSON number.
    double number(QLatin1StringView key);
    std::optional<double> optionalNumber(QLatin1StringView key);
    bool boolean(QLatin1StringView key);
    /// A URL is kept as the text it was written as, but must form one.
    QString url(QLatin1StringView key);
    QJsonValue value(QLatin1StringView key);
    QJsonArray array(QLatin1StringView key);
    QJsonObject objectValue(QLatin1StringView key);
    /// An object of finite numbers by text key.
    QMap<QString, double> numberMap(QLatin1StringView key);
    /// An object of integers by text key.
    QMap<QString, qint64> integerMap(QLatin1StringView key);
    /// An array of texts, as a set.
    QSet<QString> textSet(QLatin1StringView key);

    std::optional<QString> optionalString(QLatin1StringView key);
    std::optional<qint64> optionalInteger(QLatin1StringView key);
    std::optional<QString> optionalUrl(QLatin1StringView key);
    /// The value when present and not null.
    std::optional<QJsonValue> optionalValue(QLatin1StringView key);

    /// Decodes every element of a required array with the given decoder; one failing element fails all.
    template<typename T>
    QList<T> list(QLatin1StringView key, const std::function<Decoded<T>(const QJsonValue &)> &decode)
    {
        QList<T> items;
        const QJsonArray elements = array(key);
        items.reserve(elements.size());
        for (const QJsonValue &element : elements) {
            if (failed())
                break;
            Decoded<T> item = decode(element);
            if (!item.ok()) {
                fail(item.error().message);
                break;
            }
            items.append(std::move(item).value());
        }
        return items;
    }

    /// Forwards a nested decoder's failure.
    template<typename T> T nested(Decoded<T> decoded, T fallback = T())
    {
        if (decoded.ok())
            return std::move(decoded).value();
        fail(decoded.error().message);
        return fallback;
    }

    [[nodiscard]] static std::optional<qint64> toInteger(const QJsonValue &value);

private:
    QJsonValue required(QLatin1StringView key);
    void typeMismatch(QLatin1StringView key, const char *expected);

    QJsonObject m_object;
    std::optional<DecodeError> m_error;
};

/// Parses a whole document (trailing text fails it) and hands its top-level value to the decoder.
template<typename T>
Decoded<T> decodeJsonDocument(const QByteArray &bytes,
                              const std::function<Decoded<T>(const QJsonValue &)> &decode);

Decoded<QJsonValue> parseJsonDocument(const QByteArray &bytes);

template<typename T>
Decoded<T> decodeJsonDocument(const QByteArray &bytes,
                              const std::function<Decoded<T>(const QJsonValue &)> &decode)
{
    Decoded<QJsonValue> root = parseJsonDocument(bytes);
    if (!root.ok())
        return root.error();
    return decode(root.value());
}

/// The JSON object of a map keyed by text.
template<typename T> QJsonObject jsonObjectFrom(const QMap<QString, T> &map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

/// The JSON array of records that encode themselves with toJson().
template<typename T> QJsonArray jsonArrayFrom(const QList<T> &records)
{
    QJsonArray array;
    for (const T &record : records)
        array.append(record.toJson());
    return array;
}

/// A set of texts as a sorted array, so the same set always writes the same bytes.
[[nodiscard]] QJsonArray sortedJsonArray(const QSet<QString> &texts);
