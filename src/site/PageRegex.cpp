/*
 * Compiles PCRE2 patterns and runs them over UTF-16 text, giving matches as offsets into the
 * subject. firstMatch and allMatches both go through engineMatch, which uses the calling thread's
 * match state, copies the offsets out and reports a failed match run as no match. A pattern that
 * does not compile likewise finds nothing; isValid tells the difference.
 */
#include "PageRegex.h"

// Must come before the include: it picks the 16-bit library, whose code units are the size of a
// QChar, so offsets serve as string indexes.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>

namespace {

// Large enough for a lazy group that spans the biggest page we accept (4 MB of HTML); the stack's
// memory is only touched as the engine needs it.
constexpr PCRE2_SIZE jitStackStart = 64 * 1024;
constexpr PCRE2_SIZE jitStackMax = 256 * 1024 * 1024;

// Match contexts, JIT stacks and match data may not be shared between threads; compiled code may.
struct ThreadMatchState
{
    pcre2_match_context *context = nullptr;
    pcre2_jit_stack *stack = nullptr;
    pcre2_match_data *data = nullptr;
    uint32_t dataPairs = 0;

    ThreadMatchState()
    {
        context = pcre2_match_context_create(nullptr);
        stack = pcre2_jit_stack_create(jitStackStart, jitStackMax, nullptr);
        // With no callback the last argument is itself the stack, so JIT matches under this
        // context run on it.
        pcre2_jit_stack_assign(context, nullptr, stack);
        pcre2_set_match_limit(context, PageRegex::matchLimit);
    }
    ~ThreadMatchState()
    {
        pcre2_match_data_free(data);
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
    }
    ThreadMatchState(const ThreadMatchState &) = delete;
    ThreadMatchState &operator=(const ThreadMatchState &) = delete;

    pcre2_match_data *matchData(uint32_t pairs)
    {
        // The block only grows and the next match on this thread overwrites it, so results must be
        // copied out first.
        if (pairs > dataPairs) {
            pcre2_match_data_free(data);
            dataPairs = std::max<uint32_t>(pairs, 10);
            data = pcre2_match_data_create(dataPairs, nullptr);
        }
        return data;
    }
};

ThreadMatchState &threadState()
{
    thread_local ThreadMatchState state;
    return state;
}

qsizetype nextCharacter(QStringView text, qsizetype at)
{
    // A surrogate pair counts as 2, since a UTF match may not start inside one; at the end of the
    // text this gives size + 1, which ends the loop in allMatches.
    return at + ((at < text.size() && text[at].isHighSurrogate()) ? 2 : 1);
}

} // namespace

struct PageRegex::Compiled
{
    pcre2_code *code = nullptr;
    int captureCount = 0;

    ~Compiled() { pcre2_code_free(code); }
};

PageRegex::PageRegex(const QString &pattern)
    : m_code(std::make_unique<Compiled>())
{
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    m_code->code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), static_cast<PCRE2_SIZE>(pattern.size()),
                      PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS, &error, &errorOffset, nullptr);
    if (!m_code->code)
        return;
    // The result can be ignored: without JIT code pcre2_match interprets the pattern.
    pcre2_jit_compile(m_code->code, PCRE2_JIT_COMPLETE);
    uint32_t groups = 0;
    pcre2_pattern_info(m_code->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    m_code->captureCount = static_cast<int>(groups);
}

PageRegex::~PageRegex() = default;
PageRegex::PageRegex(PageRegex &&) noexcept = default;
PageRegex &PageRegex::operator=(PageRegex &&) noexcept = default;

bool PageRegex::isValid() const
{
    return m_code && m_code->code;
}

int PageRegex::captureCount() const
{
    return isValid() ? m_code->captureCount : 0;
}

QString PageRegex::Match::captured(QStringView subject, int group) const
{
    if (!has(group))
        return {};
    return subject.mid(start(group), end(group) - start(group)).toString();
}

std::optional<PageRegex::Match> PageRegex::engineMatch(QStringView subject, qsizetype offset) const
{
    if (!isValid() || offset > subject.size())
        return std::nullopt;
    ThreadMatchState &state = threadState();
    pcre2_match_data *data = state.matchData(static_cast<uint32_t>(m_code->captureCount + 1));
    // The whole subject goes in with an offset, not a slice, so lookbehinds still see the text
    // before it. PCRE2 skips its UTF check here, so the subject must be well-formed UTF-16.
    const int rc = pcre2_match(m_code->code, reinterpret_cast<PCRE2_SPTR>(subject.utf16()),
                               static_cast<PCRE2_SIZE>(subject.size()), static_cast<PCRE2_SIZE>(offset),
                               PCRE2_NO_UTF_CHECK, data, state.context);
    // No match, the work limit, a stack limit: all read as "no match".
    if (rc <= 0)
        return std::nullopt;
    const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data);
    Match match;
    match.offsets.resize(2 * (m_code->captureCount + 1));
    for (qsizetype i = 0; i < match.offsets.size(); ++i) {
        // rc is the highest set group plus one: (a)|(b) on "a" gives 2, so group 2, slots 4 and 5,
        // becomes -1.
        const bool unset = i / 2 >= rc || ovector[i] == PCRE2_UNSET;
        match.offsets[i] = unset ? -1 : static_cast<qsizetype>(ovector[i]);
    }
    return match;
}

std::optional<PageRegex::Match> PageRegex::firstMatch(QStringView subject) const
{
    return engineMatch(subject, 0);
}

std::vector<PageRegex::Match> PageRegex::allMatches(QStringView subject) const
{
    std::vector<Match> result;
    qsizetype offset = 0;
    // The end itself is a valid start: a* on "aab" yields 0-2, 2-2 and 3-3, then offset 4 stops
    // the loop.
    while (offset <= subject.size()) {
        auto match = engineMatch(subject, offset);
        if (!match)
            break;
        // An empty match moves on by one character.
        offset = match->end(0) == match->start(0) ? nextCharacter(subject, match->end(0)) : match->end(0);
        result.push_back(std::move(*match));
    }
    return result;
}
