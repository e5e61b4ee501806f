/*
 * Turns tracker state into compact JSON bytes laid out as QJsonDocument would write them, and
 * reads such bytes back with a strict parser that gives std::nullopt for input it does not take.
 * Encoding gathers one closure per member, sorts them by name and runs them into a single growing
 * buffer. Decoding walks the root object once, offers each key to the shared collection reader
 * first and demands a full set of members at the end. A PageIdArray passed from save to save keeps
 * the last bytes of the big collections with their offsets, so a small change is patched in rather
 * than encoded afresh.
 */
#include "TrackerJson.h"

#include "model/ReferenceDate.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace TrackerJson {

namespace {

// ---------------------------------------------------------------------------------------------
// Writing

/// A byte buffer written through a raw pointer; grows by doubling, so appends stay cheap.
class Out
{
public:
    explicit Out(qsizetype reserve)
    {
        // The array is resized rather than reserved, so the bytes ahead of m_at exist and may be
        // written through the raw pointer. The floor of 256 gives doubling a sensible start when
        // the estimate is tiny.
        m_bytes.resize(std::max<qsizetype>(reserve, 256));
        m_base = m_bytes.data();
    }

    // Gives a pointer to at least n writable bytes at the end without counting them as written;
    // the caller follows up with done() or moves m_at itself. The pointer holds until the next
    // call that grows the buffer.
    char *room(qsizetype n)
    {
        if (m_at + n > m_bytes.size()) {
            // Doubling alone may not cover one big append: with 256 bytes held, 200 used and 1000
            // wanted, 512 is too small, so 1200 is taken.
            m_bytes.resize(std::max(m_bytes.size() * 2, m_at + n));
            // Resizing may move the storage, which leaves the old base pointer dangling.
            m_base = m_bytes.data();
        }
        return m_base + m_at;
    }
    // `end` must derive from the pointer the latest room() returned, since the new length is its
    // distance from m_base.
    void done(char *end) { m_at = end - m_base; }
    void put(char c)
    {
        *room(1) = c;
        ++m_at;
    }
    void put(const char *data, qsizetype n)
    {
        // The source must not lie inside this buffer: room() may move the storage before the copy
        // starts.
        std::memcpy(room(n), data, static_cast<size_t>(n));
        m_at += n;
    }
    void put(QByteArrayView bytes) { put(bytes.data(), bytes.size()); }
    [[nodiscard]] qsizetype size() const { return m_at; }
    QByteArray take()
    {
        // Trims the spare room so that just the written bytes are handed over. m_base is not
        // reset, so the object is finished with after this.
        m_bytes.resize(m_at);
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
    char *m_base = nullptr;
    // Count of bytes written so far; m_bytes is usually longer, and what lies beyond this mark is
    // unused room.
    qsizetype m_at = 0;
};

char hexDigit(unsigned value)
{
    // Expects 0 to 15; 11 gives 'a' + 1, which is 'b'.
    return static_cast<char>(value < 10 ? '0' + value : 'a' + value - 10);
}

char *escapeUnit(char *p, char16_t unit)
{
    *p++ = '\\';
    *p++ = 'u';
    *p++ = hexDigit((unit >> 12) & 0xf);
    *p++ = hexDigit((unit >> 8) & 0xf);
    *p++ = hexDigit((unit >> 4) & 0xf);
    *p++ = hexDigit(unit & 0xf);
    return p;
}

/// Room needed for any text of `units` UTF-16 units, quotes included.
qsizetype quotedRoom(qsizetype units)
{
    return units * 6 + 2;
}

/// QJsonDocument's escaping: the two JSON specials and control characters escaped, everything else
/// as UTF-8, a surrogate without its partner as \u with lower-case digits.
char *putQuoted(char *p, QStringView text)
{
    *p++ = '"';
    const char16_t *src = text.utf16();
    const char16_t *const end = src + text.size();
    while (src != end) {
        const char16_t u = *src++;
        if (u < 0x80) {
            if (u >= 0x20 && u != '"' && u != '\\') {
                *p++ = static_cast<char>(u);
                continue;
            }
            switch (u) {
            case '"':
                *p++ = '\\';
                *p++ = '"';
                break;
            case '\\':
                *p++ = '\\';
                *p++ = '\\';
                break;
            case 0x8:
                *p++ = '\\';
                *p++ = 'b';
                break;
            case 0xc:
                *p++ = '\\';
                *p++ = 'f';
                break;
            case 0xa:
                *p++ = '\\';
                *p++ = 'n';
                break;
            case 0xd:
                *p++ = '\\';
                *p++ = 'r';
                break;
            case 0x9:
                *p++ = '\\';
                *p++ = 't';
                break;
            default:
                p = escapeUnit(p, u);
            }
        } else if (u < 0x800) {
            *p++ = static_cast<char>(0xc0 | (u >> 6));
            *p++ = static_cast<char>(0x80 | (u & 0x3f));
        } else if (!QChar::isSurrogate(u)) {
            *p++ = static_cast<char>(0xe0 | (u >> 12));
            *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3f));
            *p++ = static_cast<char>(0x80 | (u & 0x3f));
        } else if (QChar::isHighSurrogate(u) && src != end && QChar::isLowSurrogate(*src)) {
            // Consumes the partner as well, so the pair yields one character: d83d de00 is U+1F600
            // and comes out as f0 9f 98 80.
            const char32_t c = QChar::surrogateToUcs4(u, *src++);
            *p++ = static_cast<char>(0xf0 | (c >> 18));
            *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            *p++ = static_cast<char>(0x80 | (c & 0x3f));
        } else {
            // Reached by a high surrogate at the end of the text or before something other than a
            // low one, and by a low one standing alone. UTF-8 has no form for these.
            p = escapeUnit(p, u);
        }
    }
    *p++ = '"';
    return p;
}

void putString(Out &out, QStringView text)
{
    // Reserving for the worst case once lets putQuoted write without checks; done() then counts
    // the bytes really used and leaves the rest as spare room.
    out.done(putQuoted(out.room(quotedRoom(text.size())), text));
}

void putKey(Out &out, QLatin1StringView key)
{
    // Every key written here is one of ours: plain ASCII that needs no escaping.
    out.put('"');
    out.put(key.data(), key.size());
    out.put("\":", 2);
}

void putInteger(Out &out, qint64 value)
{
    // The longest qint64, sign included, has 20 characters, so 24 is enough and to_chars cannot
    // run out of space.
    char *p = out.room(24);
    out.done(std::to_chars(p, p + 24, value).ptr);
}

/// The largest whole number below which every integer is a double.
constexpr double exactIntegers = 9007199254740992.0;

void putNumber(Out &out, double value)
{
    // QByteArray::number would spell these as inf or nan, which JSON does not allow.
    if (!std::isfinite(value)) {
        out.put("null", 4);
        return;
    }
    // QJsonValue keeps a whole number that a double holds exactly as an integer and writes it as
    // one (so 1e15 is written out in full and -0 as 0); anything else is the shortest form that
    // reads back as the same double.
    if (value == std::trunc(value) && std::fabs(value) <= exactIntegers) {
        // The range test above keeps this cast well defined; 120.0 is written as 120.
        putInteger(out, static_cast<qint64>(value));
        return;
    }
    out.put(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

void putBool(Out &out, bool value)
{
    if (value)
        out.put("true", 4);
    else
        out.put("false", 5);
}

// The names are laid down in sorted order by hand, because this bypasses the sort in putObject.
// The lengths must match the literals exactly: {"chapter": is 11 bytes.
void putPageKey(Out &out, const PageKey &key)
{
    out.put("{\"chapter\":", 11);
    putString(out, key.chapter);
    out.put(",\"page\":", 8);
    putInteger(out, key.page);
    out.put('}');
}

// The same hand-kept name order as in putPageKey applies here: chapterTitle, durationSeconds, key,
// timestamp. A new field has to go in at its sorted place.
void putVisit(Out &out, const PageVisitRecord &visit)
{
    out.put("{\"chapterTitle\":", 16);
    putString(out, visit.chapterTitle);
    out.put(",\"durationSeconds\":", 19);
    putNumber(out, visit.durationSeconds);
    out.put(",\"key\":", 7);
    putPageKey(out, visit.key);
    out.put(",\"timestamp\":", 13);
    putNumber(out, ReferenceDate::toSeconds(visit.timestamp));
    out.put('}');
}

// The choice is made at compile time and on the exact type: anything other than qint64 is written
// by way of double.
template<typename T> void putValue(Out &out, T value)
{
    if constexpr (std::is_same_v<T, qint64>)
        putInteger(out, value);
    else
        putNumber(out, value);
}

/// `valueAt` and `valueEnd`, when given, get where each value starts and ends.
template<typename T>
void putMap(Out &out, const QMap<QString, T> &map, std::vector<qsizetype> *valueAt = nullptr,
            std::vector<qsizetype> *valueEnd = nullptr)
{
    // QMap iterates in ascending key order, which is the order wanted in the output. Offsets count
    // from the start of `out`, so they index the object's own bytes when `out` was empty on entry:
    // in {"a":5} the value starts at 5 and ends at 6.
    out.put('{');
    bool first = true;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!first)
            out.put(',');
        first = false;
        putString(out, it.key());
        out.put(':');
        if (valueAt)
            valueAt->push_back(out.size());
        putValue(out, it.value());
        if (valueEnd)
            valueEnd->push_back(out.size());
    }
    out.put('}');
}

// Keeps the list's order, as a JSON array's order carries meaning; `putOne` must write one
// complete value. An empty list gives [].
template<typename T, typename F> void putList(Out &out, const QList<T> &items, F &&putOne)
{
    out.put('[');
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            out.put(',');
        putOne(out, items[i]);
    }
    out.put(']');
}

/// Appends the encoding of sorted texts: "[" then each quoted, comma-separated, "]"; records where
/// each quoted text ends.
void putSortedTexts(Out &out, const QList<QString> &sorted, std::vector<qsizetype> *ends)
{
    // Nothing is sorted here, so the caller has to pass the texts in order.
    out.put('[');
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        if (i > 0)
            out.put(',');
        putString(out, sorted[i]);
        if (ends)
            ends->push_back(out.size());
    }
    out.put(']');
}

qsizetype estimatedSize(const TrackerCollections &c, const PageIdArray *)
{
    // Just a starting size: too low costs a regrowth in room(), too high is trimmed by take().
    return 1024 + c.uniquePagesRead.size() * 16 + c.history.size() * 120 + c.favorites.size() * 40 +
           (c.dailyReadingSeconds.size() + c.dailyPagesRead.size() + c.chapterReadingSeconds.size()) * 32;
}

/// One member of a document being written.
struct Member
{
    QLatin1StringView name;
    // The closures hold references or pointers into the state being encoded, so they must run
    // while that state is alive and unchanged.
    std::function<void(Out &)> put;
};

/// QJsonObject keeps its keys sorted by UTF-16 code units; for our ASCII names that is byte order.
void putObject(Out &out, std::vector<Member> &members)
{
    // Sorts the caller's vector in place, which is why the order in which members are pushed does
    // not matter. For example, dailyPagesRead ends up before dailyReadingSeconds.
    std::sort(members.begin(), members.end(), [](const Member &a, const Member &b) {
        return std::string_view(a.name.data(), static_cast<size_t>(a.name.size())) <
               std::string_view(b.name.data(), static_cast<size_t>(b.name.size()));
    });
    out.put('{');
    bool first = true;
    for (const Member &member : members) {
        if (!first)
            out.put(',');
        first = false;
        putKey(out, member.name);
        member.put(out);
    }
    out.put('}');
}

// Encodes nothing yet; the closures run when putObject reaches them. With `pageIds` the three maps
// and the page ids come from its remembered bytes, without it they are written from scratch, and
// both ways feed the same member names.
void addCollections(std::vector<Member> &members, const TrackerCollections &c, PageIdArray *pageIds)
{
    members.push_back({"favorites"_L1, [&c](Out &out) { putList(out, c.favorites, &putPageKey); }});
    members.push_back({"history"_L1, [&c](Out &out) { putList(out, c.history, &putVisit); }});
    // `member` is a pointer to one of the three map caches in PageIdArray, so a single closure
    // shape serves both value types. The values are held by reference, not copied.
    const auto map = [pageIds](const auto &values, auto member) {
        return [&values, pageIds, member](Out &out) {
            if (pageIds)
                out.put((pageIds->*member).encode(values));
            else
                putMap(out, values);
        };
    };
    members.push_back(
        {"dailyReadingSeconds"_L1, map(c.dailyReadingSeconds, &PageIdArray::dailyReadingSeconds)});
    members.push_back({"dailyPagesRead"_L1, map(c.dailyPagesRead, &PageIdArray::dailyPagesRead)});
    members.push_back(
        {"chapterReadingSeconds"_L1, map(c.chapterReadingSeconds, &PageIdArray::chapterReadingSeconds)});
    members.push_back({"uniquePagesRead"_L1, [&c, pageIds](Out &out) {
                           if (pageIds) {
                               // encode() returns a reference to bytes the cache owns; they are
                               // copied into `out` at once, before a later call could change them.
                               out.put(pageIds->encode(c.uniquePagesRead));
                               return;
                           }
                           putSortedTexts(out, c.uniquePagesRead.sorted(), nullptr);
                       }});
}

// ---------------------------------------------------------------------------------------------
// Reading

/// The largest integer this reader takes as written: beyond it QJsonDocument may hold the value as a
/// double, and what it then makes of it is left to that path.
constexpr qint64 largestExactInteger = (qint64(1) << 53) - 1;

/// A strict reader of standard JSON. Every function answers false for anything it does not take:
/// bad syntax, a value of another type, anything unusual enough that only the general path should
/// judge it (raw control characters, lone surrogates, deep nesting, huge integers).
class Parser
{
public:
    // The bytes are not copied, so they must outlive the parser.
    explicit Parser(QByteArrayView bytes)
        : m_p(bytes.data())
        , m_end(bytes.data() + bytes.size())
    {}

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }
    bool eat(char c)
    {
        // Spaces are consumed even when the character does not match, but the character itself
        // stays. Callers depend on this to try one token and then another, as object() does with
        // '}' and a key.
        skipSpace();
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }
    [[nodiscard]] bool atEnd()
    {
        // Whitespace after the root value is accepted; any other byte there makes the decode fail.
        skipSpace();
        return m_p == m_end;
    }
    [[nodiscard]] const char *position() const { return m_p; }
    [[nodiscard]] qsizetype remaining() const { return m_end - m_p; }
    // A zero byte stands for the end of input, which spares callers a bounds check. Unlike eat(),
    // this does not skip spaces first.
    [[nodiscard]] char next() const { return m_p < m_end ? *m_p : '\0'; }

    /// `plain`: the text was plain ASCII without escapes, so its bytes are its own encoding.
    bool string(QString &out, bool *plain = nullptr)
    {
        skipSpace();
        if (m_p >= m_end || *m_p != '"')
            return false;
        // Scans for the closing quote first, as long as the bytes are plain ASCII, and converts
        // them in one go. The first backslash, control byte or non-ASCII byte ends this attempt.
        const char *start = ++m_p;
        while (m_p < m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                out = QString::fromLatin1(start, m_p - start);
                ++m_p;
                if (plain)
                    *plain = true;
                return true;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80)
                break;
            ++m_p;
        }
        if (plain)
            *plain = false;
        // Back to the first character after the quote: the slower reader decodes the text from its
        // beginning, including the part already scanned.
        m_p = start;
        return escapedString(out);
    }

    bool integer(qint64 &value)
    {
        const char *start = nullptr;
        bool whole = false;
        // Wholeness is judged by spelling, so 7.0 and 1e3 are refused here although their values
        // are whole.
        if (!scanNumber(start, whole) || !whole)
            return false;
        const auto result = std::from_chars(start, m_p, value);
        // Both limits are inclusive: 9007199254740991 is taken, 9007199254740992 is not. Digits
        // that overflow qint64 already fail through `ec`.
        return result.ec == std::errc() && result.ptr == m_p && value <= largestExactInteger &&
               value >= -largestExactInteger;
    }

    bool number(double &value)
    {
        const char *start = nullptr;
        bool whole = false;
        if (!scanNumber(start, whole))
            return false;
        if (whole) {
            // A whole number is an integer to QJsonDocument, and -0 is 0.
            qint64 n = 0;
            const auto result = std::from_chars(start, m_p, n);
            if (result.ec != std::errc() || result.ptr != m_p || n > largestExactInteger ||
                n < -largestExactInteger)
                return false;
            // Going through the integer is what turns -0 into plain 0, and the limits above make
            // the conversion to double exact.
            value = static_cast<double>(n);
            return true;
        }
        // A number out of double's range, such as 1e999, comes back with an error code and is
        // refused rather than rounded to infinity.
        const auto result = std::from_chars(start, m_p, value);
        return result.ec == std::errc() && result.ptr == m_p && std::isfinite(value);
    }

    bool boolean(bool &value)
    {
        // No word boundary is checked here. For `truex` this succeeds and the caller then fails,
        // since it finds x where a comma or closing bracket is due.
        if (literal("true")) {
            value = true;
            return true;
        }
        if (literal("false")) {
            value = false;
            return true;
        }
        return false;
    }

    // When the word is not there, nothing but leading space has been consumed, so the caller may
    // go on to try another kind of value.
    bool null() { return literal("null"); }

    /// Calls `member(key)` with the reader at each value; `member` must read it.
    template<typename F> bool object(F &&member)
    {
        if (!eat('{'))
            return false;
        if (eat('}'))
            return true;
        // After a comma a key is required, so {"a":1,} fails in string(). Repeated keys are not
        // noticed at this level; callbacks that care must track them.
        do {
            QString key;
            if (!string(key) || !eat(':') || !member(key))
                return false;
        } while (eat(','));
        return eat('}');
    }

    template<typename F> bool array(F &&element)
    {
        if (!eat('['))
            return false;
        if (eat(']'))
            return true;
        // `element` must consume one whole value, or the comma test after it looks at the wrong
        // byte. As in object(), a trailing comma is refused.
        do {
            if (!element())
                return false;
        } while (eat(','));
        return eat(']');
    }

    /// Reads and drops any value (an unknown key's).
    bool skipValue(int depth = 0)
    {
        // Each nested object or array recurses, so this bounds the stack used by hostile or
        // damaged input. The outermost skipped value has depth 0.
        if (depth > 64)
            return false;
        skipSpace();
        // Even a value that will be dropped has to be well formed, otherwise the position of the
        // next member could not be relied on.
        switch (next()) {
        case '{':
            return object([&](const QString &) { return skipValue(depth + 1); });
        case '[':
            return array([&] { return skipValue(depth + 1); });
        case '"': {
            QString ignored;
            return string(ignored);
        }
        case 't':
        case 'f': {
            bool ignored = false;
            return boolean(ignored);
        }
        case 'n':
            return null();
        // Covers numbers and everything unexpected: end of input arrives as a zero byte and is
        // turned down by scanNumber.
        default: {
            const char *start = nullptr;
            bool whole = false;
            // Just the spelling is checked, not the range, since the value is thrown away.
            return scanNumber(start, whole);
        }
        }
    }

private:
    bool literal(std::string_view word)
    {
        skipSpace();
        // The length test comes first so that the comparison cannot read past the end of the
        // input.
        if (m_end - m_p < static_cast<qsizetype>(word.size()) ||
            std::memcmp(m_p, word.data(), word.size()) != 0)
            return false;
        m_p += word.size();
        return true;
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Checks a number against the JSON grammar and moves past it without converting. On success
    // [start, m_p) is the number's text for from_chars; on failure the position may be anywhere
    // inside it.
    bool scanNumber(const char *&start, bool &whole)
    {
        skipSpace();
        start = m_p;
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        if (m_p >= m_end || !isDigit(*m_p))
            return false;
        // A leading zero stands alone. For 012 the scan stops after the 0, and the caller then
        // fails on the 1.
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        // Describes the spelling, not the value: a fraction or an exponent clears it, even in 1.0.
        whole = true;
        if (m_p < m_end && *m_p == '.') {
            whole = false;
            ++m_p;
            // At least one digit must follow the point, so `1.` is refused; the exponent has the
            // same rule.
            if (m_p >= m_end || !isDigit(*m_p))
                return false;
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            whole = false;
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p >= m_end || !isDigit(*m_p))
                return false;
            while (m_p < m_end && isDigit(*m_p))
                ++m_p;
        }
        return true;
    }

    bool hex4(char16_t &unit)
    {
        if (m_end - m_p < 4)
            return false;
        // Each digit shifts the earlier ones up by four bits: 00e9 runs through 0, 0, 0xe and ends
        // at 0xe9. Both letter cases are accepted, though the writer emits lower case.
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            unit <<= 4;
            if (c >= '0' && c <= '9')
                unit |= static_cast<char16_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                unit |= static_cast<char16_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                unit |= static_cast<char16_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // Matches U+FDD0 to U+FDEF and the last two code points of each plane, such as U+FFFE or
    // U+1FFFF; the mask ignores both the plane and the lowest bit.
    static bool isNonCharacter(char32_t c) { return (c >= 0xfdd0 && c <= 0xfdef) || (c & 0xfffe) == 0xfffe; }

    /// Continues after the opening quote.
    bool escapedString(QString &out)
    {
        // The result is built aside and moved into `out` at the closing quote, so a failed read
        // leaves the caller's string alone.
        QString text;
        text.reserve(32);
        while (m_p < m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                out = std::move(text);
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (++m_p >= m_end)
                    return false;
                const char kind = *m_p++;
                switch (kind) {
                case '"':
                case '\\':
                case '/':
                    text.append(QLatin1Char(kind));
                    break;
                case 'b':
                    text.append(QChar(0x8));
                    break;
                case 'f':
                    text.append(QChar(0xc));
                    break;
                case 'n':
                    text.append(QChar(0xa));
                    break;
                case 'r':
                    text.append(QChar(0xd));
                    break;
                case 't':
                    text.append(QChar(0x9));
                    break;
                case 'u': {
                    char16_t unit = 0;
                    // An escaped NUL counts as unusual input and ends the read.
                    if (!hex4(unit) || unit == 0)
                        return false;
                    if (QChar::isHighSurrogate(unit)) {
                        char16_t low = 0;
                        if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                            return false;
                        m_p += 2;
                        if (!hex4(low) || !QChar::isLowSurrogate(low))
                            return false;
                        text.append(QChar(unit));
                        text.append(QChar(low));
                    } else if (QChar::isLowSurrogate(unit)) {
                        return false;
                    } else {
                        text.append(QChar(unit));
                    }
                    break;
                }
                default:
                    return false;
                }
                continue;
            }
            if (c < 0x80) {
                text.append(QLatin1Char(static_cast<char>(c)));
                ++m_p;
                continue;
            }
            // UTF-8, strictly: no overlong forms, no surrogates, nothing past U+10FFFF.
            int extra = 0;
            char32_t code = 0;
            char32_t least = 0;
            // Lead bytes c0 and c1 could start nothing but overlong forms, and f5 upwards would go
            // past the Unicode range. For c3 a9 the lead gives 3 and the next byte 0x29, so the
            // code is 3 * 64 + 41 = 0xe9.
            if (c >= 0xc2 && c <= 0xdf) {
                extra = 1;
                code = c & 0x1f;
                least = 0x80;
            } else if (c >= 0xe0 && c <= 0xef) {
                extra = 2;
                code = c & 0x0f;
                least = 0x800;
            } else if (c >= 0xf0 && c <= 0xf4) {
                extra = 3;
                code = c & 0x07;
                least = 0x10000;
            } else {
                return false;
            }
            // m_p still stands on the lead byte, so extra + 1 bytes must remain.
            if (m_end - m_p <= extra)
                return false;
            for (int i = 1; i <= extra; ++i) {
                const auto follow = static_cast<unsigned char>(m_p[i]);
                if ((follow & 0xc0) != 0x80)
                    return false;
                code = (code << 6) | (follow & 0x3f);
            }
            // `least` catches overlong forms that the lead byte alone does not reveal: e0 80 80
            // decodes to 0, below the 0x800 a three-byte form must reach.
            if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) || isNonCharacter(code))
                return false;
            m_p += extra + 1;
            // QString stores UTF-16, so a code point beyond the basic plane has to go in as two
            // units.
            if (code >= 0x10000) {
                text.append(QChar(QChar::highSurrogate(code)));
                text.append(QChar(QChar::lowSurrogate(code)));
            } else {
                text.append(QChar(static_cast<char16_t>(code)));
            }
        }
        // The input ended before a closing quote.
        return false;
    }

    const char *m_p;
    const char *m_end;
};

/// Reads an object whose every key is known and required (unknown keys are skipped); a key seen twice
/// is left to the general path.
template<size_t N> struct RecordReader
{
    // A name's position here is the number passed to `field`, so the order is part of the contract
    // with the caller.
    std::array<QLatin1StringView, N> names;

    template<typename F> bool read(Parser &parser, F &&field) const
    {
        // One bit per name; N must stay below the width of unsigned for the shifts to be valid.
        unsigned seen = 0;
        const bool ok = parser.object([&](const QString &key) {
            for (size_t i = 0; i < N; ++i) {
                if (key == names[i]) {
                    if (seen & (1u << i))
                        return false;
                    seen |= 1u << i;
                    return field(i);
                }
            }
            return parser.skipValue();
        });
        // With four names the full mask is 15; a missing field leaves a gap and fails the record,
        // even if the syntax was fine.
        return ok && seen == (1u << N) - 1;
    }
};

bool readPageKey(Parser &parser, PageKey &key)
{
    static const RecordReader<2> reader{{"chapter"_L1, "page"_L1}};
    QString chapter;
    qint64 page = 0;
    const bool ok = reader.read(
        parser, [&](size_t field) { return field == 0 ? parser.string(chapter) : parser.integer(page); });
    // The caller's key is replaced when both fields were read, and left untouched otherwise.
    if (ok)
        key = PageKey::raw(chapter, page);
    return ok;
}

bool readVisit(Parser &parser, PageVisitRecord &visit)
{
    // The case numbers below follow this order, so a name moved here needs its case moved too. The
    // order in the input is free.
    static const RecordReader<4> reader{{"key"_L1, "chapterTitle"_L1, "timestamp"_L1, "durationSeconds"_L1}};
    double timestamp = 0;
    const bool ok = reader.read(parser, [&](size_t field) {
        switch (field) {
        case 0:
            return readPageKey(parser, visit.key);
        case 1:
            return parser.string(visit.chapterTitle);
        case 2:
            return parser.number(timestamp);
        default:
            return parser.number(visit.durationSeconds);
        }
    });
    // On failure the visit may be partly filled, so callers must drop it. The timestamp is
    // converted last, once the whole record is known to be good.
    if (ok)
        visit.timestamp = ReferenceDate::fromSeconds(timestamp);
    return ok;
}

template<typename T> bool readMap(Parser &parser, QMap<QString, T> &map)
{
    // A repeated key does not fail: QMap::insert replaces the earlier value, so the last one
    // stands. The first bad value stops the whole read.
    return parser.object([&](const QString &key) {
        T value{};
        bool ok = false;
        if constexpr (std::is_same_v<T, qint64>)
            ok = parser.integer(value);
        else
            ok = parser.number(value);
        if (ok)
            map.insert(key, value);
        return ok;
    });
}

bool readPageIds(Parser &parser, PageIdSet &ids, PageIdArray *remember)
{
    // Puts the position on the opening bracket, since all offsets recorded below count from there.
    parser.skipSpace();
    const char *arrayStart = parser.position();
    // Commas before the first ']' are a fair guess at the count.
    const char *guessEnd =
        static_cast<const char *>(std::memchr(arrayStart, ']', static_cast<size_t>(parser.remaining())));
    // The guess sizes the reservation and nothing else, so a comma or bracket inside an id does no
    // harm.
    QList<QString> texts;
    texts.reserve(guessEnd ? std::count(arrayStart, guessEnd, ',') + 1 : 0);
    std::vector<qsizetype> ends;
    // Canonical: exactly the bytes this writer gives for the sorted set, so they can be kept as the
    // last array written.
    bool canonical = remember != nullptr;
    // Points into the input bytes, not into a QString, so it stays valid after the text is moved
    // into the list.
    std::string_view previous;
    const bool ok = parser.array([&] {
        // A space after a comma shows up here as a byte other than the quote; such bytes are not
        // what the writer emits and cannot be reused.
        if (parser.next() != '"')
            canonical = false;
        const char *start = parser.position();
        QString text;
        bool plain = false;
        if (!parser.string(text, &plain))
            return false;
        if (canonical) {
            // Plain ASCII compares bytewise as QString compares its units.
            const std::string_view inner(start + 1, static_cast<size_t>(parser.position() - start - 2));
            // The strict comparison also rules out duplicates. That keeps the k-th recorded end
            // with the k-th id of the sorted set, which merge() and insertOne() depend on.
            canonical = plain && (parser.next() == ',' || parser.next() == ']') &&
                        (texts.isEmpty() || previous < inner);
            previous = inner;
            // Just past the closing quote: for ["a","b"] the ends are 4 and 8.
            ends.push_back(parser.position() - arrayStart);
        }
        texts.append(std::move(text));
        return true;
    });
    if (!ok)
        return false;
    // Written in order, the ids are taken as they are; anything else is sorted once here.
    ids = PageIdSet::fromList(std::move(texts));
    // The bytes are copied, so the cache does not depend on the input buffer. When they cannot be
    // kept, clear() drops the remembered maps along with the ids.
    if (remember) {
        if (canonical)
            remember->adopt(ids, QByteArray(arrayStart, parser.position() - arrayStart), std::move(ends));
        else
            remember->clear();
    }
    return true;
}

enum CollectionBit : unsigned
{
    favoritesBit = 1u << 0,
    historyBit = 1u << 1,
    dailyReadingSecondsBit = 1u << 2,
    dailyPagesReadBit = 1u << 3,
    chapterReadingSecondsBit = 1u << 4,
    uniquePagesReadBit = 1u << 5,
    // All six bits, 63: the value `seen` must reach for a decode to count as complete.
    allCollections = (1u << 6) - 1,
};

/// Reads the member `key` when it is a collection; `handled` says whether it was one.
bool readCollection(Parser &parser, const QString &key, TrackerCollections &c, unsigned &seen,
                    PageIdArray *remember, bool &handled)
{
    // Two answers are given: false means the read failed and must stop, while true with `handled`
    // false means the key is no collection and its value is still waiting to be read by the
    // caller.
    handled = true;
    // Refuses a second member of the same name. It is tested before the value is read, because
    // reading again would append to lists that are already filled.
    const auto once = [&seen](unsigned bit) {
        if (seen & bit)
            return false;
        seen |= bit;
        return true;
    };
    if (key == "favorites"_L1) {
        return once(favoritesBit) && parser.array([&] {
            PageKey pageKey;
            if (!readPageKey(parser, pageKey))
                return false;
            c.favorites.append(pageKey);
            return true;
        });
    }
    if (key == "history"_L1) {
        return once(historyBit) && parser.array([&] {
            PageVisitRecord visit;
            if (!readVisit(parser, visit))
                return false;
            c.history.append(std::move(visit));
            return true;
        });
    }
    if (key == "dailyReadingSeconds"_L1)
        return once(dailyReadingSecondsBit) && readMap(parser, c.dailyReadingSeconds);
    if (key == "dailyPagesRead"_L1)
        return once(dailyPagesReadBit) && readMap(parser, c.dailyPagesRead);
    if (key == "chapterReadingSeconds"_L1)
        return once(chapterReadingSecondsBit) && readMap(parser, c.chapterReadingSeconds);
    if (key == "uniquePagesRead"_L1)
        return once(uniquePagesReadBit) && readPageIds(parser, c.uniquePagesRead, remember);
    handled = false;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------

PageIdArray::PageIdArray() = default;
PageIdArray::~PageIdArray() = default;

// Tries the cheapest way first: the same shared map returns the old bytes, a map with the same
// keys and few new values gets patched, and anything else is written whole. The reference stays
// good until the next encode() or clear().
template<typename T> const QByteArray &PageIdArray::MapObject<T>::encode(const QMap<QString, T> &map)
{
    if (m_valid && map.isSharedWith(m_map))
        return m_bytes;
    if (m_valid && rewriteValues(map)) {
        // Also done when no value differed, so that the next call with this map passes the quick
        // sharing test. Holding the copy makes a later change to the caller's map detach, which
        // leaves the old contents here to compare with.
        m_map = map;
        return m_bytes;
    }
    Out out(map.size() * 24 + 2);
    m_valueAt.clear();
    m_valueEnd.clear();
    m_valueAt.reserve(static_cast<std::size_t>(map.size()));
    m_valueEnd.reserve(static_cast<std::size_t>(map.size()));
    // `out` is fresh, so the recorded offsets are offsets into m_bytes.
    putMap(out, map, &m_valueAt, &m_valueEnd);
    m_bytes = out.take();
    m_map = map;
    m_valid = true;
    return m_bytes;
}

// Works in two passes: the first compares and collects, the second edits. A false answer comes
// from the first pass alone, so the bytes and offsets still describe m_map when the caller falls
// back to a full write.
template<typename T> bool PageIdArray::MapObject<T>::rewriteValues(const QMap<QString, T> &map)
{
    // More changed values than this and writing the whole object is as quick.
    constexpr std::size_t most = 8;
    // Equal sizes let one loop condition serve both iterators; with equal keys at each step, the
    // layout around the values is unchanged.
    if (map.size() != m_map.size())
        return false;
    std::array<std::size_t, most> changed{};
    std::array<T, most> values{};
    std::size_t count = 0;
    std::size_t index = 0;
    for (auto now = map.cbegin(), before = m_map.cbegin(); now != map.cend(); ++now, ++before, ++index) {
        // The keys of a map copied and changed are mostly the very same strings.
        const QString &key = now.key();
        if (key.constData() != before.key().constData() && key != before.key())
            return false;
        // Compared as written: -0.0 equals 0.0 but is written otherwise.
        if (std::memcmp(&now.value(), &before.value(), sizeof(T)) == 0)
            continue;
        if (count == most)
            return false;
        // Indexes are collected in ascending order, which the second pass needs for its running
        // shifts.
        changed[count] = index;
        values[count] = now.value();
        ++count;
    }
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t at = changed[k];
        Out value(32);
        putValue(value, values[k]);
        const qsizetype start = m_valueAt[at];
        // How much longer or shorter the new text is. In {"a":9,"b":5}, changing 9 to 10 gives 1:
        // the first end moves from 6 to 7 and the value of b from 11 to 12.
        const qsizetype shift = value.size() - (m_valueEnd[at] - start);
        m_bytes.replace(start, m_valueEnd[at] - start, value.take());
        m_valueEnd[at] += shift;
        if (shift != 0) {
            // Values further on move with the bytes. Later rounds of the outer loop read these
            // corrected offsets, so several changes in one call stay aligned.
            for (std::size_t later = at + 1; later < m_valueAt.size(); ++later) {
                m_valueAt[later] += shift;
                m_valueEnd[later] += shift;
            }
        }
    }
    return true;
}

template<typename T> void PageIdArray::MapObject<T>::clear()
{
    m_map = {};
    m_bytes = {};
    m_valueAt = {};
    m_valueEnd = {};
    m_valid = false;
}

// The member definitions live in this source file, so the value types in use are instantiated
// here; a further type would need its own line.
template class PageIdArray::MapObject<double>;
template class PageIdArray::MapObject<qint64>;

// Forgets the ids and the three maps together, so the next encode of each writes from scratch.
void PageIdArray::clear()
{
    dailyReadingSeconds.clear();
    dailyPagesRead.clear();
    chapterReadingSeconds.clear();
    m_ids = {};
    m_bytes = {};
    m_ends = {};
    m_valid = false;
}

// Takes over bytes that came from elsewhere as if write() had made them. The caller vouches that
// they encode `ids` in order and that ends[k] lies just past the closing quote of the k-th id.
void PageIdArray::adopt(const PageIdSet &ids, QByteArray bytes, std::vector<qsizetype> ends)
{
    m_ids = ids;
    m_bytes = std::move(bytes);
    m_ends = std::move(ends);
    m_valid = true;
}

// Returns the array's bytes, doing as little as the change since the last call allows, and notes
// in m_last which way was taken. The reference is good until the cache next changes.
const QByteArray &PageIdArray::encode(const PageIdSet &ids)
{
    if (m_valid && ids.isSharedWith(m_ids)) {
        m_last = Last::unchanged;
        return m_bytes;
    }
    if (m_valid)
        merge(ids);
    else
        write(ids);
    return m_bytes;
}

// Encodes all ids and records the end of each, the state that later merges build on.
void PageIdArray::write(const PageIdSet &ids)
{
    std::vector<qsizetype> ends;
    ends.reserve(static_cast<size_t>(ids.size()));
    Out out(ids.size() * 16 + 2);
    out.put('[');
    for (const QString &id : ids) {
        // More than the bracket has been written, so an id precedes this one.
        if (out.size() > 1)
            out.put(',');
        putString(out, id);
        ends.push_back(out.size());
    }
    out.put(']');
    m_ids = ids;
    m_bytes = out.take();
    m_ends = std::move(ends);
    m_valid = true;
    m_last = Last::written;
}

bool PageIdArray::insertOne(const PageIdSet &ids)
{
    // A visit to a page not read before: the set is the one of the last save with one id inserted,
    // which its lineage tells without comparing the tens of thousands of ids.
    const PageIdSet::Insertion insertion = ids.lastInsertion();
    const qsizetype size = m_ids.size();
    // All of this must hold for the shortcut: a known insertion, made into exactly the remembered
    // version, and one id more than before. An empty old set is left to the general merge, as the
    // added comma would have no neighbour to separate.
    if (insertion.into == 0 || insertion.into != m_ids.version() || size == 0 || ids.size() != size + 1)
        return false;
    const qsizetype at = insertion.at;
    const QList<QString> &now = ids.sorted();
    char buffer[256];
    const QString &added = now[at];
    // The extra byte is for the comma. At six bytes per unit plus three, 256 bytes take ids of up
    // to 42 units; longer ones go through the full merge.
    if (quotedRoom(added.size()) + 1 > qsizetype(sizeof buffer))
        return false;
    char *end = buffer;
    // Before the first id the comma follows it; anywhere else it comes first.
    if (at > 0)
        *end++ = ',';
    end = putQuoted(end, added);
    if (at == 0)
        *end++ = ',';
    const qsizetype length = end - buffer;
    // Right after the opening bracket, or right after the closing quote of the id before it.
    const qsizetype where = at == 0 ? 1 : m_ends[static_cast<size_t>(at - 1)];
    m_bytes.insert(where, QByteArrayView(buffer, length));
    // The trailing comma is not part of the first id's text. Putting "a" before ["b"] inserts 4
    // bytes at 1 and ends at 4; putting "c" after it inserts 4 bytes at 4 and ends at 8.
    const qsizetype addedEnd = at == 0 ? 1 + length - 1 : where + length;
    m_ends.insert(m_ends.begin() + at, addedEnd);
    // The ids behind the new one keep their bytes but sit further along, so their ends move by the
    // inserted length, comma included.
    for (auto it = m_ends.begin() + at + 1; it != m_ends.end(); ++it)
        *it += length;
    m_ids = ids;
    m_last = Last::merged;
    return true;
}

void PageIdArray::merge(const PageIdSet &ids)
{
    if (insertOne(ids))
        return;
    // Both lists are sorted, and a set changed by an insert still holds the old strings (same
    // addresses), so one walk side by side finds the runs whose bytes can be copied as they are;
    // only new ids are encoded. Equal texts that are other strings are compared and copied too.
    const QList<QString> &before = m_ids.sorted();
    const QList<QString> &now = ids.sorted();
    // Equal address and size settle the common case without reading the text; the full comparison
    // is the fallback.
    const auto same = [](const QString &a, const QString &b) {
        return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
    };
    std::vector<qsizetype> ends;
    ends.reserve(static_cast<size_t>(now.size()));
    Out out(m_bytes.size() + 64);
    out.put('[');
    qsizetype i = 0;
    qsizetype j = 0;
    while (j < now.size()) {
        // Ids that are gone.
        while (i < before.size() && !same(before[i], now[j]) && before[i] < now[j])
            ++i;
        if (j > 0)
            out.put(',');
        if (i < before.size() && same(before[i], now[j])) {
            // Extends over as many matching ids as possible, so their quotes and the commas
            // between them are copied as one block.
            const qsizetype first = i;
            do {
                ++i;
                ++j;
            } while (i < before.size() && j < now.size() && same(before[i], now[j]));
            // Start of the run's first quoted text: past the bracket, or past the comma that
            // follows the previous id.
            const qsizetype from = first == 0 ? 1 : m_ends[static_cast<size_t>(first - 1)] + 1;
            // Taken before the copy. With old ["a","c","d"] (ends 4, 8, 12) and b new, the run c,
            // d starts at 5 in the old bytes and at 9 in the new ones, so the shift is 4 and its
            // ends become 12 and 16.
            const qsizetype shift = out.size() - from;
            out.put(m_bytes.constData() + from, m_ends[static_cast<size_t>(i - 1)] - from);
            for (qsizetype k = first; k < i; ++k)
                ends.push_back(m_ends[static_cast<size_t>(k)] + shift);
        } else {
            putString(out, now[j]);
            ends.push_back(out.size());
            ++j;
        }
    }
    out.put(']');
    // The old ids, bytes and ends are read up to this point, so all three are replaced together
    // after the walk.
    m_ids = ids;
    m_bytes = out.take();
    m_ends = std::move(ends);
    m_last = Last::merged;
}

// Scalars and collections go into one member list, and putObject fixes their order. `pageIds` may
// be null, and then nothing is remembered.
QByteArray encodeState(const TrackerState &state, PageIdArray *pageIds)
{
    std::vector<Member> members;
    members.reserve(20);
    TrackerScalars::forEach([&](const auto &scalar) {
        const auto *value = &(state.*scalar.member);
        using T = std::remove_cvref_t<decltype(*value)>;
        // Captures a pointer to the field, not its value, and picks the writer from the field's
        // type at compile time. Types other than the three named must be accepted by putString.
        members.push_back({scalar.jsonName, [value](Out &out) {
                               if constexpr (std::is_same_v<T, qint64>)
                                   putInteger(out, *value);
                               else if constexpr (std::is_same_v<T, double>)
                                   putNumber(out, *value);
                               else if constexpr (std::is_same_v<T, bool>)
                                   putBool(out, *value);
                               else
                                   putString(out, *value);
                           }});
    });
    addCollections(members, state, pageIds);
    Out out(estimatedSize(state, pageIds) + 1024);
    putObject(out, members);
    return out.take();
}

QByteArray encodeFile(const ExtraState &state, PageIdArray *pageIds)
{
    std::vector<Member> members;
    members.reserve(8);
    addCollections(members, state, pageIds);
    // Without a date the member is left out altogether rather than written as null; decodeFile
    // accepts both.
    if (state.updatedAt) {
        const double seconds = ReferenceDate::toSeconds(*state.updatedAt);
        // `seconds` is captured by value because it goes out of scope before putObject runs the
        // closure.
        members.push_back({"updatedAt"_L1, [seconds](Out &out) { putNumber(out, seconds); }});
    }
    Out out(estimatedSize(state, pageIds));
    putObject(out, members);
    return out.take();
}

// Succeeds when the root object is well formed, nothing follows it, and each known member occurs
// exactly once. Unknown members are skipped, and a partly filled state is not returned.
std::optional<TrackerState> decodeState(QByteArrayView bytes)
{
    Parser parser(bytes);
    TrackerState state;
    unsigned seen = 0;
    constexpr unsigned scalarCount = std::tuple_size_v<decltype(TrackerScalars::all)>;
    // The scalars are tracked as bits of one unsigned, so their number must stay under its width.
    static_assert(scalarCount + 6 <= 32);
    unsigned scalarsSeen = 0;
    const bool ok = parser.object([&](const QString &key) {
        bool handled = false;
        if (!readCollection(parser, key, state, seen, nullptr, handled))
            return false;
        if (handled)
            return true;
        bool matched = false;
        bool read = true;
        unsigned index = 0;
        TrackerScalars::forEach([&](const auto &scalar) {
            // The index moves on before the early return, so each scalar keeps the same bit
            // whichever key is being looked up.
            const unsigned bit = 1u << index++;
            if (matched || key != scalar.jsonName)
                return;
            matched = true;
            // A repeated scalar fails the decode instead of overwriting the first value.
            if (scalarsSeen & bit) {
                read = false;
                return;
            }
            scalarsSeen |= bit;
            auto &value = state.*scalar.member;
            using T = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<T, qint64>)
                read = parser.integer(value);
            else if constexpr (std::is_same_v<T, double>)
                read = parser.number(value);
            else if constexpr (std::is_same_v<T, bool>)
                read = parser.boolean(value);
            else
                read = parser.string(value);
        });
        // When no scalar matched, the value has not been read yet and must be skipped to reach the
        // next member.
        return matched ? read : parser.skipValue();
    });
    // The last mask has one bit per scalar, so a single missing one is enough to refuse the
    // document.
    if (!ok || !parser.atEnd() || seen != allCollections || scalarsSeen != (1u << scalarCount) - 1)
        return std::nullopt;
    return state;
}

// Like decodeState, but for the collections plus an optional date. When `pageIds` is given, it may
// take over the id array's bytes, so that the first save after loading need not encode them again.
std::optional<ExtraState> decodeFile(QByteArrayView bytes, PageIdArray *pageIds)
{
    Parser parser(bytes);
    ExtraState state;
    unsigned seen = 0;
    bool updatedSeen = false;
    const bool ok = parser.object([&](const QString &key) {
        bool handled = false;
        if (!readCollection(parser, key, state, seen, pageIds, handled))
            return false;
        if (handled)
            return true;
        if (key == "updatedAt"_L1) {
            // Set for a null as well, so a null followed by a date counts as a repeat and is
            // refused.
            if (updatedSeen)
                return false;
            updatedSeen = true;
            // A null optional counts as absent.
            if (parser.null())
                return true;
            double seconds = 0;
            if (!parser.number(seconds))
                return false;
            state.updatedAt = ReferenceDate::fromSeconds(seconds);
            return true;
        }
        return parser.skipValue();
    });
    // updatedSeen is not tested because the date may be missing. The cache is cleared because the
    // id array may have been adopted before a later member failed, and it would then describe a
    // state the caller did not get.
    if (!ok || !parser.atEnd() || seen != allCollections) {
        if (pageIds)
            pageIds->clear();
        return std::nullopt;
    }
    return state;
}

} // namespace TrackerJson
