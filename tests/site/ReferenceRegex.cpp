#include "ReferenceRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <ctime>

namespace {

// Large enough for a lazy group that spans the biggest page we accept (4 MB of HTML); the stack's
// memory is only touched as the engine needs it.
constexpr PCRE2_SIZE jitStackStart = 64 * 1024;
constexpr PCRE2_SIZE jitStackMax = 256 * 1024 * 1024;

// Scans that fail to the end only hurt on long subjects; short ones skip the closing-literal pass.
constexpr qsizetype worthTruncating = 8192;

// The budget counts the parsing thread's own CPU time, not the wall clock: a busy machine that
// preempts the parser must not make it give up on a real page.
std::chrono::nanoseconds threadCpuTime()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

struct Deadline
{
    bool active = false;
    bool expired = false;
    std::chrono::nanoseconds at{};
    unsigned checks = 0;
};

Deadline &threadDeadline()
{
    thread_local Deadline deadline;
    return deadline;
}

bool pastDeadline()
{
    Deadline &deadline = threadDeadline();
    if (!deadline.active || deadline.expired)
        return deadline.expired;
    // Reading the clock costs more than a cheap attempt, so every few starts is enough.
    if (++deadline.checks % 4 == 0 && threadCpuTime() > deadline.at)
        deadline.expired = true;
    return deadline.expired;
}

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
        pcre2_jit_stack_assign(context, nullptr, stack);
        pcre2_set_match_limit(context, ReferenceRegex::matchLimit);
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

// The fixed text every match of the pattern begins with (may be empty). A quantifier after the last
// character makes that character optional, so it is left out.
QString leadingLiteral(const QString &pattern)
{
    static const QString metacharacters = QStringLiteral("\\[](){}.*+?|^$");
    qsizetype n = 0;
    while (n < pattern.size() && !metacharacters.contains(pattern[n]))
        ++n;
    if (n > 0 && n < pattern.size() && QStringLiteral("?*{").contains(pattern[n]))
        --n;
    return pattern.left(n);
}

QString escapedLiteral(const QString &text)
{
    return QStringLiteral("\\Q") +
           QString(text).replace(QStringLiteral("\\E"), QStringLiteral("\\E\\\\E\\Q")) +
           QStringLiteral("\\E");
}

qsizetype nextCharacter(QStringView text, qsizetype at)
{
    return at + ((at < text.size() && text[at].isHighSurrogate()) ? 2 : 1);
}

} // namespace

struct ReferenceRegex::Compiled
{
    pcre2_code *code = nullptr;
    // The same pattern compiled anchored: the JIT only runs anchored matches compiled as such.
    pcre2_code *anchored = nullptr;
    int captureCount = 0;

    ~Compiled()
    {
        pcre2_code_free(code);
        pcre2_code_free(anchored);
    }
};

namespace {

pcre2_code *compilePattern(const QString &pattern, uint32_t extraOptions)
{
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code *code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), static_cast<PCRE2_SIZE>(pattern.size()),
                      PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS | extraOptions, &error, &errorOffset, nullptr);
    if (code)
        pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return code;
}

} // namespace

ReferenceRegex::Budget::Budget(std::chrono::milliseconds allowance)
    : m_outermost(!threadDeadline().active)
{
    if (m_outermost)
        threadDeadline() = Deadline{true, false, threadCpuTime() + allowance, 0};
}

ReferenceRegex::Budget::~Budget()
{
    if (m_outermost)
        threadDeadline() = Deadline{};
}

ReferenceRegex::ReferenceRegex(const QString &pattern, const QString &closingLiteral, Guard guard)
    : m_code(std::make_unique<Compiled>())
    , m_guard(guard)
{
    m_code->code = compilePattern(pattern, 0);
    if (!m_code->code)
        return;
    uint32_t groups = 0;
    pcre2_pattern_info(m_code->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    m_code->captureCount = static_cast<int>(groups);

    if (guard == Guard::budget) {
        m_code->anchored = compilePattern(pattern, PCRE2_ANCHORED);
        if (const QString lead = leadingLiteral(pattern); !lead.isEmpty())
            m_leading = std::make_unique<ReferenceRegex>(escapedLiteral(lead), QString(), Guard::none);
    }
    if (!closingLiteral.isEmpty())
        m_closing = std::make_unique<ReferenceRegex>(escapedLiteral(closingLiteral), QString(), Guard::none);
}

ReferenceRegex::~ReferenceRegex() = default;
ReferenceRegex::ReferenceRegex(ReferenceRegex &&) noexcept = default;
ReferenceRegex &ReferenceRegex::operator=(ReferenceRegex &&) noexcept = default;

bool ReferenceRegex::isValid() const
{
    return m_code && m_code->code;
}

int ReferenceRegex::captureCount() const
{
    return isValid() ? m_code->captureCount : 0;
}

QString ReferenceRegex::Match::captured(QStringView subject, int group) const
{
    if (!has(group))
        return {};
    return subject.mid(start(group), end(group) - start(group)).toString();
}

std::optional<ReferenceRegex::Match> ReferenceRegex::engineMatch(QStringView subject, qsizetype offset,
                                                                 bool anchored) const
{
    if (!isValid() || offset > subject.size() || (anchored && !m_code->anchored))
        return std::nullopt;
    ThreadMatchState &state = threadState();
    pcre2_match_data *data = state.matchData(static_cast<uint32_t>(m_code->captureCount + 1));
    const int rc =
        pcre2_match(anchored ? m_code->anchored : m_code->code, reinterpret_cast<PCRE2_SPTR>(subject.utf16()),
                    static_cast<PCRE2_SIZE>(subject.size()), static_cast<PCRE2_SIZE>(offset),
                    PCRE2_NO_UTF_CHECK, data, state.context);
    // No match, the work limit, a stack limit: all read as "no match".
    if (rc <= 0)
        return std::nullopt;
    const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data);
    Match match;
    match.offsets.resize(2 * (m_code->captureCount + 1));
    for (qsizetype i = 0; i < match.offsets.size(); ++i) {
        const bool unset = i / 2 >= rc || ovector[i] == PCRE2_UNSET;
        match.offsets[i] = unset ? -1 : static_cast<qsizetype>(ovector[i]);
    }
    return match;
}

std::optional<ReferenceRegex::Match> ReferenceRegex::matchFrom(QStringView subject, qsizetype offset) const
{
    if (m_guard == Guard::none)
        return engineMatch(subject, offset, false);

    // The same starts, in the same order, as the engine's own search would try; a start can only
    // be where the leading text occurs, and between starts the budget is checked.
    while (offset <= subject.size()) {
        if (pastDeadline())
            return std::nullopt;
        qsizetype start = offset;
        if (m_leading) {
            const auto lead = m_leading->engineMatch(subject, offset, false);
            if (!lead)
                return std::nullopt;
            start = lead->start(0);
        }
        if (auto match = engineMatch(subject, start, true))
            return match;
        offset = nextCharacter(subject, start);
    }
    return std::nullopt;
}

QStringView ReferenceRegex::searchable(QStringView subject) const
{
    if (!m_closing || subject.size() < worthTruncating)
        return subject;
    qsizetype end = -1;
    qsizetype offset = 0;
    while (const auto closing = m_closing->engineMatch(subject, offset, false)) {
        end = closing->end(0);
        offset = end;
    }
    return end < 0 ? QStringView() : subject.left(end);
}

std::optional<ReferenceRegex::Match> ReferenceRegex::firstMatch(QStringView subject) const
{
    const QStringView text = searchable(subject);
    if (text.isNull() && !subject.isNull())
        return std::nullopt;
    return matchFrom(text, 0);
}

std::vector<ReferenceRegex::Match> ReferenceRegex::allMatches(QStringView subject) const
{
    std::vector<Match> result;
    const QStringView text = searchable(subject);
    if (text.isNull() && !subject.isNull())
        return result;
    qsizetype offset = 0;
    while (offset <= text.size()) {
        auto match = matchFrom(text, offset);
        if (!match)
            break;
        // An empty match moves on by one character.
        offset = match->end(0) == match->start(0) ? nextCharacter(text, match->end(0)) : match->end(0);
        result.push_back(std::move(*match));
    }
    return result;
}
