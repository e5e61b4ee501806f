#include "VOSHTMLParser.h"

#include "model/Config.h"
#include "model/TextReading.h"

#include "PageRegex.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define INKVALE_WIDE_SCANS 1
#endif

using namespace Qt::StringLiterals;

// The page's rules are regular expressions of a few shapes only: a literal, lazily anything, a
// literal; a tag opening and its first ">"; a digit run; an attribute up to its quote. Each is
// scanned here by hand with the result the expression would give (leftmost match, lazy groups as
// short as they can be, literals case-insensitive the way the regex engine folds them). For these
// shapes the first place each literal occurs decides the match, so no scan ever goes back: a rule
// that fails from its first start cannot succeed from a later one, and that is where it stops.

namespace {

using View = QStringView;
constexpr qsizetype none = -1;

// ---------------------------------------------------------------------------------------------------
// Raw searches. Most searches stop after a few dozen characters (the next tag, the next quote), where
// the library's out-of-line search costs more in calls than in comparing; these stay inline and
// compare eight or sixteen characters at a time.

#if defined(__SSE2__)
// Bit 2k of the result is set when character k of the eight at `at` equals the one in `needle`.
inline unsigned matchMask(const char16_t *at, __m128i needle)
{
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(chunk, needle)));
}
#endif

#if defined(INKVALE_WIDE_SCANS)
// Sixteen characters a step where the processor has them; the build itself assumes only SSE2.
const bool wideScans = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);

__attribute__((target("avx2"))) inline unsigned wideMatchMask(const char16_t *at, __m256i needle)
{
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(chunk, needle)));
}

__attribute__((target("avx2"))) qsizetype indexOfCharWide(const char16_t *data, qsizetype size, qsizetype i,
                                                          char16_t c)
{
    const __m256i needle = _mm256_set1_epi16(static_cast<short>(c));
    for (; i + 32 <= size; i += 32) {
        const std::uint64_t low = wideMatchMask(data + i, needle);
        const std::uint64_t high = wideMatchMask(data + i + 16, needle);
        if (low | high)
            return i + (std::countr_zero(low | (high << 32)) >> 1);
    }
    if (i + 16 <= size) {
        if (const unsigned mask = wideMatchMask(data + i, needle))
            return i + (std::countr_zero(mask) >> 1);
        i += 16;
    }
    for (; i < size; ++i) {
        if (data[i] == c)
            return i;
    }
    return none;
}
#endif

// The first c at or after `from`, exactly.
[[gnu::always_inline]] inline qsizetype indexOfChar(View s, qsizetype from, char16_t c)
{
    const char16_t *data = s.utf16();
    const qsizetype size = s.size();
    qsizetype i = std::max<qsizetype>(from, 0);
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi16(static_cast<short>(c));
#endif
#if defined(INKVALE_WIDE_SCANS)
    if (wideScans && size - i >= 64) {
        // Many searches end within a few dozen characters (the next quote, the next tag), before a
        // call would have paid off.
        const std::uint32_t low = matchMask(data + i, needle) | matchMask(data + i + 8, needle) << 16;
        if (low)
            return i + (std::countr_zero(low) >> 1);
        const std::uint32_t high = matchMask(data + i + 16, needle) | matchMask(data + i + 24, needle) << 16;
        if (high)
            return i + 16 + (std::countr_zero(high) >> 1);
        const std::uint32_t later = matchMask(data + i + 32, needle) | matchMask(data + i + 40, needle) << 16;
        if (later)
            return i + 32 + (std::countr_zero(later) >> 1);
        const std::uint32_t last = matchMask(data + i + 48, needle) | matchMask(data + i + 56, needle) << 16;
        if (last)
            return i + 48 + (std::countr_zero(last) >> 1);
        return indexOfCharWide(data, size, i + 64, c);
    }
#endif
#if defined(__SSE2__)
    for (; i + 16 <= size; i += 16) {
        const unsigned low = matchMask(data + i, needle);
        const unsigned high = matchMask(data + i + 8, needle);
        if (low | high)
            return i + (std::countr_zero(low | (high << 16)) >> 1);
    }
    if (i + 8 <= size) {
        if (const unsigned mask = matchMask(data + i, needle))
            return i + (std::countr_zero(mask) >> 1);
        i += 8;
    }
    // Fewer than eight left: the last eight, without the places before `i`.
    if (i < size && size >= 8) {
        const qsizetype start = size - 8;
        const unsigned mask = matchMask(data + start, needle) & (~0u << (2 * (i - start)));
        return mask ? start + (std::countr_zero(mask) >> 1) : none;
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == c)
            return i;
    }
    return none;
}

// QString::append is a call into the library that checks for sharing and growth each time; the texts
// written here are the parse's own, unshared, and mostly have room to spare. The library keeps room
// for the terminating zero past the capacity.
inline void appendTo(QString &out, View text)
{
    QString::DataPointer &d = out.data_ptr();
    const qsizetype n = text.size();
    if (d.d && !d.needsDetach() && d.freeSpaceAtEnd() >= n) {
        char16_t *end = d.data() + d.size;
        if (n > 0)
            std::memcpy(end, text.utf16(), n * sizeof(char16_t));
        d.size += n;
        end[n] = u'\0';
    } else {
        out.append(text);
    }
}

inline void appendTo(QString &out, char16_t c)
{
    appendTo(out, View(&c, 1));
}

// QString::truncate, inline for the same reason.
inline void shrinkTo(QString &text, qsizetype size)
{
    QString::DataPointer &d = text.data_ptr();
    if (d.d && !d.needsDetach() && size >= 0 && size <= d.size) {
        d.size = size;
        d.data()[size] = u'\0';
    } else {
        text.truncate(size);
    }
}

// The first a or b at or after `from`.
inline qsizetype indexOfEither(View s, qsizetype from, char16_t a, char16_t b)
{
    const char16_t *data = s.utf16();
    const qsizetype size = s.size();
    qsizetype i = std::max<qsizetype>(from, 0);
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(static_cast<short>(a));
    const __m128i second = _mm_set1_epi16(static_cast<short>(b));
    const auto either = [&](qsizetype at) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(chunk, first), _mm_cmpeq_epi16(chunk, second))));
    };
    for (; i + 8 <= size; i += 8) {
        if (const unsigned mask = either(i))
            return i + (std::countr_zero(mask) >> 1);
    }
    // Fewer than eight left: the last eight, without the places before `i`.
    if (i < size && size >= 8) {
        const qsizetype start = size - 8;
        const unsigned mask = either(start) & (~0u << (2 * (i - start)));
        return mask ? start + (std::countr_zero(mask) >> 1) : none;
    }
#endif
    for (; i < size; ++i) {
        if (data[i] == a || data[i] == b)
            return i;
    }
    return none;
}

// Whether any UTF-16 surrogate occurs at all.
bool hasSurrogates(View s)
{
    const char16_t *data = s.utf16();
    const qsizetype size = s.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
    const auto any = [&](qsizetype at) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
        return _mm_cmpeq_epi16(_mm_and_si128(chunk, high), surrogate);
    };
    for (; i + 32 <= size; i += 32) {
        const __m128i found =
            _mm_or_si128(_mm_or_si128(any(i), any(i + 8)), _mm_or_si128(any(i + 16), any(i + 24)));
        if (_mm_movemask_epi8(found))
            return true;
    }
#endif
    bool found = false;
    for (; i < size; ++i)
        found |= (data[i] & 0xF800) == 0xD800;
    return found;
}

// Where a page has the tags the walk over it looks at (a "<" followed by "d", "i", "l" or "p" in
// either case) and where "</d" might close a block, one bit a character. Found in one pass, which also
// tells whether the page may hold a surrogate; the walk then reads a word for every 64 characters
// instead of stopping at every tag.
class TagMap
{
public:
    enum Which
    {
        walked,
        closers
    };

    explicit TagMap(std::vector<std::uint64_t> &storage)
        : m_bits(storage)
    {}

    // Whether every place a pattern literal (lower-case ASCII) can start is a walked place.
    static constexpr bool walks(QLatin1StringView literal)
    {
        if (literal.size() < 2 || literal.data()[0] != '<')
            return false;
        const char letter = literal.data()[1];
        return letter == 'd' || letter == 'i' || letter == 'l' || letter == 'p';
    }

    // Maps `page`; false when it certainly holds no surrogate.
    bool build(View page)
    {
        m_begin = page.utf16();
        m_size = page.size();
        m_words = static_cast<std::size_t>((m_size + 63) / 64);
        // Every word is written before it is read: the scan writes whole words, and what it leaves
        // is cleared before the rest is marked one by one.
        if (m_bits.size() < 2 * m_words)
            m_bits.resize(2 * m_words);
#if defined(INKVALE_WIDE_SCANS)
        if (wideScans)
            return buildWide();
#endif
        return buildNarrow();
    }

    // Every place of a kind from `from` on, in order, one word of the map held at a time.
    class Places
    {
    public:
        explicit Places(const TagMap &map, Which kind = walked, qsizetype from = 0)
            : m_bits(map.m_bits.data() + kind * map.m_words)
            , m_words(map.m_words)
            , m_word(static_cast<std::size_t>(std::max<qsizetype>(from, 0) >> 6))
            , m_current(m_word < m_words
                            ? m_bits[m_word] & (~std::uint64_t(0) << (std::max<qsizetype>(from, 0) & 63))
                            : 0)
        {}
        [[nodiscard]] qsizetype next()
        {
            while (m_current == 0) {
                if (++m_word >= m_words)
                    return none;
                m_current = m_bits[m_word];
            }
            const int bit = std::countr_zero(m_current);
            m_current &= m_current - 1;
            return static_cast<qsizetype>(m_word * 64) + bit;
        }

    private:
        const std::uint64_t *m_bits;
        std::size_t m_words;
        std::size_t m_word;
        std::uint64_t m_current;
    };

private:
    // Characters from `i` (a multiple of 64) on, one by one; whether any is a surrogate.
    bool buildRest(qsizetype i)
    {
        for (const Which kind : {walked, closers}) {
            std::uint64_t *words = m_bits.data() + kind * m_words;
            std::fill(words + (i >> 6), words + m_words, 0);
        }
        bool found = false;
        for (; i < m_size; ++i) {
            const char16_t c = m_begin[i];
            found |= (c & 0xF800) == 0xD800;
            if (c != u'<' || i + 1 == m_size)
                continue;
            const char16_t f = m_begin[i + 1] | 0x20;
            if (f == u'd' || f == u'i' || f == u'l' || f == u'p')
                m_bits[walked * m_words + (i >> 6)] |= std::uint64_t(1) << (i & 63);
            if (m_begin[i + 1] == u'/' && i + 2 < m_size && (m_begin[i + 2] | 0x20) == u'd')
                m_bits[closers * m_words + (i >> 6)] |= std::uint64_t(1) << (i & 63);
        }
        return found;
    }

#if defined(INKVALE_WIDE_SCANS)
    // Thirty-two characters packed to bytes, in order. Past U+00FF they become 0 (from U+8000 on) or
    // 0xFF, which match nothing looked for here. Packing works within each half of the register,
    // which the permutation undoes.
    __attribute__((target("avx2"))) static __m256i wideBytes(const char16_t *at)
    {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 16));
        return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    }

    // The maps of 32 packed characters, given the 32 after them (for the two characters after the last).
    __attribute__((target("avx2"))) static void wideMasks(__m256i here, __m256i after, std::uint32_t *masks)
    {
        const __m256i joined = _mm256_permute2x128_si256(here, after, 0x21);
        const __m256i following = _mm256_alignr_epi8(joined, here, 1);
        const __m256i second = _mm256_alignr_epi8(joined, here, 2);
        // The letters by their low four bits; any other byte, once ORed with 0x20, differs from what
        // its own low bits look up (a byte with the high bit set looks up 0).
        const __m256i letters = _mm256_setr_epi8('p', 0, 0, 0, 'd', 0, 0, 0, 0, 'i', 0, 0, 'l', 0, 0, 0, //
                                                 'p', 0, 0, 0, 'd', 0, 0, 0, 0, 'i', 0, 0, 'l', 0, 0, 0);
        const __m256i folded = _mm256_or_si256(following, _mm256_set1_epi8(0x20));
        const __m256i letter = _mm256_cmpeq_epi8(folded, _mm256_shuffle_epi8(letters, folded));
        const __m256i open = _mm256_cmpeq_epi8(here, _mm256_set1_epi8('<'));
        const __m256i closer = _mm256_and_si256(
            _mm256_cmpeq_epi8(following, _mm256_set1_epi8('/')),
            _mm256_cmpeq_epi8(_mm256_or_si256(second, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('d')));
        masks[walked] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(open, letter)));
        masks[closers] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(open, closer)));
    }

    // A surrogate packs to 0, as do U+0000 and everything from U+8000 on; only a page holding one of
    // those is checked character by character.
    __attribute__((target("avx2"))) bool buildWide()
    {
        __m256i lowest = _mm256_set1_epi8(static_cast<char>(0xFF));
        qsizetype i = 0;
        if (m_size >= 96) {
            // Held apart from the vector, whose own fields the stores could otherwise be changing.
            std::uint64_t *const walkedWords = m_bits.data() + walked * m_words;
            std::uint64_t *const closerWords = m_bits.data() + closers * m_words;
            const char16_t *const begin = m_begin;
            const qsizetype size = m_size;
            __m256i here = wideBytes(begin);
            for (; i + 96 <= size; i += 64) {
                const __m256i middle = wideBytes(begin + i + 32);
                const __m256i after = wideBytes(begin + i + 64);
                std::uint32_t low[2];
                std::uint32_t high[2];
                wideMasks(here, middle, low);
                wideMasks(middle, after, high);
                walkedWords[i >> 6] = low[walked] | std::uint64_t(high[walked]) << 32;
                closerWords[i >> 6] = low[closers] | std::uint64_t(high[closers]) << 32;
                lowest = _mm256_min_epu8(lowest, _mm256_min_epu8(here, middle));
                here = after;
            }
        }
        const bool maybe = _mm256_movemask_epi8(_mm256_cmpeq_epi8(lowest, _mm256_setzero_si256())) != 0;
        const bool rest = buildRest(i);
        return rest || (maybe && hasSurrogates(View(m_begin, i)));
    }
#endif

    bool buildNarrow()
    {
        qsizetype i = 0;
#if defined(__SSE2__)
        // Sixteen characters a comparison, packed as in the wide build.
        const auto bytes = [](const char16_t *at) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 8));
            return _mm_packus_epi16(a, b);
        };
        const auto mask = [&](const char16_t *at, Which kind) {
            const __m128i open = _mm_cmpeq_epi8(bytes(at), _mm_set1_epi8('<'));
            if (kind == closers) {
                const __m128i closer = _mm_and_si128(
                    _mm_cmpeq_epi8(bytes(at + 1), _mm_set1_epi8('/')),
                    _mm_cmpeq_epi8(_mm_or_si128(bytes(at + 2), _mm_set1_epi8(0x20)), _mm_set1_epi8('d')));
                return std::uint64_t(
                    static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_and_si128(open, closer))));
            }
            const __m128i folded = _mm_or_si128(bytes(at + 1), _mm_set1_epi8(0x20));
            const __m128i letter = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('d')),
                                                             _mm_cmpeq_epi8(folded, _mm_set1_epi8('i'))),
                                                _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('l')),
                                                             _mm_cmpeq_epi8(folded, _mm_set1_epi8('p'))));
            return std::uint64_t(static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_and_si128(open, letter))));
        };
        // The block reads two characters past its end.
        for (; i + 66 <= m_size; i += 64) {
            for (const Which kind : {walked, closers}) {
                const char16_t *at = m_begin + i;
                m_bits[kind * m_words + (i >> 6)] = mask(at, kind) | mask(at + 16, kind) << 16 |
                                                    mask(at + 32, kind) << 32 | mask(at + 48, kind) << 48;
            }
        }
        const bool found = hasSurrogates(View(m_begin, i));
        return buildRest(i) || found;
#else
        return buildRest(i);
#endif
    }

    const char16_t *m_begin = nullptr;
    qsizetype m_size = 0;
    std::size_t m_words = 0;
    std::vector<std::uint64_t> &m_bits;
};

// A vector lent by the thread for one parse, so that its parses after the first allocate nothing for
// their maps and nothing to grow their lists. One too large to keep idle is freed instead of given
// back; a parse started while another holds the vector (none does) would just get a new one.
template<typename T> class Borrowed
{
public:
    // With `keepContents` the vector comes as it was left, for a user that overwrites what it reads.
    explicit Borrowed(std::vector<T> &spare, bool keepContents = false)
        : m_spare(spare)
        , m_items(std::move(spare))
        , m_keepContents(keepContents)
    {
        if (!m_keepContents)
            m_items.clear();
    }
    ~Borrowed()
    {
        if (m_items.capacity() * sizeof(T) <= keptBytes) {
            if (!m_keepContents)
                m_items.clear();
            m_spare = std::move(m_items);
        }
    }
    Borrowed(const Borrowed &) = delete;
    Borrowed &operator=(const Borrowed &) = delete;

    std::vector<T> &operator*() { return m_items; }
    std::vector<T> *operator->() { return &m_items; }

private:
    static constexpr std::size_t keptBytes = 256 * 1024;
    std::vector<T> &m_spare;
    std::vector<T> m_items;
    bool m_keepContents;
};

// The texts of one section, written one after another into a buffer the thread lends, then copied
// into a single allocation that all of them share (each a view of its own stretch, followed by the
// terminator a string needs). A record of a few hundred texts is then made, and freed, in a few
// allocations instead of one a text; a text kept after its record keeps its section's block alive.
class TextBlock
{
public:
    struct Piece
    {
        qsizetype at = 0;
        qsizetype size = -1; // no text: the null string
    };

    TextBlock()
        : m_text(std::exchange(spare(), QString()))
    {
        m_text.resize(0);
    }
    ~TextBlock()
    {
        // The block's own reference outlasts this, so references counted but not taken never free it.
        if (m_credit > 0)
            m_block.d->ref_.fetchAndAddRelaxed(-static_cast<int>(m_credit));
        giveBack();
    }
    TextBlock(const TextBlock &) = delete;
    TextBlock &operator=(const TextBlock &) = delete;

    // Where the next text starts; it is written with text() and ended with end().
    [[nodiscard]] qsizetype mark() const { return m_text.size(); }
    QString &text() { return m_text; }
    [[nodiscard]] View view(Piece piece) const { return View(m_text).sliced(piece.at, piece.size); }

    Piece end(qsizetype from)
    {
        const Piece piece{from, m_text.size() - from};
        appendTo(m_text, u'\0');
        return piece;
    }
    Piece add(View text)
    {
        const qsizetype from = mark();
        appendTo(m_text, text);
        return end(from);
    }
    // Forgets everything written from `from` on.
    void drop(qsizetype from) { shrinkTo(m_text, from); }
    // Keeps of the last text only the stretch `kept` of it, forgetting whatever was written after it.
    void narrowLast(Piece &last, View kept)
    {
        char16_t *data = reinterpret_cast<char16_t *>(m_text.data());
        const qsizetype offset = kept.utf16() - data;
        if (offset != last.at)
            std::memmove(data + last.at, data + offset, kept.size() * sizeof(char16_t));
        last.size = kept.size();
        data[last.at + last.size] = u'\0';
        shrinkTo(m_text, last.at + last.size + 1);
    }

    // Copies what was written into the shared block; nothing may be written after.
    void seal()
    {
        const qsizetype size = m_text.size();
        if (size > 0) {
            m_block = QString::DataPointer(QTypedArrayData<char16_t>::allocate(size), size);
            std::memcpy(m_block.ptr, m_text.utf16(), size * sizeof(char16_t));
        }
        giveBack();
    }
    // A text of the sealed block; an empty one is the empty (not null) string the cleaning gives.
    [[nodiscard]] QString take(Piece piece)
    {
        if (piece.size <= 0)
            return piece.size < 0 ? QString() : u""_s;
        if (m_credit > 0)
            --m_credit;
        else
            m_block.d->ref();
        return QString(QString::DataPointer(m_block.d, m_block.ptr + piece.at, piece.size));
    }
    // Counts `texts` references ahead in one step instead of one at a time as they are taken.
    void willTake(qsizetype texts)
    {
        if (m_block.d && texts > 0) {
            m_block.d->ref_.fetchAndAddRelaxed(static_cast<int>(texts));
            m_credit += texts;
        }
    }

private:
    static QString &spare()
    {
        thread_local QString buffer;
        return buffer;
    }
    void giveBack()
    {
        static constexpr qsizetype keptCharacters = 512 * 1024;
        if (m_text.capacity() > 0 && m_text.capacity() <= keptCharacters) {
            m_text.resize(0);
            spare() = std::move(m_text);
        }
        m_text = QString();
    }

    QString m_text;
    QString::DataPointer m_block;
    qsizetype m_credit = 0;
};

// ---------------------------------------------------------------------------------------------------
// Work accounting. A section's scans charge the characters they examine; once its allowance is spent
// every further scan finds nothing and the section is reported as cut. It is counted, never timed, so
// it cannot depend on the machine or its load.

struct Work
{
    qint64 left = 0;
    bool exhausted = false;
};

thread_local Work *currentWork = nullptr;

inline bool charge(qsizetype characters)
{
    Work *work = currentWork;
    if (!work)
        return true;
    if (work->exhausted)
        return false;
    work->left -= characters;
    if (work->left < 0)
        work->exhausted = true;
    return !work->exhausted;
}

inline bool outOfWork()
{
    return currentWork && currentWork->exhausted;
}

// Makes `work` the allowance charged while it lives: the sections matched on one walk over the page
// each keep their own.
class Charging
{
public:
    explicit Charging(Work &work)
        : m_previous(currentWork)
    {
        currentWork = &work;
    }
    ~Charging() { currentWork = m_previous; }
    Charging(const Charging &) = delete;
    Charging &operator=(const Charging &) = delete;

private:
    Work *m_previous;
};

// ---------------------------------------------------------------------------------------------------
// Characters as the regex engine sees them (caseless, Unicode classes).

// Whether text character c matches the pattern's lower-case ASCII character p caselessly. Besides the
// upper-case letter, Unicode case folding gives "s" the long s and "k" the Kelvin sign.
bool sameLetter(char16_t c, char16_t p)
{
    if (c == p)
        return true;
    if (p < u'a' || p > u'z')
        return false;
    if (c < 0x80)
        return (c | 0x20) == p;
    return (p == u's' && c == 0x017F) || (p == u'k' && c == 0x212A);
}

char32_t codePointAt(View s, qsizetype i, qsizetype *width)
{
    const char16_t c = s[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
        *width = 2;
        return QChar::surrogateToUcs4(c, s[i + 1].unicode());
    }
    *width = 1;
    return c;
}

// "\d": a Unicode decimal digit.
[[gnu::noinline]] qsizetype digitsBeyondAscii(View s, qsizetype i)
{
    while (i < s.size()) {
        const char16_t c = s[i].unicode();
        if (c >= u'0' && c <= u'9') {
            ++i;
            continue;
        }
        if (c < 0x80)
            break;
        qsizetype width = 1;
        if (!QChar::isDigit(codePointAt(s, i, &width)))
            break;
        i += width;
    }
    return i;
}

// Page and comment numbers are a few ASCII digits followed by a quote: those stay in line.
inline qsizetype digitsFrom(View s, qsizetype i)
{
    const char16_t *data = s.utf16();
    while (i < s.size() && data[i] >= u'0' && data[i] <= u'9')
        ++i;
    if (i < s.size() && data[i] >= 0x80)
        return digitsBeyondAscii(s, i);
    return i;
}

// "\s": Unicode separators, the horizontal and the vertical spaces.
[[gnu::noinline]] bool isSpaceBeyondAscii(char16_t c)
{
    return c == 0x85 || c == 0x180E || QChar::isSpace(c);
}

inline bool isSpaceCode(char16_t c)
{
    if (c < 0x80)
        return c == u' ' || (c >= 0x09 && c <= 0x0D);
    return isSpaceBeyondAscii(c);
}

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Mostly called where no space follows at all, so the test stays in line.
inline qsizetype spacesFrom(View s, qsizetype i)
{
    while (i < s.size() && isSpaceCode(s[i].unicode()))
        ++i;
    return i;
}

// ---------------------------------------------------------------------------------------------------
// Literal scans.

// A pattern literal, lower-case ASCII, searched caselessly the way the regex engine folds: a letter
// matches itself and its capital, and besides "s" and "k" (which the long s and the Kelvin sign fold
// to) nothing else; any other character matches only itself.
struct Literal
{
    static constexpr qsizetype capacity = 32;
    static constexpr int probes = 2;

    QLatin1StringView text;
    // The literal widened, and 0x20 under each letter: a character ORed with it equals the literal's
    // exactly when it matches in ASCII, so eight are compared at once.
    std::array<char16_t, capacity> wide{};
    std::array<char16_t, capacity> fold{};
    // Two places of the literal whose characters only match in ASCII: the character least common in
    // HTML that is not a letter ("<" would stop the search at every tag) and the last letter. The
    // search compares these first and the whole literal only where both agree.
    std::array<qsizetype, probes> probe{};
    // Starts with the only "<" it holds, as a tag does: it can start only at a "<" of the text.
    bool tagLike = false;

    constexpr Literal(QLatin1StringView t)
        : text(t)
    {
        if (t.size() > capacity || t.isEmpty())
            throw "literal of unsupported length";
        tagLike = t.data()[0] == '<';
        for (qsizetype i = 1; i < t.size(); ++i)
            tagLike = tagLike && t.data()[i] != '<';
        for (qsizetype i = 0; i < t.size(); ++i) {
            const char c = t.data()[i];
            wide[i] = char16_t(c);
            fold[i] = c >= 'a' && c <= 'z' ? 0x20 : 0;
        }
        const auto letter = [&](qsizetype i) { return t.data()[i] >= 'a' && t.data()[i] <= 'z'; };
        const auto usable = [&](qsizetype i) { return t.data()[i] != 's' && t.data()[i] != 'k'; };
        constexpr std::string_view preferred = "/_=\":(>";
        qsizetype anchor = none;
        int best = 99;
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (letter(i) || !usable(i))
                continue;
            const auto rank = preferred.find(t.data()[i]);
            const int r = rank == std::string_view::npos ? 50 : static_cast<int>(rank);
            if (r < best) {
                best = r;
                anchor = i;
            }
        }
        qsizetype second = none;
        for (qsizetype i = t.size() - 1; i >= 0 && second < 0; --i) {
            if (i != anchor && usable(i) && letter(i))
                second = i;
        }
        for (qsizetype i = t.size() - 1; i >= 0 && second < 0; --i) {
            if (i != anchor && usable(i))
                second = i;
        }
        // An opening tag with nothing rarer than its ">" probes its "<" instead: every closing tag of the
        // same name ("</p>" for "<p>") has that ">" and that letter one place on, a false lead each time.
        if (t.size() > 1 && t.data()[0] == '<' && letter(1) && best >= static_cast<int>(preferred.find('>')))
            anchor = 0;
        if (anchor < 0)
            anchor = second;
        if (anchor < 0)
            throw "literal without a place to probe";
        probe = {anchor, second >= 0 ? second : anchor};
    }
    [[nodiscard]] constexpr qsizetype size() const { return text.size(); }
};

bool literalAtSlowly(const char16_t *at, const Literal &literal)
{
    for (qsizetype k = 0; k < literal.size(); ++k) {
        if (!sameLetter(at[k], literal.wide[k]))
            return false;
    }
    return true;
}

inline std::uint64_t fourAt(const char16_t *at)
{
    std::uint64_t four;
    std::memcpy(&four, at, sizeof four);
    return four;
}

[[gnu::always_inline]] inline bool literalAt(View s, qsizetype i, const Literal &literal)
{
    const qsizetype size = literal.size();
    if (i < 0 || i + size > s.size())
        return false;
    const char16_t *at = s.utf16() + i;
#if defined(__SSE2__)
    if (size >= 8) {
        // Eight characters a step, the last step overlapping the one before.
        const auto load = [](const char16_t *p) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        };
        // Unrolled, so a literal known where the comparison is inlined is compared block by block.
#pragma GCC unroll 4
        for (qsizetype k = 0; k < size; k += 8) {
            const qsizetype block = std::min(k, size - 8);
            const __m128i text = load(at + block);
            const __m128i same = _mm_cmpeq_epi16(_mm_or_si128(text, load(literal.fold.data() + block)),
                                                 load(literal.wide.data() + block));
            if (_mm_movemask_epi8(same) != 0xFFFF) {
                // Past ASCII a character may still fold to a letter of the literal.
                const __m128i ascii = _mm_cmpeq_epi16(
                    _mm_and_si128(text, _mm_set1_epi16(static_cast<short>(0xFF80))), _mm_setzero_si128());
                return _mm_movemask_epi8(ascii) != 0xFFFF && literalAtSlowly(at, literal);
            }
        }
        return true;
    }
#endif
    if (size >= 4) {
        // Four characters a step, the last step overlapping the one before when the size is no
        // multiple of four.
        constexpr std::uint64_t beyondAscii = 0xFF80FF80FF80FF80;
#pragma GCC unroll 2
        for (qsizetype k = 0; k < size; k += 4) {
            const qsizetype block = std::min(k, size - 4);
            const std::uint64_t text = fourAt(at + block);
            if ((text | fourAt(literal.fold.data() + block)) != fourAt(literal.wide.data() + block)) {
                // Past ASCII a character may still fold to a letter of the literal.
                return (text & beyondAscii) != 0 && literalAtSlowly(at, literal);
            }
        }
        return true;
    }
    for (qsizetype k = 0; k < size; ++k) {
        const char16_t c = at[k];
        if ((c | literal.fold[k]) != literal.wide[k])
            return c >= 0x80 && literalAtSlowly(at, literal);
    }
    return true;
}

#if defined(INKVALE_WIDE_SCANS)
__attribute__((target("avx2"))) qsizetype nextCandidateWide(const char16_t *data, qsizetype end, qsizetype i,
                                                            const Literal &literal)
{
    const auto [a, b] = literal.probe;
    const __m256i wa = _mm256_set1_epi16(static_cast<short>(literal.wide[a]));
    const __m256i fa = _mm256_set1_epi16(static_cast<short>(literal.fold[a]));
    const __m256i wb = _mm256_set1_epi16(static_cast<short>(literal.wide[b]));
    const __m256i fb = _mm256_set1_epi16(static_cast<short>(literal.fold[b]));
    // Thirty-two places a step while there are, as long scans (a comment's text) go through most
    // characters here.
    for (; i + 32 <= end; i += 32) {
        const __m256i lowA = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i + a));
        const __m256i lowB = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i + b));
        const __m256i highA = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i + 16 + a));
        const __m256i highB = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i + 16 + b));
        const __m256i low = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_or_si256(lowA, fa), wa),
                                             _mm256_cmpeq_epi16(_mm256_or_si256(lowB, fb), wb));
        const __m256i high = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_or_si256(highA, fa), wa),
                                              _mm256_cmpeq_epi16(_mm256_or_si256(highB, fb), wb));
        if (_mm256_testz_si256(_mm256_or_si256(low, high), _mm256_or_si256(low, high)))
            continue;
        if (const unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(low)))
            return i + (std::countr_zero(m) >> 1);
        return i + 16 + (std::countr_zero(static_cast<unsigned>(_mm256_movemask_epi8(high))) >> 1);
    }
    for (; i + 16 <= end; i += 16) {
        const __m256i atA = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i + a));
        const __m256i atB = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + i + b));
        const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_or_si256(atA, fa), wa),
                                              _mm256_cmpeq_epi16(_mm256_or_si256(atB, fb), wb));
        if (const unsigned m = static_cast<unsigned>(_mm256_movemask_epi8(both)))
            return i + (std::countr_zero(m) >> 1);
    }
    for (; i < end; ++i) {
        if (char16_t(data[i + a] | literal.fold[a]) == literal.wide[a] &&
            char16_t(data[i + b] | literal.fold[b]) == literal.wide[b])
            return i;
    }
    return none;
}
#endif

// The first place at or after `from` where the literal's probed characters both match.
[[gnu::always_inline]] inline qsizetype nextCandidate(View s, qsizetype from, const Literal &literal)
{
    const auto [a, b] = literal.probe;
    const qsizetype end = s.size() - std::max(a, b);
    const char16_t *data = s.utf16();
    qsizetype i = std::max<qsizetype>(from, 0);
#if defined(INKVALE_WIDE_SCANS)
    if (wideScans && end - i >= 16)
        return nextCandidateWide(data, end, i, literal);
#endif
#if defined(__SSE2__)
    const __m128i wa = _mm_set1_epi16(static_cast<short>(literal.wide[a]));
    const __m128i fa = _mm_set1_epi16(static_cast<short>(literal.fold[a]));
    const __m128i wb = _mm_set1_epi16(static_cast<short>(literal.wide[b]));
    const __m128i fb = _mm_set1_epi16(static_cast<short>(literal.fold[b]));
    const auto same = [](const char16_t *p, __m128i wide, __m128i fold) {
        const __m128i chunk = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), fold);
        return _mm_cmpeq_epi16(chunk, wide);
    };
    for (; i + 16 <= end; i += 16) {
        const __m128i low = _mm_and_si128(same(data + i + a, wa, fa), same(data + i + b, wb, fb));
        const __m128i high = _mm_and_si128(same(data + i + a + 8, wa, fa), same(data + i + b + 8, wb, fb));
        if (const unsigned m = _mm_movemask_epi8(_mm_packs_epi16(low, high)))
            return i + std::countr_zero(m);
    }
#endif
    const auto matches = [&](qsizetype at, qsizetype k) {
        return char16_t(data[at + k] | literal.fold[k]) == literal.wide[k];
    };
    for (; i < end; ++i) {
        if (matches(i, a) && matches(i, b))
            return i;
    }
    return none;
}

[[gnu::always_inline]] inline qsizetype findUncharged(View s, qsizetype from, const Literal &literal)
{
    const qsizetype last = s.size() - literal.size();
    for (qsizetype at = from; true; ++at) {
        at = nextCandidate(s, at, literal);
        if (at < 0 || at > last)
            return none;
        if (literalAt(s, at, literal))
            return at;
    }
}

[[gnu::noinline]] qsizetype findFar(View s, qsizetype from, const Literal &literal)
{
    return findUncharged(s, from, literal);
}

// findUncharged, with the first sixteen places compared in line: most searches end there, where the
// call to the general search would cost more than the comparing.
[[gnu::always_inline]] inline qsizetype findNear(View s, qsizetype from, const Literal &literal)
{
#if defined(__SSE2__)
    const auto [a, b] = literal.probe;
    if (from >= 0 && from + 16 <= s.size() - std::max(a, b)) {
        const char16_t *data = s.utf16() + from;
        const auto same = [](const char16_t *p, char16_t wide, char16_t fold) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            return _mm_cmpeq_epi16(_mm_or_si128(chunk, _mm_set1_epi16(static_cast<short>(fold))),
                                   _mm_set1_epi16(static_cast<short>(wide)));
        };
        const __m128i low = _mm_and_si128(same(data + a, literal.wide[a], literal.fold[a]),
                                          same(data + b, literal.wide[b], literal.fold[b]));
        const __m128i high = _mm_and_si128(same(data + a + 8, literal.wide[a], literal.fold[a]),
                                           same(data + b + 8, literal.wide[b], literal.fold[b]));
        unsigned candidates = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        const qsizetype last = s.size() - literal.size();
        while (candidates != 0) {
            const qsizetype at = from + std::countr_zero(candidates);
            if (at > last)
                return none;
            if (literalAt(s, at, literal))
                return at;
            candidates &= candidates - 1;
        }
        return findFar(s, from + 16, literal);
    }
#endif
    return findFar(s, from, literal);
}

// The first caseless occurrence of the literal at or after `from`.
[[gnu::always_inline]] inline qsizetype find(View s, qsizetype from, const Literal &literal)
{
    if (outOfWork() || from > s.size())
        return none;
    const qsizetype at = findNear(s, from, literal);
    if (!charge((at < 0 ? s.size() : at + literal.size()) - from))
        return none;
    return at;
}

// find, for a literal that mostly stands right at `from`: a rule whose text opens with it is settled
// by one comparison.
[[gnu::always_inline]] inline qsizetype findHere(View s, qsizetype from, const Literal &literal)
{
    if (outOfWork() || !literalAt(s, from, literal))
        return find(s, from, literal);
    return charge(literal.size()) ? from : none;
}

// find, for a literal that can start only at a "<" and mostly stands a tag or two on: the first few
// "<" are compared in turn before the general search takes the rest.
[[gnu::always_inline]] inline qsizetype findAfterTags(View s, qsizetype from, const Literal &literal)
{
    if (outOfWork() || from > s.size())
        return none;
    const qsizetype last = s.size() - literal.size();
    qsizetype at = indexOfChar(s, from, u'<');
    for (int tags = 0; at >= 0; ++tags) {
        if (at > last) {
            at = none;
            break;
        }
        if (literalAt(s, at, literal))
            break;
        if (tags == 3) {
            at = findNear(s, at + 1, literal);
            break;
        }
        at = indexOfChar(s, at + 1, u'<');
    }
    if (!charge((at < 0 ? s.size() : at + literal.size()) - from))
        return none;
    return at;
}

[[gnu::always_inline]] inline qsizetype findChar(View s, qsizetype from, char16_t c)
{
    if (outOfWork() || from > s.size())
        return none;
    const qsizetype at = indexOfChar(s, from, c);
    if (!charge((at < 0 ? s.size() : at + 1) - from))
        return none;
    return at;
}

// Answers "the next occurrence at or after x" for rising x without scanning any stretch twice.
template<typename Search> class NextOf
{
public:
    explicit NextOf(Search search)
        : m_search(std::move(search))
    {}

    qsizetype operator()(qsizetype from)
    {
        if (m_asked < 0 || from < m_asked || (m_at >= 0 && from > m_at)) {
            m_asked = from;
            m_at = m_search(from);
        }
        return m_at;
    }

private:
    Search m_search;
    qsizetype m_asked = none;
    qsizetype m_at = none;
};

// Whether a short needle occurs in a short text, exactly: a class list holds a word or two, where the
// library's general search costs more in the call than in comparing.
inline bool containsExactly(View text, std::u16string_view needle)
{
    const qsizetype size = static_cast<qsizetype>(needle.size());
    for (qsizetype i = 0; i + size <= text.size(); ++i) {
        if (std::u16string_view(text.utf16() + i, needle.size()) == needle)
            return true;
    }
    return false;
}

// Exact, case-sensitive first occurrence, in linear time however the needle repeats itself (the
// library's search can take needle × haystack steps).
qsizetype indexOfExact(View haystack, View needle)
{
    if (needle.isEmpty())
        return 0;
    if (needle.size() <= 16 || haystack.size() < 256)
        return haystack.indexOf(needle);
    std::vector<qsizetype> border(needle.size() + 1);
    border[0] = -1;
    for (qsizetype i = 0, k = -1; i < needle.size(); ++i) {
        while (k >= 0 && needle[k] != needle[i])
            k = border[k];
        border[i + 1] = ++k;
    }
    for (qsizetype i = 0, k = 0; i < haystack.size(); ++i) {
        while (k >= 0 && needle[k] != haystack[i])
            k = border[k];
        if (++k == needle.size())
            return i - k + 1;
    }
    return none;
}

// ---------------------------------------------------------------------------------------------------
// The rule shapes.

struct Found
{
    qsizetype start = none;
    qsizetype end = none; // just past the match
    View group;

    explicit operator bool() const { return start >= 0; }
};

// open([\s\S]*?)close, searched from `from`, both literals found by `search` (one of the find family).
template<typename Search>
[[gnu::always_inline]] inline Found betweenBy(View s, qsizetype from, const Literal &open,
                                              const Literal &close, Search search)
{
    const qsizetype start = search(s, from, open);
    if (start < 0)
        return {};
    const qsizetype inside = start + open.size();
    const qsizetype closing = search(s, inside, close);
    if (closing < 0)
        return {};
    return {start, closing + close.size(), s.sliced(inside, closing - inside)};
}

[[gnu::always_inline]] inline Found between(View s, qsizetype from, const Literal &open, const Literal &close)
{
    return betweenBy(
        s, from, open, close,
        [](View t, qsizetype at, const Literal &l) __attribute__((always_inline)) { return find(t, at, l); });
}

// between, for literals that can start only at a "<", in a text of a few tags.
[[gnu::always_inline]] inline Found betweenTags(View s, qsizetype from, const Literal &open,
                                                const Literal &close)
{
    return betweenBy(
        s, from, open, close, [](View t, qsizetype at, const Literal &l) __attribute__((always_inline)) {
            return findAfterTags(t, at, l);
        });
}

// Every match of open([\s\S]*?)close, in order.
template<typename Each> void eachBetween(View s, const Literal &open, const Literal &close, Each each)
{
    if (open.tagLike && close.tagLike) {
        // Both can start only at a "<", and no "<" lies inside either: one walk over the text's "<"
        // finds every pair the repeated search finds, in order.
        qsizetype charged = 0;
        qsizetype inside = none;
        for (qsizetype tag = indexOfChar(s, 0, u'<'); tag >= 0; tag = indexOfChar(s, tag + 1, u'<')) {
            if (inside < 0) {
                if (literalAt(s, tag, open))
                    inside = tag + open.size();
                continue;
            }
            if (!literalAt(s, tag, close))
                continue;
            if (!charge(tag + close.size() - charged))
                return;
            charged = tag + close.size();
            each(s.sliced(inside, tag - inside));
            inside = none;
        }
        charge(s.size() - charged);
        return;
    }
    qsizetype from = 0;
    while (const Found found = between(s, from, open, close)) {
        each(found.group);
        from = found.end;
    }
}

// lead[\s\S]*?open([\s\S]*?)close from the lead found at `lead`.
Found afterLead(View s, qsizetype lead, const Literal &leadLiteral, const Literal &open, const Literal &close)
{
    if (lead < 0)
        return {};
    return between(s, lead + leadLiteral.size(), open, close);
}

// <strong[^>]*?>([\s\S]*?)</strong>
Found boldWithAttributes(View s)
{
    static constexpr Literal open("<strong"_L1);
    static constexpr Literal close("</strong>"_L1);
    const qsizetype start = find(s, 0, open);
    if (start < 0)
        return {};
    const qsizetype tagEnd = findChar(s, start + open.size(), u'>');
    if (tagEnd < 0)
        return {};
    const qsizetype closing = find(s, tagEnd + 1, close);
    if (closing < 0)
        return {};
    return {start, closing + close.size(), s.sliced(tagEnd + 1, closing - tagEnd - 1)};
}

// name="([^"]+)", the literal including the opening quote.
std::optional<View> quotedAttribute(View s, const Literal &nameAndQuote)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype at = find(s, from, nameAndQuote);
        if (at < 0)
            return std::nullopt;
        const qsizetype value = at + nameAndQuote.size();
        if (value < s.size() && s[value] != u'"') {
            const qsizetype quote = findChar(s, value + 1, u'"');
            if (quote < 0)
                return std::nullopt;
            return s.sliced(value, quote - value);
        }
        from = at + 1;
    }
}

// name="?(\d+)"? (the literal includes the "=")
std::optional<View> numericAttribute(View s, const Literal &name)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype at = find(s, from, name);
        if (at < 0)
            return std::nullopt;
        qsizetype digits = at + name.size();
        if (digits < s.size() && s[digits] == u'"')
            ++digits;
        const qsizetype end = digitsFrom(s, digits);
        if (end > digits)
            return s.sliced(digits, end - digits);
        from = at + 1;
    }
}

// background-color:\s*(#[0-9a-fA-F]{3,6})
[[gnu::always_inline]] inline std::optional<View> backgroundColour(View s)
{
    static constexpr Literal name("background-color:"_L1);
    for (qsizetype at = findHere(s, 0, name); at >= 0; at = find(s, at + 1, name)) {
        const qsizetype hash = spacesFrom(s, at + name.size());
        if (hash >= s.size() || s[hash] != u'#')
            continue;
        qsizetype end = hash + 1;
        while (end < s.size() && end - hash <= 6 && isHexDigit(s[end].unicode()))
            ++end;
        if (end - hash - 1 >= 3)
            return s.sliced(hash, end - hash);
    }
    return std::nullopt;
}

// background-image:\s*url\(([^)]+)\)
[[gnu::always_inline]] inline std::optional<View> backgroundImage(View s)
{
    static constexpr Literal name("background-image:"_L1);
    static constexpr Literal url("url("_L1);
    for (qsizetype at = findHere(s, 0, name); at >= 0; at = find(s, at + 1, name)) {
        const qsizetype open = spacesFrom(s, at + name.size());
        if (!literalAt(s, open, url))
            continue;
        const qsizetype value = open + url.size();
        const qsizetype close = findChar(s, value, u')');
        if (close < 0)
            return std::nullopt;
        if (close > value)
            return s.sliced(value, close - value);
    }
    return std::nullopt;
}

// (\d+)\s+pages?\s+still\s+to\s+come
std::optional<View> pagesToCome(View s)
{
    static constexpr Literal page("page"_L1);
    static constexpr Literal still("still"_L1);
    static constexpr Literal to("to"_L1);
    static constexpr Literal come("come"_L1);
    charge(s.size());
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype end = digitsFrom(s, i);
        if (end == i) {
            ++i;
            continue;
        }
        // Starting later in the same run of digits leaves the same text to follow, so only the
        // run's first digit is worth trying.
        const auto word = [&](qsizetype at, const Literal &literal) {
            const qsizetype gap = spacesFrom(s, at);
            return gap > at && literalAt(s, gap, literal) ? gap + literal.size() : none;
        };
        qsizetype at = word(end, page);
        if (at >= 0 && at < s.size() && sameLetter(s[at].unicode(), u's'))
            ++at;
        if (at >= 0)
            at = word(at, still);
        if (at >= 0)
            at = word(at, to);
        if (at >= 0)
            at = word(at, come);
        if (at >= 0)
            return s.sliced(i, end - i);
        i = end;
    }
    return std::nullopt;
}

// /c([0-9.]+)/p(\d+)
std::optional<std::pair<View, View>> pageLink(View s)
{
    static constexpr Literal c("/c"_L1);
    for (qsizetype at = find(s, 0, c); at >= 0; at = find(s, at + 1, c)) {
        const qsizetype chapter = at + c.size();
        qsizetype slash = chapter;
        while (slash < s.size() && ((s[slash] >= u'0' && s[slash] <= u'9') || s[slash] == u'.'))
            ++slash;
        if (slash == chapter || slash + 1 >= s.size() || s[slash] != u'/' ||
            !sameLetter(s[slash + 1].unicode(), u'p'))
            continue;
        const qsizetype page = slash + 2;
        const qsizetype end = digitsFrom(s, page);
        if (end > page)
            return std::pair{s.sliced(chapter, slash - chapter), s.sliced(page, end - page)};
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------
// Text cleaning.

// Replaces the entities in place from `from` on; see decodeHTMLEntities for the rule.
void decodeEntitiesInPlace(QString &text, qsizetype from = 0)
{
    struct Entity
    {
        QLatin1StringView name;
        char16_t replacement;
    };
    // The table is defined as replacements applied one after another in this order. Only "&amp;"
    // yields an "&", so the rows before it never see a decoded ampersand ("&amp;quot;" ends as the
    // entity "&quot;") while the rows after it do ("&amp;nbsp;" ends as a space). One pass that
    // follows the same rule reads each character once instead of eighteen times.
    static constexpr Entity before[] = {
        {"&mdash;"_L1, u'\u2014'}, {"&ndash;"_L1, u'\u2013'}, {"&rsquo;"_L1, u'\u2019'},
        {"&lsquo;"_L1, u'\u2018'}, {"&rdquo;"_L1, u'\u201D'}, {"&ldquo;"_L1, u'\u201C'},
        {"&quot;"_L1, u'"'},
    };
    static constexpr QLatin1StringView amp = "&amp;"_L1;
    static constexpr Entity after[] = {
        {"&nbsp;"_L1, u' '},       {"&hellip;"_L1, u'\u2026'}, {"&bull;"_L1, u'\u2022'},
        {"&copy;"_L1, u'\u00A9'},  {"&#9658;"_L1, u'\u25BA'},  {"&#9668;"_L1, u'\u25C4'},
        {"&#8217;"_L1, u'\u2019'}, {"&#8220;"_L1, u'\u201C'},  {"&#8221;"_L1, u'\u201D'},
        {"&#8212;"_L1, u'\u2014'},
    };
    // The entity spelled at the start of "at", its leading "&" already given when ampersandGiven.
    // Compared inline: most names differ from the text in their second character already.
    const auto spelled = [](View at, QLatin1StringView name) {
        if (at.size() < name.size())
            return false;
        for (qsizetype k = 0; k < name.size(); ++k) {
            if (at[k].unicode() != static_cast<uchar>(name.data()[k]))
                return false;
        }
        return true;
    };
    const auto entityAt = [&](View at, const auto &entities, bool ampersandGiven) -> const Entity * {
        // The character after the "&" rules out all but one or two names before any is spelled out.
        const qsizetype second = ampersandGiven ? 0 : 1;
        if (at.size() <= second)
            return nullptr;
        const char16_t next = at[second].unicode();
        for (const Entity &entity : entities) {
            if (static_cast<uchar>(entity.name.data()[1]) == next &&
                spelled(at, ampersandGiven ? entity.name.mid(1) : entity.name))
                return &entity;
        }
        return nullptr;
    };

    qsizetype read = indexOfChar(text, from, u'&');
    if (read < 0)
        return;
    // Every entity is longer than its replacement, so the written part never overtakes the read one.
    char16_t *data = reinterpret_cast<char16_t *>(text.data());
    const qsizetype size = text.size();
    qsizetype write = read;
    while (read < size) {
        if (data[read] != u'&') {
            // Runs without an ampersand move as a block.
            qsizetype next = indexOfChar(View(data, size), read, u'&');
            if (next < 0)
                next = size;
            if (write != read)
                std::memmove(data + write, data + read, (next - read) * sizeof(char16_t));
            write += next - read;
            read = next;
            continue;
        }
        const View rest(data + read, size - read);
        if (const Entity *entity = entityAt(rest, before, false)) {
            data[write++] = entity->replacement;
            read += entity->name.size();
        } else if (const Entity *later = entityAt(rest, after, false)) {
            data[write++] = later->replacement;
            read += later->name.size();
        } else if (spelled(rest, amp)) {
            read += amp.size();
            // The decoded "&" may open one of the later entities with the text that follows it.
            if (const Entity *formed = entityAt(View(data + read, size - read), after, true)) {
                data[write++] = formed->replacement;
                read += formed->name.size() - 1;
            } else {
                data[write++] = u'&';
            }
        } else {
            data[write++] = data[read++];
        }
    }
    shrinkTo(text, write);
}

// Appends the text with every match of the tag pattern "<[^>]+>" removed: a match starts at a "<" and
// ends at the next ">" with at least one character between them; a "<" with no ">" after it ends the
// search, since no later "<" can match either.
void appendWithoutTags(QString &out, View text, qsizetype firstTag = 0)
{
    qsizetype from = 0;
    qsizetype search = firstTag;
    while (true) {
        const qsizetype open = indexOfChar(text, search, u'<');
        if (open < 0)
            break;
        const qsizetype close = indexOfChar(text, open + 1, u'>');
        if (close < 0)
            break;
        if (close == open + 1) {
            search = open + 1;
            continue;
        }
        appendTo(out, text.sliced(from, open - from));
        from = search = close + 1;
    }
    appendTo(out, text.sliced(from));
}

// Whether a character is certainly no space to trim: printable ASCII but the space.
inline bool plainEdge(char16_t c)
{
    return c > u' ' && c < 0x80;
}

// Trims what follows `from` the way QString::trimmed does, without a new string.
void trimFrom(QString &text, qsizetype from)
{
    const char16_t *data = reinterpret_cast<const char16_t *>(text.constData());
    qsizetype begin = from;
    qsizetype end = text.size();
    if (begin < end && plainEdge(data[begin]) && plainEdge(data[end - 1]))
        return;
    while (begin < end && QChar::isSpace(data[begin]))
        ++begin;
    while (end > begin && QChar::isSpace(data[end - 1]))
        --end;
    if (begin > from) {
        char16_t *writable = reinterpret_cast<char16_t *>(text.data());
        std::memmove(writable + from, writable + begin, (end - begin) * sizeof(char16_t));
    }
    shrinkTo(text, from + (end - begin));
}

// TextReading::parseInt64 of a run of digits: a short ASCII one, which cannot overflow, is read in line.
inline std::optional<qint64> digitRunValue(View run)
{
    if (run.isEmpty() || run.size() > 18)
        return TextReading::parseInt64(run);
    qint64 value = 0;
    for (const QChar c : run) {
        const char16_t digit = c.unicode();
        if (digit < u'0' || digit > u'9')
            return TextReading::parseInt64(run);
        value = value * 10 + (digit - u'0');
    }
    return value;
}

// The given characters are few, so comparing with each beats a search.
inline bool isOneOf(char16_t c, QStringView characters)
{
    for (const QChar k : characters) {
        if (k.unicode() == c)
            return true;
    }
    return false;
}

// TextReading::stripCharacters on a view.
[[gnu::always_inline]] inline View strippedView(View text, QStringView characters)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isOneOf(text[begin].unicode(), characters))
        ++begin;
    while (end > begin && isOneOf(text[end - 1].unicode(), characters))
        --end;
    return text.sliced(begin, end - begin);
}

// TextReading::stripCharacters of the text from `from` on, in one allocation.
QString strippedFrom(const QString &text, qsizetype from, QStringView characters)
{
    return strippedView(View(text).sliced(from), characters).toString();
}

// QStringView::trimmed, inline: most texts have nothing to trim.
inline View trimmedView(View text)
{
    if (!text.isEmpty() && plainEdge(text.front().unicode()) && plainEdge(text.back().unicode()))
        return text;
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && QChar::isSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && QChar::isSpace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

// Appends the text with tags removed, entities decoded, trimmed (QString's trimming: the Unicode
// separators, U+0009 to U+000D and U+0085); false when that added nothing.
bool appendCleaned(QString &out, View text)
{
    charge(text.size());
    const qsizetype base = out.size();
    // Up to the first "<" or "&" the text is copied as it is, so every later step starts there.
    const qsizetype first = indexOfEither(text, 0, u'<', u'&');
    if (first < 0) {
        appendTo(out, trimmedView(text));
        return out.size() > base;
    }
    const qsizetype firstTag = text[first] == u'<' ? first : indexOfChar(text, first + 1, u'<');
    if (firstTag >= 0)
        appendWithoutTags(out, text, firstTag);
    else
        appendTo(out, text);
    decodeEntitiesInPlace(out, base + first);
    trimFrom(out, base);
    return out.size() > base;
}

QString cleanText(View text)
{
    // Names and dates mostly hold neither tag nor entity: those are copied once, trimmed.
    if (indexOfEither(text, 0, u'<', u'&') < 0) {
        charge(text.size());
        const View kept = trimmedView(text);
        return kept.isEmpty() ? u""_s : kept.toString();
    }
    QString result;
    result.reserve(text.size());
    appendCleaned(result, text);
    return result;
}

QString decoded(View text)
{
    QString result = text.toString();
    decodeEntitiesInPlace(result);
    return result;
}

std::optional<PageKey> pageHREF(View text)
{
    const auto link = pageLink(text.trimmed());
    if (!link)
        return std::nullopt;
    const auto page = TextReading::parseInt64(link->second);
    if (!page)
        return std::nullopt;
    return PageKey(link->first.toString(), *page);
}

// Lone surrogates would make every match fail; a replacement character reads better than nothing.
QString validUtf16(const QString &text)
{
    // Pages rarely hold a surrogate at all; a wide scan settles most of them.
    if (!hasSurrogates(text) || QStringView(text).isValidUtf16())
        return text;
    const QList<uint> codePoints = text.toUcs4();
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), codePoints.size());
}

// a followed by b, in one allocation of exactly their size.
QString concatenated(View a, View b)
{
    QString result(a.size() + b.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(result.data());
    std::memcpy(out, a.utf16(), a.size() * sizeof(char16_t));
    std::memcpy(out + a.size(), b.utf16(), b.size() * sizeof(char16_t));
    return result;
}

// VOSHTMLParser::normalizeAssetURL against the given site base, appended.
void appendAssetURL(QString &out, View text, View siteBase)
{
    const View t = trimmedView(text);
    if (t.size() >= 2 && t[0] == u'/' && t[1] == u'/')
        appendTo(out, u"https:");
    else if (!t.isEmpty() && t[0] == u'/')
        appendTo(out, siteBase);
    appendTo(out, t);
}

// VOSHTMLParser::normalizeAssetURL against the given site base.
QString assetURL(View text, View siteBase)
{
    const View t = trimmedView(text);
    if (t.size() >= 2 && t[0] == u'/' && t[1] == u'/')
        return concatenated(u"https:", t);
    if (!t.isEmpty() && t[0] == u'/')
        return concatenated(siteBase, t);
    return t.toString();
}

// ---------------------------------------------------------------------------------------------------
// Sections.

QList<TranscriptSegment> transcriptOf(View html)
{
    static constexpr Literal block("<div id=\"transcripttext\">"_L1);
    static constexpr Literal divEnd("</div>"_L1);
    static constexpr Literal p("<p>"_L1);
    static constexpr Literal pEnd("</p>"_L1);
    static constexpr Literal action("<em class=\"action\">"_L1);
    static constexpr Literal caption("<em class=\"caption\">"_L1);
    static constexpr Literal emEnd("</em>"_L1);
    static constexpr Literal speaker("<strong class=\"character"_L1);
    static constexpr Literal strongEnd("</strong>"_L1);
    static_assert(action.tagLike && caption.tagLike && emEnd.tagLike && speaker.tagLike && strongEnd.tagLike);

    const Found transcript = between(html, 0, block, divEnd);
    if (!transcript)
        return {};
    struct Pending
    {
        TranscriptSegment::Kind kind = TranscriptSegment::Kind::text;
        TextBlock::Piece characterClass;
        TextBlock::Piece speaker;
        TextBlock::Piece text;
    };
    thread_local std::vector<Pending> spare;
    Borrowed<Pending> gathered(spare);
    std::vector<Pending> &segments = *gathered;
    TextBlock texts;
    QString &out = texts.text();
    using Kind = TranscriptSegment::Kind;

    // The text cleaned into the block; nothing is kept when it comes out empty.
    const auto cleaned = [&](View raw, TextBlock::Piece *piece) {
        const qsizetype from = texts.mark();
        if (!appendCleaned(out, raw))
            return false;
        *piece = texts.end(from);
        return true;
    };
    const auto segmentOf = [&](View line) {
        Pending segment;
        if (const Found a = betweenTags(line, 0, action, emEnd)) {
            if (cleaned(a.group, &segment.text)) {
                segment.kind = Kind::action;
                return segments.push_back(segment);
            }
        }
        if (const Found c = betweenTags(line, 0, caption, emEnd)) {
            if (cleaned(c.group, &segment.text)) {
                segment.kind = Kind::caption;
                return segments.push_back(segment);
            }
        }
        // <strong class="character\s*([^"]*)">([\s\S]*?)</strong>([\s\S]*)
        for (qsizetype at = findAfterTags(line, 0, speaker); at >= 0;
             at = findAfterTags(line, at + 1, speaker)) {
            const qsizetype cls = spacesFrom(line, at + speaker.size());
            const qsizetype quote = findChar(line, cls, u'"');
            if (quote < 0)
                break;
            if (quote + 1 >= line.size() || line[quote + 1] != u'>')
                continue;
            const qsizetype closing = findAfterTags(line, quote + 2, strongEnd);
            if (closing < 0)
                break;
            const qsizetype from = texts.mark();
            appendCleaned(out, line.sliced(quote + 2, closing - quote - 2));
            segment.speaker = texts.end(from);
            texts.narrowLast(segment.speaker, strippedView(texts.view(segment.speaker), u":"));
            const bool named = segment.speaker.size > 0;
            const bool said = cleaned(line.sliced(closing + strongEnd.size()), &segment.text);
            if (named || said) {
                segment.kind = Kind::dialogue;
                segment.characterClass = texts.add(trimmedView(line.sliced(cls, quote - cls)));
                return segments.push_back(segment);
            }
            texts.drop(from);
            break;
        }
        if (cleaned(line, &segment.text))
            segments.push_back(segment);
    };

    eachBetween(transcript.group, p, pEnd, [&](View paragraph) {
        // Lines end at line feeds and at the break tags as written ("<br>", "<br/>", "<br />"; exact
        // case). No two of these can overlap, so one pass finds the same pieces as splitting at each in
        // turn.
        charge(paragraph.size());
        qsizetype start = 0;
        const qsizetype size = paragraph.size();
        for (qsizetype i = 0; true;) {
            const qsizetype found = indexOfEither(paragraph, i, u'\n', u'<');
            const qsizetype at = found < 0 ? size : found;
            qsizetype separator = 1; // the end and a line feed
            if (at < size && paragraph[at] == u'<') {
                const auto is = [&](qsizetype k, char16_t c) {
                    return at + k < size && paragraph[at + k] == c;
                };
                separator = 0;
                if (is(1, u'b') && is(2, u'r')) {
                    if (is(3, u'>'))
                        separator = 4;
                    else if (is(3, u'/') && is(4, u'>'))
                        separator = 5;
                    else if (is(3, u' ') && is(4, u'/') && is(5, u'>'))
                        separator = 6;
                }
                if (separator == 0) {
                    i = at + 1;
                    continue;
                }
            }
            const View line = trimmedView(paragraph.sliced(start, at - start));
            if (!line.isEmpty())
                segmentOf(line);
            if (at == size || outOfWork())
                break;
            start = i = at + separator;
        }
    });
    texts.seal();
    texts.willTake(3 * static_cast<qsizetype>(segments.size()));
    QList<TranscriptSegment> list;
    list.reserve(static_cast<qsizetype>(segments.size()));
    for (const Pending &segment : segments) {
        list.append(TranscriptSegment{segment.kind, texts.take(segment.characterClass),
                                      texts.take(segment.speaker), texts.take(segment.text)});
    }
    return list;
}

QList<CommentaryParagraph> commentaryOf(View html)
{
    static constexpr Literal block("<div id=\"authorcommentary\""_L1);
    static constexpr Literal divEnd("</div>"_L1);
    static constexpr Literal p("<p>"_L1);
    static constexpr Literal pEnd("</p>"_L1);

    QList<CommentaryParagraph> paragraphs;
    // <div id="authorcommentary"[^>]*?>([\s\S]*?)</div>
    const qsizetype start = find(html, 0, block);
    if (start < 0)
        return paragraphs;
    const qsizetype tagEnd = findChar(html, start + block.size(), u'>');
    if (tagEnd < 0)
        return paragraphs;
    const qsizetype end = find(html, tagEnd + 1, divEnd);
    if (end < 0)
        return paragraphs;

    // What lower-casing the paragraph and searching it would find: only the ASCII capitals lower-case
    // to the ASCII letters of these names. The literal's probes pass every such place, so only those
    // are compared.
    const auto mentions = [](View raw, const Literal &needle) {
        charge(raw.size() * needle.size());
        const qsizetype last = raw.size() - needle.size();
        for (qsizetype i = 0; i <= last; ++i) {
            i = nextCandidate(raw, i, needle);
            if (i < 0 || i > last)
                return false;
            qsizetype k = 0;
            for (; k < needle.size(); ++k) {
                char16_t c = raw[i + k].unicode();
                if (c >= u'A' && c <= u'Z')
                    c |= 0x20;
                if (c != needle.wide[k])
                    break;
            }
            if (k == needle.size())
                return true;
        }
        return false;
    };
    static constexpr Literal mariselClass("class=\"marisel\""_L1);
    static constexpr Literal mariselLabel("marisel:"_L1);
    static constexpr Literal teodricClass("class=\"teodric\""_L1);
    static constexpr Literal teodricLabel("teodric:"_L1);

    struct Pending
    {
        const QString *author = nullptr;
        TextBlock::Piece text;
    };
    thread_local std::vector<Pending> spare;
    Borrowed<Pending> gathered(spare);
    TextBlock texts;
    QString &out = texts.text();
    static const QString marisel = u"Marisel"_s;
    static const QString teodric = u"Teodric"_s;
    eachBetween(html.sliced(tagEnd + 1, end - tagEnd - 1), p, pEnd, [&](View raw) {
        Pending paragraph;
        const qsizetype from = texts.mark();
        appendCleaned(out, raw);
        paragraph.text = texts.end(from);
        if (const Found label = boldWithAttributes(raw)) {
            // The label is cleaned after the text, read, and forgotten.
            const qsizetype labelFrom = texts.mark();
            appendCleaned(out, label.group);
            const View l = View(out).sliced(labelFrom);
            if (mentions(raw, mariselClass) || mentions(raw, mariselLabel))
                paragraph.author = &marisel;
            else if (mentions(raw, teodricClass) || mentions(raw, teodricLabel))
                paragraph.author = &teodric;
            const View text = texts.view(paragraph.text);
            const qsizetype at = l.isEmpty() ? none : indexOfExact(text, l);
            if (at >= 0)
                texts.narrowLast(paragraph.text, strippedView(text.sliced(at + l.size()), u": \n\r\t"));
            else
                texts.drop(labelFrom);
        }
        if (paragraph.text.size > 0)
            gathered->push_back(paragraph);
        else
            texts.drop(from);
    });
    texts.seal();
    texts.willTake(static_cast<qsizetype>(gathered->size()));
    paragraphs.reserve(static_cast<qsizetype>(gathered->size()));
    for (const Pending &paragraph : *gathered) {
        paragraphs.append(CommentaryParagraph{
            paragraph.author ? std::optional(*paragraph.author) : std::nullopt, texts.take(paragraph.text)});
    }
    return paragraphs;
}

// The thumbnail strip's tag, which ends the comments block.
constexpr Literal thumbstripBlock("<div id=\"thumbstrip"_L1);

// Every place "</div>" occurs from the comments on, in order, taken from the page's map, so the comment
// rules that look for it need not scan each comment's text for it again. A search among them answers
// and charges exactly as the scan it replaces.
struct ClosingList
{
    std::vector<qsizetype> &at;
    std::size_t cursor = 0; // where the last search ended; searches mostly move forward from there
    // Where the page's walk found the strip's tag, in order, when it found few enough to keep them all.
    std::array<qsizetype, 4> strips{};
    std::size_t stripCount = 0;
    bool stripsKnown = true;

    void addStrip(qsizetype place)
    {
        if (stripCount < strips.size())
            strips[stripCount++] = place;
        else
            stripsKnown = false;
    }

    // The index of the first position at or after `target`.
    [[gnu::always_inline]] std::size_t firstFrom(qsizetype target)
    {
        std::size_t i = std::min(cursor, at.size());
        if (i > 0 && at[i - 1] >= target) {
            i = std::lower_bound(at.begin(), at.begin() + i, target) - at.begin();
        } else {
            const std::size_t stop = std::min(at.size(), i + 8);
            while (i < stop && at[i] < target)
                ++i;
            if (i == stop && i < at.size() && at[i] < target)
                i = std::lower_bound(at.begin() + i, at.end(), target) - at.begin();
        }
        cursor = i;
        return i;
    }
};

struct Closings
{
    ClosingList *list = nullptr;
    qsizetype offset = 0;         // where the searched text starts in the page
    const TagMap *tags = nullptr; // the whole page's, when there is one

    [[nodiscard]] Closings from(qsizetype start) const { return {list, offset + start, tags}; }
};

// find, for a literal the page's map marks (see TagMap::walks): only the walked places are compared,
// and the search answers and charges as find does.
[[gnu::always_inline]] inline qsizetype findMapped(View s, qsizetype from, const Literal &literal,
                                                   const Closings &closings)
{
    if (!closings.tags || !TagMap::walks(literal.text))
        return find(s, from, literal);
    if (outOfWork() || from > s.size())
        return none;
    const qsizetype last = s.size() - literal.size();
    qsizetype found = none;
    TagMap::Places marks(*closings.tags, TagMap::walked, closings.offset + std::max<qsizetype>(from, 0));
    for (qsizetype mark = marks.next(); mark >= 0; mark = marks.next()) {
        const qsizetype at = mark - closings.offset;
        if (at > last)
            break;
        if (literalAt(s, at, literal)) {
            found = at;
            break;
        }
    }
    if (!charge((found < 0 ? s.size() : found + literal.size()) - from))
        return none;
    return found;
}

[[gnu::always_inline]] inline qsizetype findDivEnd(View s, qsizetype from, const Closings &closings)
{
    static constexpr Literal divEnd("</div>"_L1);
    if (!closings.list)
        return find(s, from, divEnd);
    if (outOfWork() || from > s.size())
        return none;
    const std::vector<qsizetype> &at = closings.list->at;
    const std::size_t next = closings.list->firstFrom(closings.offset + from);
    qsizetype found = none;
    if (next < at.size() && at[next] - closings.offset + divEnd.size() <= s.size())
        found = at[next] - closings.offset;
    if (!charge((found < 0 ? s.size() : found + divEnd.size()) - from))
        return none;
    return found;
}

// open([\s\S]*?)</div>, as between does.
[[gnu::always_inline]] inline Found betweenToDivEnd(View s, qsizetype from, const Literal &open,
                                                    const Closings &closings)
{
    static constexpr qsizetype divEndSize = 6;
    const qsizetype start = findMapped(s, from, open, closings);
    if (start < 0)
        return {};
    const qsizetype inside = start + open.size();
    const qsizetype closing = findDivEnd(s, inside, closings);
    if (closing < 0)
        return {};
    return {start, closing + divEndSize, s.sliced(inside, closing - inside)};
}

[[gnu::flatten]] VOSHTMLParser::Comments commentsOf(View html, const Closings &closings = {})
{
    static constexpr Literal section("<div id=\"comments\">"_L1);
    static constexpr Literal h3("<h3>"_L1);
    static constexpr Literal h3End("</h3>"_L1);
    static constexpr Literal divEnd("</div>"_L1);
    static constexpr const Literal &thumbstrip = thumbstripBlock;
    static constexpr Literal footer("<div id=\"footer"_L1);
    static constexpr Literal comment("<div class=\"comment"_L1);
    static constexpr Literal commentId("\" id=\"comment_"_L1);
    static constexpr Literal text("<div class=\"text\">"_L1);
    static constexpr Literal authorLine("<div class=\"authorline\">"_L1);
    static constexpr Literal p("<p>"_L1);
    static constexpr Literal pEnd("</p>"_L1);
    static constexpr Literal bold("<strong>"_L1);
    static constexpr Literal boldEnd("</strong>"_L1);
    static constexpr Literal small("<small>"_L1);
    static constexpr Literal smallEnd("</small>"_L1);

    VOSHTMLParser::Comments result;
    result.heading = u"Reader comments"_s;
    const qsizetype start = find(html, 0, section);
    if (start < 0)
        return result;
    if (const Found heading = afterLead(html, start, section, h3, h3End))
        result.heading = cleanText(heading.group);

    // The block ends at the first "</div>" followed by the thumbnail strip, else by the footer, else
    // at the first "</div>" at all: one walk over the closing tags finds all three.
    const qsizetype inside = start + section.size();
    qsizetype firstEnd = none;
    qsizetype footerEnd = none;
    qsizetype stripEnd = none;
    // True once the strip settles it.
    const auto closer = [&](qsizetype at) __attribute__((always_inline))
    {
        if (firstEnd < 0)
            firstEnd = at;
        const qsizetype next = spacesFrom(html, at + divEnd.size());
        // Both open with '<div id="'; nearly every closing tag is followed by another tag, which its
        // sixth character ("i" in either case, never folded from anything else) rules out.
        if (next + 6 > html.size() || html[next] != u'<' || (html[next + 5].unicode() | 0x20) != u'i')
            return false;
        if (literalAt(html, next, thumbstrip)) {
            stripEnd = at;
            return true;
        }
        if (footerEnd < 0 && literalAt(html, next, footer))
            footerEnd = at;
        return false;
    };
    bool settled = false;
    if (closings.list && closings.list->stripsKnown) {
        // The page's walk found the strip's tags: the block ends at the closing tag that the first of
        // them follows after spaces alone, and the walk over every closing tag up to that one is only
        // charged, when the allowance lasts that far (else the walk below runs out where it would).
        const ClosingList &list = *closings.list;
        for (std::size_t i = 0; i < list.stripCount; ++i) {
            const qsizetype strip = list.strips[i] - closings.offset;
            if (strip < inside)
                continue;
            qsizetype spaces = strip;
            while (spaces > inside && isSpaceCode(html[spaces - 1].unicode()))
                --spaces;
            const qsizetype at = spaces - divEnd.size();
            if (at < inside || !literalAt(html, at, divEnd))
                continue;
            const auto index = [&](qsizetype place) {
                return std::lower_bound(list.at.begin(), list.at.end(), closings.offset + place) -
                       list.at.begin();
            };
            const qint64 cost =
                at + divEnd.size() - inside + (divEnd.size() - 1) * (index(at) - index(inside));
            const Work *work = currentWork;
            if (!work || (!work->exhausted && work->left - cost >= 0)) {
                charge(cost);
                stripEnd = at;
                settled = true;
            }
            break;
        }
    }
    if (!settled && closings.list) {
        // The closing tags are read from the list in order, each charged as the search from the one
        // before would charge.
        const std::vector<qsizetype> &all = closings.list->at;
        qsizetype from = inside;
        for (std::size_t k = closings.list->firstFrom(closings.offset + inside); !outOfWork(); ++k) {
            const qsizetype at = k < all.size() ? all[k] - closings.offset : none;
            const bool found = at >= 0 && at + divEnd.size() <= html.size();
            if (!charge((found ? at + divEnd.size() : html.size()) - from) || !found || closer(at))
                break;
            from = at + 1;
        }
    } else if (!settled) {
        for (qsizetype at = find(html, inside, divEnd); at >= 0 && !closer(at);
             at = find(html, at + 1, divEnd)) {
        }
    }
    const qsizetype end = stripEnd >= 0 ? stripEnd : (footerEnd >= 0 ? footerEnd : firstEnd);
    if (end < 0)
        return result;
    const View block = html.sliced(inside, end - inside);
    struct Pending
    {
        TextBlock::Piece id;
        TextBlock::Piece body;
        TextBlock::Piece author;
        TextBlock::Piece date;
        bool named = false;
        bool dated = false;
        bool isVOK = false;
        bool isReply = false;
    };
    thread_local std::vector<Pending> spare;
    Borrowed<Pending> gathered(spare);
    TextBlock texts;
    QString &out = texts.text();

    // <div class="comment([^"]*)" id="comment_(\d+)"[\s\S]*?<div class="text">([\s\S]*?)</div>
    // [\s\S]*?<div class="authorline">([\s\S]*?)</div>
    const Closings inBlock = closings.from(inside);
    qsizetype from = 0;
    while (true) {
        const qsizetype at = findMapped(block, from, comment, inBlock);
        if (at < 0)
            break;
        const qsizetype classes = at + comment.size();
        const qsizetype quote = findChar(block, classes, u'"');
        if (quote < 0)
            break;
        const qsizetype digits = quote + commentId.size();
        const qsizetype digitsEnd = literalAt(block, quote, commentId) ? digitsFrom(block, digits) : digits;
        if (digitsEnd == digits || digitsEnd >= block.size() || block[digitsEnd] != u'"') {
            from = at + 1;
            continue;
        }
        const Found body = betweenToDivEnd(block, digitsEnd + 1, text, inBlock);
        if (!body)
            break;
        const Found author = betweenToDivEnd(block, body.end, authorLine, inBlock);
        if (!author)
            break;
        from = author.end;

        // The non-empty paragraphs joined by blank lines, cleaned straight into the block.
        const qsizetype bodyFrom = texts.mark();
        eachBetween(body.group, p, pEnd, [&](View raw) {
            const qsizetype before = out.size();
            if (before > bodyFrom)
                appendTo(out, u"\n\n");
            if (!appendCleaned(out, raw))
                shrinkTo(out, before);
        });
        if (texts.mark() == bodyFrom)
            continue;
        Pending item;
        item.body = texts.end(bodyFrom);
        const View cls = block.sliced(classes, quote - classes);
        item.id = texts.add(block.sliced(digits, digitsEnd - digits));
        item.isVOK = containsExactly(cls, u"vok");
        item.isReply = containsExactly(cls, u"reply");
        // <strong>([\s\S]*?)</strong> and <small>([\s\S]*?)</small>, each its first match: all four
        // tags start with a "<", so one walk over the line's "<" finds both.
        const View line = author.group;
        std::optional<View> name;
        std::optional<View> date;
        if (charge(line.size())) {
            qsizetype nameAt = none;
            qsizetype dateAt = none;
            for (qsizetype tag = indexOfChar(line, 0, u'<'); tag >= 0 && !(name && date);
                 tag = indexOfChar(line, tag + 1, u'<')) {
                if (!name) {
                    if (nameAt < 0) {
                        if (literalAt(line, tag, bold))
                            nameAt = tag + bold.size();
                    } else if (literalAt(line, tag, boldEnd)) {
                        name = line.sliced(nameAt, tag - nameAt);
                    }
                }
                if (!date) {
                    if (dateAt < 0) {
                        if (literalAt(line, tag, small))
                            dateAt = tag + small.size();
                    } else if (literalAt(line, tag, smallEnd)) {
                        date = line.sliced(dateAt, tag - dateAt);
                    }
                }
            }
        }
        if (name) {
            const qsizetype nameFrom = texts.mark();
            appendCleaned(out, *name);
            item.author = texts.end(nameFrom);
            item.named = true;
        }
        if (date) {
            const qsizetype dateFrom = texts.mark();
            appendCleaned(out, *date);
            item.date = texts.end(dateFrom);
            item.dated = true;
        }
        gathered->push_back(item);
    }
    texts.seal();
    texts.willTake(4 * static_cast<qsizetype>(gathered->size()));
    result.comments.reserve(static_cast<qsizetype>(gathered->size()));
    for (const Pending &item : *gathered) {
        result.comments.append(ReaderComment{
            texts.take(item.id), item.named ? texts.take(item.author) : u"Anonymous"_s,
            item.dated ? texts.take(item.date) : QString(), texts.take(item.body), item.isVOK, item.isReply});
    }
    return result;
}

// Patterns handed in as text by outside callers; each thread keeps what it compiled.
const PageRegex &compiled(const QString &pattern)
{
    thread_local std::unordered_map<QString, PageRegex> cache;
    auto it = cache.find(pattern);
    if (it == cache.end()) {
        // "[\s\S]" (any character) and "(?s:.)" match exactly the same text, but with Unicode classes
        // the engine looks up every character's properties for the first and not for the second.
        QString cheap = pattern;
        cheap.replace(uR"re([\s\S])re"_s, u"(?s:.)"_s);
        it = cache.emplace(pattern, PageRegex(cheap)).first;
    }
    return it->second;
}

QStringList groupsOf(const QString &in, const PageRegex::Match &match, int groups)
{
    QStringList result;
    result.reserve(groups);
    for (int i = 1; i <= groups; ++i)
        result.append(match.captured(in, i)); // a group that did not take part gives empty text
    return result;
}

} // namespace

std::optional<QString> VOSHTMLParser::matchFirst(const QString &unchecked, const QString &pattern)
{
    const QString in = validUtf16(unchecked);
    const PageRegex &re = compiled(pattern);
    const auto match = re.firstMatch(in);
    if (!match)
        return std::nullopt;
    if (re.captureCount() >= 1 && match->has(1))
        return match->captured(in, 1);
    return match->captured(in, 0);
}

QStringList VOSHTMLParser::matches(const QString &unchecked, const QString &pattern)
{
    const QString in = validUtf16(unchecked);
    const PageRegex &re = compiled(pattern);
    QStringList result;
    const int groups = re.captureCount();
    for (const PageRegex::Match &match : re.allMatches(in)) {
        if (groups < 1)
            result.append(match.captured(in, 0));
        else if (match.has(1))
            result.append(match.captured(in, 1));
    }
    return result;
}

std::optional<QStringList> VOSHTMLParser::matchCaptureGroups(const QString &unchecked, const QString &pattern)
{
    const QString in = validUtf16(unchecked);
    const PageRegex &re = compiled(pattern);
    const auto match = re.firstMatch(in);
    if (!match)
        return std::nullopt;
    return groupsOf(in, *match, re.captureCount());
}

QList<QStringList> VOSHTMLParser::matchesWithCaptureGroups(const QString &unchecked, const QString &pattern)
{
    const QString in = validUtf16(unchecked);
    const PageRegex &re = compiled(pattern);
    QList<QStringList> result;
    const int groups = re.captureCount();
    if (groups < 1)
        return result;
    for (const PageRegex::Match &match : re.allMatches(in))
        result.append(groupsOf(in, match, groups));
    return result;
}

QString VOSHTMLParser::normalizeAssetURL(const QString &text)
{
    return assetURL(text, Config::siteBase());
}

QString VOSHTMLParser::decodeHTMLEntities(const QString &text)
{
    QString result = text;
    decodeEntitiesInPlace(result);
    return result;
}

std::optional<PageKey> VOSHTMLParser::parsePageHREF(const QString &text)
{
    return pageHREF(validUtf16(text));
}

QString VOSHTMLParser::cleanHTMLText(const QString &text)
{
    return cleanText(validUtf16(text));
}

PageMetadata VOSHTMLParser::parseComicPage(const PageKey &key, const QString &unchecked) const
{
    static constexpr Literal progbar("<div class=\"progbar_chapter\">"_L1);
    static constexpr Literal h2("<h2>"_L1);
    static constexpr Literal h2End("</h2>"_L1);
    static constexpr Literal h3("<h3>"_L1);
    static constexpr Literal h3End("</h3>"_L1);
    static constexpr Literal bold("<strong>"_L1);
    static constexpr Literal boldEnd("</strong>"_L1);
    static constexpr Literal img("<img"_L1);
    static constexpr Literal pageImageId("id=\"page_img\""_L1);
    static constexpr Literal src("src=\""_L1);
    static constexpr Literal width("width="_L1);
    static constexpr Literal height("height="_L1);
    static constexpr Literal alt("alt=\""_L1);
    static constexpr Literal navigation("<p class=\"pagenavlink "_L1);
    static constexpr Literal prev("prev"_L1);
    static constexpr Literal next("next"_L1);
    static constexpr Literal linkTail("\"><a href=\""_L1);
    static constexpr Literal scrubberItem("<li id=\"scrubber_"_L1);
    static constexpr Literal style("style=\""_L1);
    static constexpr Literal span("<span"_L1);
    static constexpr Literal itemAttributes(" class=\"scrubber_item\" style=\""_L1);
    static constexpr Literal thumbAttributes(" class=\"scrubber_thumb\" style=\""_L1);
    static constexpr Literal teaser("<div id=\"patreonpreview\">"_L1);
    static constexpr Literal divEnd("</div>"_L1);
    static constexpr Literal teaserComment("<p id=\"teasercomment\">"_L1);
    static constexpr Literal pEnd("</p>"_L1);

    // The pass that maps the tags also tells whether the text needs repairing first, which it rarely does.
    thread_local std::vector<std::uint64_t> spareBits;
    Borrowed<std::uint64_t> bits(spareBits, true);
    thread_local std::vector<qsizetype> spareClosings;
    Borrowed<qsizetype> closings(spareClosings);
    ClosingList divEnds{*closings};
    QString checked = unchecked;
    TagMap tags(*bits);
    if (tags.build(checked) && !QStringView(checked).isValidUtf16()) {
        checked = validUtf16(unchecked);
        tags.build(checked);
    }
    const View html(checked);
    const qsizetype size = html.size();
    const qint64 allowance = m_workPerCharacter * (static_cast<qint64>(size) + 1024);
    const QString &c = key.chapter;
    const QString siteBase = Config::siteBase();
    const QString assetBase = Config::assetBase();

    PageMetadata m;
    m.key = key;
    qint64 total = key.page;

    // One walk over the page's tags finds where every top-level rule starts; the rules that repeat
    // (scrubber entries) or must look inside a tag (the page image) are matched on the way.
    Work headingWork{allowance};
    Work imageWork{allowance};
    Work navigationWork{allowance};
    Work scrubberWork{allowance};
    Work transcriptWork{allowance};
    Work commentaryWork{allowance};
    Work commentsWork{allowance};
    Work teaserWork{allowance};
    qsizetype progbarAt = none;
    std::optional<View> imageTag;
    bool imageSettled = false;
    std::optional<View> prevHref;
    std::optional<View> nextHref;
    qsizetype scrubberFrom = 0;
    bool scrubberSettled = false;
    const auto tagEnd = NextOf([&](qsizetype from) { return findChar(html, from, u'>'); });
    auto imageTagEnd = tagEnd;
    auto imageId = NextOf([&](qsizetype from) { return find(html, from, pageImageId); });
    auto scrubberTagEnd = tagEnd;
    auto nextStyle = NextOf([&](qsizetype from) { return find(html, from, style); });
    // An entry's quotes and its span are searched for only from inside the entry, after which the
    // strip either ends or goes on past all that was searched: no stretch is searched twice, so these
    // need no memory of earlier answers.
    const auto nextQuote = [&](qsizetype from) __attribute__((always_inline))
    {
        return findChar(html, from, u'"');
    };
    static_assert(span.tagLike);
    const auto nextSpan = [&](qsizetype from) __attribute__((always_inline))
    {
        return findAfterTags(html, from, span);
    };

    // <p class="pagenavlink (prev|next)[^"]*"><a href="([^"]+)"
    const auto navigationLink = [&](qsizetype at, const Literal &which) -> std::optional<View> {
        const Charging use(navigationWork);
        const qsizetype quote = findChar(html, at + navigation.size() + which.size(), u'"');
        if (quote < 0 || !literalAt(html, quote, linkTail))
            return std::nullopt;
        const qsizetype value = quote + linkTail.size();
        if (value >= size || html[value] == u'"')
            return std::nullopt;
        const qsizetype end = findChar(html, value + 1, u'"');
        if (end < 0)
            return std::nullopt;
        return html.sliced(value, end - value);
    };

    // <img[^>]*?id="page_img"[^>]*?>: the tag's first ">" must come after the id. Without any ">"
    // left no later tag can close either.
    const auto pageImage = [&](qsizetype at) {
        const Charging use(imageWork);
        const qsizetype end = imageTagEnd(at + img.size());
        if (end < 0) {
            imageSettled = true;
            return;
        }
        const qsizetype id = imageId(at + img.size());
        if (id >= 0 && id < end) {
            imageTag = html.sliced(at, end + 1 - at);
            imageSettled = true;
        }
    };

    // The strip's texts share one block; its handful of accent colours are written once each.
    struct PendingItem
    {
        qint64 page = 0;
        TextBlock::Piece thumbUrl;
        TextBlock::Piece accentHex;
        bool accented = false;
    };
    thread_local std::vector<PendingItem> spareScrubber;
    Borrowed<PendingItem> gatheredScrubber(spareScrubber);
    std::vector<PendingItem> &scrubber = *gatheredScrubber;
    TextBlock scrubberTexts;
    std::array<TextBlock::Piece, 8> accents;
    std::size_t accentCount = 0;
    const auto accentOf = [&](View text) {
        for (std::size_t i = 0; i < accentCount; ++i) {
            // Colours differ mostly in their first four characters, and are too short to pay for a call.
            const View seen = scrubberTexts.view(accents[i]);
            if (seen.size() != text.size() ||
                (text.size() >= 4 && fourAt(seen.utf16()) != fourAt(text.utf16())))
                continue;
            if (std::equal(text.utf16(), text.utf16() + text.size(), seen.utf16()))
                return accents[i];
        }
        const TextBlock::Piece made = scrubberTexts.add(text);
        if (accentCount < accents.size())
            accents[accentCount++] = made;
        return made;
    };

    // <li id="scrubber_(\d+)"[^>]*?style="([^"]*?)"[\s\S]*?<span[^>]*?style="([^"]*?)"
    // Each part takes the first place it can; when a later part finds nothing, neither can any later
    // entry, so the strip ends there.
    const auto scrubberEntry = [&](qsizetype at) __attribute__((flatten))
    {
        const Charging use(scrubberWork);
        const qsizetype digits = at + scrubberItem.size();
        const qsizetype digitsEnd = digitsFrom(html, digits);
        if (digitsEnd == digits || digitsEnd >= size || html[digitsEnd] != u'"')
            return;
        const qsizetype attributes = digitsEnd + 1;
        // The site writes every entry alike; where the attributes read as written there, the style
        // is the first one after them and no ">" comes before it.
        qsizetype itemStyle = none;
        if (literalAt(html, attributes, itemAttributes)) {
            itemStyle = attributes + itemAttributes.size() - style.size();
            if (!charge(itemAttributes.size()))
                return;
        } else {
            itemStyle = nextStyle(attributes);
            if (itemStyle < 0) {
                scrubberSettled = true;
                return;
            }
            const qsizetype itemEnd = scrubberTagEnd(attributes);
            if (itemEnd >= 0 && itemEnd < itemStyle)
                return;
        }
        const qsizetype itemStyleEnd = nextQuote(itemStyle + style.size());
        if (itemStyleEnd < 0) {
            scrubberSettled = true;
            return;
        }
        for (qsizetype inner = nextSpan(itemStyleEnd + 1); true; inner = nextSpan(inner + 1)) {
            if (inner < 0) {
                scrubberSettled = true;
                return;
            }
            qsizetype innerStyle = none;
            if (literalAt(html, inner + span.size(), thumbAttributes)) {
                innerStyle = inner + span.size() + thumbAttributes.size() - style.size();
                if (!charge(thumbAttributes.size()))
                    return;
            } else {
                innerStyle = nextStyle(inner + span.size());
                if (innerStyle < 0) {
                    scrubberSettled = true;
                    return;
                }
                const qsizetype innerEnd = scrubberTagEnd(inner + span.size());
                if (innerEnd >= 0 && innerEnd < innerStyle)
                    continue;
            }
            const qsizetype innerStyleEnd = nextQuote(innerStyle + style.size());
            if (innerStyleEnd < 0) {
                scrubberSettled = true;
                return;
            }
            scrubberFrom = innerStyleEnd + 1;

            const auto page = digitRunValue(html.sliced(digits, digitsEnd - digits));
            if (!page)
                return;
            PendingItem item;
            item.page = *page;
            const View itemStyleText =
                html.sliced(itemStyle + style.size(), itemStyleEnd - itemStyle - style.size());
            if (const auto accent = backgroundColour(itemStyleText)) {
                item.accentHex = accentOf(*accent);
                item.accented = true;
            }
            const View innerStyleText =
                html.sliced(innerStyle + style.size(), innerStyleEnd - innerStyle - style.size());
            QString &out = scrubberTexts.text();
            const qsizetype urlFrom = scrubberTexts.mark();
            if (const auto image = backgroundImage(innerStyleText)) {
                appendAssetURL(out, strippedView(*image, u"'\""), siteBase);
                if (!TextReading::parsesAsUrl(View(out).sliced(urlFrom)))
                    scrubberTexts.drop(urlFrom);
            }
            if (scrubberTexts.mark() == urlFrom) {
                static constexpr QStringView folder = u"/dynimg/lqthumb/";
                static constexpr QStringView extension = u".jpg";
                std::array<char, 24> number{};
                const auto written = std::to_chars(number.data(), number.data() + number.size(), *page);
                out.append(assetBase)
                    .append(folder)
                    .append(c)
                    .append(u'-')
                    .append(QLatin1StringView(number.data(), written.ptr))
                    .append(extension);
            }
            item.thumbUrl = scrubberTexts.end(urlFrom);
            scrubber.push_back(item);
            return;
        }
    };

    qsizetype transcriptAt = none;
    qsizetype commentaryAt = none;
    qsizetype commentsAt = none;
    qsizetype teaserAt = none;
    static constexpr Literal transcriptBlock("<div id=\"transcripttext\">"_L1);
    static constexpr Literal commentaryBlock("<div id=\"authorcommentary\""_L1);
    static constexpr Literal commentsBlock("<div id=\"comments\">"_L1);
    static_assert(progbar.text.data()[5] == 'c' && transcriptBlock.text.data()[9] == 't' &&
                  commentaryBlock.text.data()[9] == 'a' && commentsBlock.text.data()[9] == 'c' &&
                  teaser.text.data()[9] == 'p' && transcriptBlock.text.data()[5] == 'i' &&
                  navigation.text.data()[2] == ' ');
    TagMap::Places walk(tags);
    for (qsizetype at = walk.next(); at >= 0 && at + 1 < size; at = walk.next()) {
        switch (html[at + 1].unicode() | 0x20) {
        case u'd': {
            // '<div class="' or '<div id="' and the id's first letter tell the blocks apart; none of
            // those letters is one that folds from beyond ASCII.
            if (at + 10 > size)
                break;
            const char16_t attribute = html[at + 5].unicode() | 0x20;
            if (attribute == u'c') {
                if (progbarAt < 0 && literalAt(html, at, progbar))
                    progbarAt = at;
            } else if (attribute == u'i') {
                switch (html[at + 9].unicode() | 0x20) {
                case u't':
                    if (transcriptAt < 0 && literalAt(html, at, transcriptBlock))
                        transcriptAt = at;
                    else if (literalAt(html, at, thumbstripBlock))
                        divEnds.addStrip(at);
                    break;
                case u'a':
                    if (commentaryAt < 0 && literalAt(html, at, commentaryBlock))
                        commentaryAt = at;
                    break;
                case u'c':
                    if (commentsAt < 0 && literalAt(html, at, commentsBlock))
                        commentsAt = at;
                    break;
                case u'p':
                    if (teaserAt < 0 && literalAt(html, at, teaser))
                        teaserAt = at;
                    break;
                default:
                    break;
                }
            }
            break;
        }
        case u'i':
            if (!imageSettled && literalAt(html, at, img))
                pageImage(at);
            break;
        case u'l':
            if (!scrubberSettled && at >= scrubberFrom && literalAt(html, at, scrubberItem))
                scrubberEntry(at);
            break;
        case u'p':
            if (at + 2 < size && html[at + 2] == u' ' && literalAt(html, at, navigation)) {
                const qsizetype which = at + navigation.size();
                if (!prevHref && literalAt(html, which, prev))
                    prevHref = navigationLink(at, prev);
                else if (!nextHref && literalAt(html, which, next))
                    nextHref = navigationLink(at, next);
            }
            break;
        default:
            break;
        }
    }
    scrubberTexts.seal();
    scrubberTexts.willTake(2 * static_cast<qsizetype>(scrubber.size()));
    m.scrubber.reserve(static_cast<qsizetype>(scrubber.size()));
    for (const PendingItem &item : scrubber) {
        m.scrubber.append(
            ScrubberItem{item.page, scrubberTexts.take(item.thumbUrl),
                         item.accented ? std::optional(scrubberTexts.take(item.accentHex)) : std::nullopt});
    }

    // The defaults are written only where the page gives nothing better.
    const QString n = QString::number(key.page);
    bool titled = false;
    bool statused = false;
    {
        const Charging use(headingWork);
        if (const Found chapter = afterLead(html, progbarAt, progbar, h2, h2End)) {
            const QString h = cleanText(chapter.group);
            if (const Found b = between(chapter.group, 0, bold, boldEnd)) {
                const QString t = cleanText(b.group);
                if (!t.isEmpty()) {
                    m.chapterTitle = t;
                    titled = true;
                    const qsizetype at = indexOfExact(h, t);
                    if (at >= 0)
                        m.postedInfo =
                            strippedView(trimmedView(View(h).sliced(at + t.size())), u", ").toString();
                }
            } else if (!h.isEmpty()) {
                m.chapterTitle = h;
                titled = true;
            }
        }
        if (const Found page = afterLead(html, progbarAt, progbar, h3, h3End)) {
            m.pageStatus = cleanText(page.group);
            statused = true;
            int numbers = 0;
            qsizetype from = 0;
            while (const Found number = between(page.group, from, bold, boldEnd)) {
                if (++numbers == 2) {
                    if (const auto count = TextReading::parseInt64(cleanText(number.group)))
                        total = *count;
                    break;
                }
                from = number.end;
            }
            if (const auto upcoming = pagesToCome(m.pageStatus))
                m.upcomingPages = TextReading::parseInt64(*upcoming);
        }
    }

    if (!titled)
        m.chapterTitle = u"Chapter "_s + c;
    if (!statused)
        m.pageStatus = u"Page "_s + n;
    bool imaged = false;
    bool described = false;
    m.imageWidth = 800;
    m.imageHeight = 1105;
    if (imageTag) {
        const Charging use(imageWork);
        if (const auto source = quotedAttribute(*imageTag, src)) {
            QString url = assetURL(*source, siteBase);
            if (TextReading::parsesAsUrl(url)) {
                m.imageURL = std::move(url);
                imaged = true;
            }
        }
        const auto number = [](std::optional<View> text, qint64 fallback) {
            return text ? TextReading::parseInt64(*text).value_or(fallback) : fallback;
        };
        m.imageWidth = number(numericAttribute(*imageTag, width), 800);
        m.imageHeight = number(numericAttribute(*imageTag, height), 1105);
        if (const auto text = quotedAttribute(*imageTag, alt)) {
            m.altText = decoded(*text).trimmed();
            described = true;
        }
    }
    if (!imaged)
        m.imageURL = assetBase + u"/comics/"_s + c + u'/' + n + u".png"_s;
    if (!described)
        m.altText = m.chapterTitle + u" \u2014 Page "_s + n;

    {
        const Charging use(navigationWork);
        if (prevHref)
            m.prevPage = pageHREF(*prevHref);
        if (nextHref)
            m.nextPage = pageHREF(*nextHref);
    }

    if (transcriptAt >= 0) {
        const Charging use(transcriptWork);
        m.transcript = transcriptOf(html.sliced(transcriptAt));
    }
    if (commentaryAt >= 0) {
        const Charging use(commentaryWork);
        m.commentary = commentaryOf(html.sliced(commentaryAt));
    }
    {
        const Charging use(commentsWork);
        if (commentsAt >= 0) {
            TagMap::Places closers(tags, TagMap::closers, commentsAt);
            for (qsizetype at = closers.next(); at >= 0; at = closers.next()) {
                if (literalAt(html, at, divEnd))
                    divEnds.at.push_back(at);
            }
        }
        Comments found = commentsAt >= 0
                             ? commentsOf(html.sliced(commentsAt), Closings{&divEnds, commentsAt, &tags})
                             : Comments{u"Reader comments"_s, {}};
        m.commentsHeading = std::move(found.heading);
        m.comments = std::move(found.comments);
    }

    if (teaserAt >= 0) {
        const Charging use(teaserWork);
        if (const Found block = between(html, teaserAt, teaser, divEnd)) {
            // <img[^>]*?src="([^"]+)": the first non-empty source before its tag's first ">".
            const View b = block.group;
            auto end = NextOf([&](qsizetype from) { return findChar(b, from, u'>'); });
            auto source = NextOf([&](qsizetype from) {
                for (qsizetype at = find(b, from, src); at >= 0; at = find(b, at + 1, src)) {
                    if (at + src.size() < b.size() && b[at + src.size()] != u'"')
                        return at;
                }
                return none;
            });
            for (qsizetype at = find(b, 0, img); at >= 0; at = find(b, at + 1, img)) {
                const qsizetype s = source(at + img.size());
                if (s < 0)
                    break;
                const qsizetype e = end(at + img.size());
                if (e >= 0 && e < s)
                    continue;
                const qsizetype value = s + src.size();
                const qsizetype quote = findChar(b, value + 1, u'"');
                if (quote < 0)
                    break;
                const QString url = assetURL(b.sliced(value, quote - value), siteBase);
                if (TextReading::parsesAsUrl(url))
                    m.teaserPreviewURL = url;
                break;
            }
            if (const Found comment = between(b, 0, teaserComment, pEnd)) {
                const Found who = boldWithAttributes(comment.group);
                const QString author = who ? cleanText(who.group) : QString();
                QString quote = cleanText(comment.group);
                if (!author.isEmpty()) {
                    const qsizetype at = indexOfExact(quote, author);
                    if (at >= 0)
                        quote = strippedFrom(quote, at + author.size(), u": \n\r\t\"\u201C\u201D");
                }
                if (!quote.isEmpty())
                    m.teaserQuote = TeaserQuote{author, quote};
            }
        }
    }

    m.totalPagesInChapter = std::max<qint64>(total, m.scrubber.size());
    const std::pair<const Work *, QString> sections[] = {
        {&headingWork, u"heading"_s},       {&imageWork, u"image"_s},
        {&navigationWork, u"navigation"_s}, {&scrubberWork, u"scrubber"_s},
        {&transcriptWork, u"transcript"_s}, {&commentaryWork, u"commentary"_s},
        {&commentsWork, u"comments"_s},     {&teaserWork, u"teaser"_s},
    };
    for (const auto &[work, name] : sections) {
        if (work->exhausted)
            m.cutSections.append(name);
    }
    return m;
}

QList<TranscriptSegment> VOSHTMLParser::parseTranscript(const QString &html) const
{
    return transcriptOf(validUtf16(html));
}

QList<CommentaryParagraph> VOSHTMLParser::parseCommentary(const QString &html) const
{
    return commentaryOf(validUtf16(html));
}

VOSHTMLParser::Comments VOSHTMLParser::parseComments(const QString &html) const
{
    return commentsOf(validUtf16(html));
}
