#include "TextReading.h"

#include <QUrl>

#include <array>
#include <cstring>
#include <limits>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TextReading {

std::optional<qint64> parseInt64(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate towards the negative side so that the minimum value fits.
    qint64 value = 0;
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    if (value == min)
        return std::nullopt;
    return -value;
}

std::optional<double> parseDecimal(QStringView text)
{
    qsizetype i = 0;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-'))
        i = 1;
    bool sawDigit = false;
    bool sawPoint = false;
    for (qsizetype j = i; j < text.size(); ++j) {
        const QChar c = text[j];
        if (c == u'.') {
            if (sawPoint)
                return std::nullopt;
            sawPoint = true;
        } else if (c >= u'0' && c <= u'9') {
            sawDigit = true;
        } else {
            return std::nullopt;
        }
    }
    if (!sawDigit)
        return std::nullopt;
    bool ok = false;
    const double value = text.toString().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

namespace {

bool isAsciiHex(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// An "http" or "https" address of the one shape the site writes for its images, which QUrl's strict
// parse accepts whatever follows the host: a host of plain lower-case DNS labels (letters, digits and
// inner single hyphens, at most 63 each, the last starting with a letter so it is never read as an
// IP address, none spelling an IDNA prefix), no user, password or port, then only printable ASCII
// other than what the strict parse refuses (" < > \ ^ ` { | }), with every "%" opening an escape.
// It answers only "certainly valid"; everything else is left to QUrl, so the answers never differ.
bool plainWebAddress(QStringView text)
{
    // What may follow the host as it is: printable ASCII but for the refused characters; "%" is
    // checked on its own.
    static constexpr auto allowed = [] {
        std::array<bool, 128> table{};
        for (int c = 0x21; c < 0x7F; ++c)
            table[c] = true;
        for (const char refused : std::string_view("\"<>\\^`{|}%"))
            table[static_cast<unsigned char>(refused)] = false;
        return table;
    }();

    const char16_t *data = text.utf16();
    const qsizetype size = text.size();
    // The scheme compared four characters at a time: the general comparison costs more than the rest
    // of a short address.
    const auto four = [&](qsizetype at) {
        std::uint64_t value;
        std::memcpy(&value, data + at, sizeof value);
        return value;
    };
    const auto spelled = [](const char16_t(&letters)[5]) {
        std::uint64_t value;
        std::memcpy(&value, letters, sizeof value);
        return value;
    };
    qsizetype i = 0;
    if (size >= 8 && four(0) == spelled(u"http") && four(4) == spelled(u"s://"))
        i = 8;
    else if (size >= 7 && four(0) == spelled(u"http") && four(3) == spelled(u"p://"))
        i = 7;
    else
        return false;
    const qsizetype host = i;
    // A page's addresses nearly all name one or two hosts: the last two hosts found good on this thread
    // are remembered, and text that names one of them again, whole, skips the host's rules.
    struct KnownHost
    {
        std::array<char16_t, 64> name{};
        qsizetype size = 0;
    };
    thread_local std::array<KnownHost, 2> known{};
    const auto names = [&](const KnownHost &h) {
        const qsizetype end = host + h.size;
        return h.size > 0 && end <= size && (end == size || data[end] == u'/') &&
               std::memcmp(data + host, h.name.data(), h.size * sizeof(char16_t)) == 0;
    };
    if (names(known[0])) {
        i += known[0].size;
    } else if (names(known[1])) {
        i += known[1].size;
        std::swap(known[0], known[1]);
    } else {
        qsizetype label = i;
        while (true) {
            const char16_t c = i < size ? data[i] : u'/';
            if (c == u'.' || c == u'/') {
                const qsizetype length = i - label;
                if (length == 0 || length > 63 || data[i - 1] == u'-')
                    return false;
                if (c == u'/')
                    break;
                label = ++i;
                continue;
            }
            const bool alphanumeric = (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
            if (!alphanumeric && (c != u'-' || i == label || data[i - 1] == u'-'))
                return false;
            ++i;
        }
        if (i - host > 253 || data[label] < u'a' || data[label] > u'z')
            return false;
        if (i - host <= qsizetype(known[1].name.size())) {
            known[1] = known[0];
            std::memcpy(known[0].name.data(), data + host, (i - host) * sizeof(char16_t));
            known[0].size = i - host;
        }
    }
#if defined(__SSE2__)
    // Sixteen characters a step, packed to bytes, while none needs a closer look: each is printable
    // ASCII and none is refused or a "%". Packing turns everything past U+00FF into 0 or 0xFF, which
    // are no printable ASCII either.
    const auto plain = [](const char16_t *at) {
        const __m128i chunk = _mm_packus_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 8)));
        const auto is = [&](char c) { return _mm_cmpeq_epi8(chunk, _mm_set1_epi8(c)); };
        // Printable: from "!" to "z", or "~"; "{", "|" and "}" are refused.
        const __m128i printable = _mm_or_si128(
            _mm_cmpeq_epi8(_mm_min_epu8(_mm_max_epu8(chunk, _mm_set1_epi8(0x21)), _mm_set1_epi8('z')), chunk),
            is('~'));
        const __m128i refused =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(is('"'), is('<')), _mm_or_si128(is('>'), is('\\'))),
                         _mm_or_si128(_mm_or_si128(is('^'), is('`')), is('%')));
        return _mm_movemask_epi8(_mm_andnot_si128(refused, printable)) == 0xFFFF;
    };
    for (; i + 16 <= size && plain(data + i); i += 16) {
    }
    // Fewer than sixteen left: the last sixteen, overlapping what passed already (the host's
    // characters pass too), instead of the rest one by one.
    if (i < size && i + 16 > size && size - 16 >= host && plain(data + size - 16))
        return true;
#endif
    for (; i < size; ++i) {
        const char16_t c = data[i];
        if (c < 0x80 && allowed[c])
            continue;
        if (c != u'%' || i + 2 >= size || !isAsciiHex(data[i + 1]) || !isAsciiHex(data[i + 2]))
            return false;
    }
    return true;
}

} // namespace

bool parsesAsUrl(const QString &text)
{
    // Pages carry dozens of image addresses; the full strict parse of each one costs more than the rest
    // of reading them.
    return !text.isEmpty() && (plainWebAddress(text) || QUrl(text, QUrl::StrictMode).isValid());
}

bool parsesAsUrl(QStringView text)
{
    return !text.isEmpty() && (plainWebAddress(text) || QUrl(text.toString(), QUrl::StrictMode).isValid());
}

QString stripCharacters(const QString &text, QStringView characters)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && characters.contains(text[begin]))
        ++begin;
    while (end > begin && characters.contains(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace TextReading
