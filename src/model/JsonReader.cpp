/*
 * Pulls typed fields out of a JSON object and keeps what went wrong in a single error slot. A
 * typed read fetches its value through required() or optionalValue(), checks the JSON type, and on
 * a mismatch calls fail() and returns an empty or zero result. Such a result can look like real
 * data, so a decoder has to check failed() before using what it read. parseJsonDocument() comes
 * before all this, turning bytes into the value a reader is built from, and sortedJsonArray()
 * serves the writing side.
 */
#include "JsonReader.h"

#include "TextReading.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

JsonReader::JsonReader(const QJsonValue &value)
{
    if (!value.isObject()) {
        // m_object stays empty, so later required reads fail as well, but this message is the one
        // kept. Optional reads simply come back absent.
        fail(u"Expected an object"_s);
        return;
    }
    m_object = value.toObject();
}

void JsonReader::fail(const QString &message)
{
    // Later errors are often consequences of the first, so the slot is not overwritten. Nothing
    // clears it either: a failed reader stays failed.
    if (!m_error)
        m_error = DecodeError{message};
}

bool JsonReader::has(QLatin1StringView key) const
{
    const auto it = m_object.constFind(key);
    return it != m_object.constEnd() && !it->isNull();
}

QJsonValue JsonReader::required(QLatin1StringView key)
{
    const auto it = m_object.constFind(key);
    // A null is reported just like a missing key. The null value returned here can make the caller
    // report a type mismatch too, but fail() drops that second message, so the missing key is what
    // the decoder sees.
    if (it == m_object.constEnd() || it->isNull()) {
        fail(u"No value associated with key \"%1\""_s.arg(key));
        return {};
    }
    return *it;
}

void JsonReader::typeMismatch(QLatin1StringView key, const char *expected)
{
    fail(u"Expected %1 for key \"%2\""_s.arg(QLatin1StringView(expected), key));
}

// For 7 both calls return 7, so it is accepted; for 2.5 they return 0 and 1, so it is refused.
// Stored values of 0 and 1 pass too, since each comes back the same from both calls.
std::optional<qint64> JsonReader::toInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger() hands back its fallback for fractions and out-of-range values; two different
    // fallbacks tell a real value from a refusal.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

QString JsonReader::string(QLatin1StringView key)
{
    const QJsonValue v = required(key);
    if (v.isUndefined())
        return {};
    if (!v.isString()) {
        typeMismatch(key, "a string");
        return {};
    }
    return v.toString();
}

qint64 JsonReader::integer(QLatin1StringView key)
{
    const QJsonValue v = required(key);
    if (v.isUndefined())
        return 0;
    const auto n = toInteger(v);
    if (!n) {
        typeMismatch(key, "an integer");
        return 0;
    }
    return *n;
}

double JsonReader::number(QLatin1StringView key)
{
    const QJsonValue v = required(key);
    if (v.isUndefined())
        return 0;
    if (!v.isDouble() || !std::isfinite(v.toDouble())) {
        typeMismatch(key, "a number");
        return 0;
    }
    return v.toDouble();
}

std::optional<double> JsonReader::optionalNumber(QLatin1StringView key)
{
    const auto v = optionalValue(key);
    // An absent key and a value of the wrong type both give nothing; failed() tells them apart, as
    // the latter records an error.
    if (!v)
        return std::nullopt;
    if (!v->isDouble() || !std::isfinite(v->toDouble())) {
        typeMismatch(key, "a number");
        return std::nullopt;
    }
    return v->toDouble();
}

bool JsonReader::boolean(QLatin1StringView key)
{
    const QJsonValue v = required(key);
    if (v.isUndefined())
        return false;
    if (!v.isBool()) {
        typeMismatch(key, "a boolean");
        return false;
    }
    return v.toBool();
}

QString JsonReader::url(QLatin1StringView key)
{
    const QString text = string(key);
    // After a failed string() the text is empty, and testing it would tell nothing new. An earlier
    // failure on another key skips the test as well, which loses nothing because the first error
    // is the one kept.
    if (!failed() && !TextReading::parsesAsUrl(text))
        fail(u"Invalid URL string for key \"%1\""_s.arg(key));
    return text;
}

QJsonValue JsonReader::value(QLatin1StringView key)
{
    return required(key);
}

QJsonArray JsonReader::array(QLatin1StringView key)
{
    const QJsonValue v = required(key);
    if (v.isUndefined())
        return {};
    if (!v.isArray()) {
        typeMismatch(key, "an array");
        return {};
    }
    return v.toArray();
}

std::optional<QJsonValue> JsonReader::optionalValue(QLatin1StringView key)
{
    if (!has(key))
        return std::nullopt;
    return m_object.value(key);
}

std::optional<QString> JsonReader::optionalString(QLatin1StringView key)
{
    const auto v = optionalValue(key);
    if (!v)
        return std::nullopt;
    if (!v->isString()) {
        typeMismatch(key, "a string");
        return std::nullopt;
    }
    return v->toString();
}

std::optional<qint64> JsonReader::optionalInteger(QLatin1StringView key)
{
    const auto v = optionalValue(key);
    if (!v)
        return std::nullopt;
    const auto n = toInteger(*v);
    // The empty result is passed on after the error is recorded, so the caller must not take it
    // for an absent key.
    if (!n)
        typeMismatch(key, "an integer");
    return n;
}

std::optional<QString> JsonReader::optionalUrl(QLatin1StringView key)
{
    const auto text = optionalString(key);
    if (text && !TextReading::parsesAsUrl(*text)) {
        fail(u"Invalid URL string for key \"%1\""_s.arg(key));
        return std::nullopt;
    }
    return text;
}

Decoded<QJsonValue> parseJsonDocument(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return DecodeError{u"The data is not valid JSON: %1"_s.arg(error.errorString())};
    // QJsonDocument holds either an array or an object once parsing succeeds, so whatever is not
    // an array is an object. Empty input has already been turned away as a parse error.
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

QJsonObject JsonReader::objectValue(QLatin1StringView key)
{
    const QJsonValue found = value(key);
    // The guard keeps a missing key from being described as a wrong type. In either case
    // toObject() gives an empty object, so numberMap() and integerMap() loop over nothing.
    if (!failed() && !found.isObject())
        fail(u"Expected an object for key \"%1\""_s.arg(key));
    return found.toObject();
}

QMap<QString, double> JsonReader::numberMap(QLatin1StringView key)
{
    QMap<QString, double> map;
    const QJsonObject found = objectValue(key);
    for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
        // The first bad entry ends the loop, but entries already inserted are still returned:
        // {"a": 1, "b": "x"} yields a map holding just "a" on a failed reader. The partial map is
        // no use without checking failed().
        if (!it->isDouble() || !std::isfinite(it->toDouble())) {
            fail(u"Expected a number in \"%1\""_s.arg(key));
            break;
        }
        map.insert(it.key(), it->toDouble());
    }
    return map;
}

QMap<QString, qint64> JsonReader::integerMap(QLatin1StringView key)
{
    QMap<QString, qint64> map;
    const QJsonObject found = objectValue(key);
    for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
        // Uses the same rule as integer(), so an entry of 2.5 fails the whole map instead of being
        // rounded.
        const auto count = toInteger(*it);
        if (!count) {
            fail(u"Expected an integer in \"%1\""_s.arg(key));
            break;
        }
        map.insert(it.key(), *count);
    }
    return map;
}

QSet<QString> JsonReader::textSet(QLatin1StringView key)
{
    QSet<QString> texts;
    const QJsonArray found = array(key);
    for (const QJsonValue &text : found) {
        if (!text.isString()) {
            fail(u"Expected text in \"%1\""_s.arg(key));
            break;
        }
        // Duplicate texts collapse into one entry without an error, so the set can be smaller than
        // the stored array.
        texts.insert(text.toString());
    }
    return texts;
}

QJsonArray sortedJsonArray(const QSet<QString> &texts)
{
    // QSet iterates in no fixed order, so the texts are copied to a list and sorted. The
    // comparison goes by character code, not by number or language: "10" comes before "9", and "B"
    // before "a".
    QStringList sorted(texts.cbegin(), texts.cend());
    std::sort(sorted.begin(), sorted.end());
    return QJsonArray::fromStringList(sorted);
}
