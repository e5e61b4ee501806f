#include "PageRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>

namespace {

// Large enough for a lazy group that spans the biggest page we accept (4 MB of HTML); the stack's
// memory is only touched as the engine needs it.
constexpr PCRE2_SIZE jitStackStart = 64 * 1024;
constexpr PCRE2_SIZE jitStackMax = 256 * 1024 * 1024;

struct Deadline
{
    bool active = false;
    bool expired = false;
    std::chrono::steady_clock::time_point at;
};

Deadline &threadDeadline()
{
    thread_local Deadline deadline;
    return deadline;
}

// Called each time a match gets past a pattern's leading text.
int checkDeadline(pcre2_callout_block *, void *)
{
    Deadline &deadline = threadDeadline();
    if (!deadline.active)
        return 0;
    if (!deadline.expired && std::chrono::steady_clock::now() > deadline.at)
        deadline.expired = true;
    return deadline.expired ? -1 : 0;
}

// The fixed text every match of the pattern begins with (may be empty). A quantifier after the last
// character makes that character optional, so it is left out.
qsizetype leadingLiteralLength(const QString &pattern)
{
    static const QString metacharacters = QStringLiteral("\\[](){}.*+?|^$");
    qsizetype n = 0;
    while (n < pattern.size() && !metacharacters.contains(pattern[n]))
        ++n;
    if (n > 0 && n < pattern.size() && QStringLiteral("?*{").contains(pattern[n]))
        --n;
    return n;
}

// Match contexts and JIT stacks may not be shared between threads; compiled code may.
struct ThreadMatchState
{
    pcre2_match_context *context = nullptr;
    pcre2_jit_stack *stack = nullptr;
    // Reused by every match on this thread; grown when a pattern has more groups.
    pcre2_match_data *data = nullptr;
    uint32_t dataPairs = 0;

    pcre2_match_data *matchData(uint32_t pairs)
    {
        if (pairs > dataPairs) {
            pcre2_match_data_free(data);
            dataPairs = std::max<uint32_t>(pairs, 10);
            data = pcre2_match_data_create(dataPairs, nullptr);
        }
        return data;
    }

    ThreadMatchState()
    {
        context = pcre2_match_context_create(nullptr);
        stack = pcre2_jit_stack_create(jitStackStart, jitStackMax, nullptr);
        pcre2_jit_stack_assign(context, nullptr, stack);
        pcre2_set_match_limit(context, PageRegex::matchLimit);
        pcre2_set_callout(context, &checkDeadline, nullptr);
    }
    ~ThreadMatchState()
    {
        pcre2_match_data_free(data);
        pcre2_jit_stack_free(stack);
        pcre2_match_context_free(context);
    }
    ThreadMatchState(const ThreadMatchState &) = delete;
    ThreadMatchState &operator=(const ThreadMatchState &) = delete;
};

ThreadMatchState &threadState()
{
    thread_local ThreadMatchState state;
    return state;
}

QString escapedLiteral(const QString &text)
{
    return QStringLiteral("\\Q") + QString(text).replace(QStringLiteral("\\E"), QStringLiteral("\\E\\\\E\\Q")) + QStringLiteral("\\E");
}

} // namespace

struct PageRegex::Compiled
{
    pcre2_code *code = nullptr;
    int captureCount = 0;

    ~Compiled() { pcre2_code_free(code); }
};

PageRegex::PageRegex(const QString &written, const QString &closingLiteral, Guard guard)
    : m_code(std::make_unique<Compiled>())
{
    // The budget is checked where a match attempt gets past the pattern's leading text: never for
    // the many places where the text does not even begin, and at every start that can cost work.
    QString pattern = written;
    if (guard == Guard::budget) {
        const qsizetype lead = leadingLiteralLength(written);
        pattern = written.left(lead) + QStringLiteral("(?C1)") + written.mid(lead);
    }
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    m_code->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), static_cast<PCRE2_SIZE>(pattern.size()),
                                 PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS, &error, &errorOffset, nullptr);
    if (!m_code->code)
        return;
    pcre2_jit_compile(m_code->code, PCRE2_JIT_COMPLETE);
    uint32_t groups = 0;
    pcre2_pattern_info(m_code->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    m_code->captureCount = static_cast<int>(groups);
    if (!closingLiteral.isEmpty())
        m_closing = std::make_unique<PageRegex>(escapedLiteral(closingLiteral), QString(), Guard::none);

}

PageRegex::Budget::Budget(std::chrono::milliseconds allowance)
    : m_outermost(!threadDeadline().active)
{
    if (m_outermost)
        threadDeadline() = Deadline{true, false, std::chrono::steady_clock::now() + allowance};
}

PageRegex::Budget::~Budget()
{
    if (m_outermost)
        threadDeadline() = Deadline{};
}

bool PageRegex::Budget::exhausted()
{
    return threadDeadline().expired;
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

std::optional<PageRegex::Match> PageRegex::matchFrom(QStringView subject, qsizetype offset) const
{
    if (!isValid() || offset > subject.size())
        return std::nullopt;
    ThreadMatchState &state = threadState();
    pcre2_match_data *data = state.matchData(static_cast<uint32_t>(m_code->captureCount + 1));
    const int rc = pcre2_match(m_code->code, reinterpret_cast<PCRE2_SPTR>(subject.utf16()),
                               static_cast<PCRE2_SIZE>(subject.size()), static_cast<PCRE2_SIZE>(offset),
                               PCRE2_NO_UTF_CHECK, data, state.context);
    std::optional<Match> result;
    // No match, the work limit, a stack limit: all read as "no match".
    if (rc > 0) {
        const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data);
        Match match;
        match.offsets.resize(2 * (m_code->captureCount + 1));
        for (int i = 0; i < match.offsets.size(); ++i) {
            const bool unset = i / 2 >= rc || ovector[i] == PCRE2_UNSET;
            match.offsets[i] = unset ? -1 : static_cast<qsizetype>(ovector[i]);
        }
        result = std::move(match);
    }
    return result;
}

QStringView PageRegex::searchable(QStringView subject) const
{
    // Scans that fail to the end only hurt on long subjects; short ones skip the extra pass.
    constexpr qsizetype worthTruncating = 8192;
    if (!m_closing || subject.size() < worthTruncating)
        return subject;
    qsizetype end = -1;
    qsizetype offset = 0;
    while (const auto closing = m_closing->matchFrom(subject, offset)) {
        end = closing->end(0);
        offset = end;
    }
    return end < 0 ? QStringView() : subject.left(end);
}

std::optional<PageRegex::Match> PageRegex::firstMatch(QStringView subject) const
{
    const QStringView text = searchable(subject);
    if (m_closing && text.isNull())
        return std::nullopt;
    return matchFrom(text, 0);
}

QList<PageRegex::Match> PageRegex::allMatches(QStringView subject) const
{
    QList<Match> result;
    const QStringView text = searchable(subject);
    if (m_closing && text.isNull())
        return result;
    qsizetype offset = 0;
    while (offset <= text.size()) {
        auto match = matchFrom(text, offset);
        if (!match)
            break;
        offset = match->end(0);
        // An empty match moves on by one character (both halves of a surrogate pair).
        if (match->end(0) == match->start(0)) {
            offset += (offset < text.size() && text[offset].isHighSurrogate()) ? 2 : 1;
        }
        result.append(std::move(*match));
    }
    return result;
}
