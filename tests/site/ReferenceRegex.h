#pragma once

#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

/// One compiled pattern of the page parser, matched case-insensitively with Unicode classes.
///
/// Matching is bounded so that no page, however crafted, can stall a parse, and without losing
/// anything on real pages:
/// - the engine's backtracking stack may grow large enough for a lazy group spanning a whole page
///   (a default-sized stack gives up after a few hundred kilobytes, silently losing sections);
/// - a pattern that must end with a fixed text (its "closing literal", say "</p>") is only run on
///   the subject up to the last occurrence of that text: no match can end later, and starts that
///   could only fail by scanning to the end are never tried. This changes no result and keeps
///   unclosed tags from making a scan quadratic;
/// - a guarded pattern is tried start by start, each start found by a quick search for the
///   pattern's leading text, and the parse's time budget (Budget) is checked between starts;
/// - every attempt from one start has a work limit.
/// Running out of budget or work counts as no match, which the parser's defaults already handle.
///
/// Subjects must be valid UTF-16 (the parser checks its input once).
class ReferenceRegex
{
public:
    enum class Guard
    {
        /// Tried start by start under the time budget: for patterns that could fail after a long
        /// scan from each of many starts.
        budget,
        /// Searched in one go: for patterns whose cost the closing literal or a delimiter bounds.
        none,
    };

    /// closingLiteral: the text every match ends with, or empty when the pattern has none.
    explicit ReferenceRegex(const QString &pattern, const QString &closingLiteral = {},
                            Guard guard = Guard::budget);
    ~ReferenceRegex();
    ReferenceRegex(ReferenceRegex &&) noexcept;
    ReferenceRegex &operator=(ReferenceRegex &&) noexcept;

    [[nodiscard]] bool isValid() const;
    [[nodiscard]] int captureCount() const;

    struct Match
    {
        /// Start and end of the whole match and of each group; -1 for a group that did not take part.
        QVarLengthArray<qsizetype, 10> offsets;

        [[nodiscard]] bool has(int group) const { return offsets[2 * group] >= 0; }
        [[nodiscard]] qsizetype start(int group) const { return offsets[2 * group]; }
        [[nodiscard]] qsizetype end(int group) const { return offsets[2 * group + 1]; }
        [[nodiscard]] QString captured(QStringView subject, int group) const;
    };

    [[nodiscard]] std::optional<Match> firstMatch(QStringView subject) const;
    [[nodiscard]] std::vector<Match> allMatches(QStringView subject) const;

    /// Work allowed for one attempt from one start: several times the largest page a lazy group
    /// may have to cross.
    static constexpr unsigned int matchLimit = 10'000'000;

    /// CPU time allowed to all guarded matching on this thread while it lives (the outermost counts).
    class Budget
    {
    public:
        explicit Budget(std::chrono::milliseconds allowance);
        ~Budget();
        Budget(const Budget &) = delete;
        Budget &operator=(const Budget &) = delete;

    private:
        bool m_outermost;
    };

private:
    [[nodiscard]] std::optional<Match> matchFrom(QStringView subject, qsizetype offset) const;
    [[nodiscard]] std::optional<Match> engineMatch(QStringView subject, qsizetype offset,
                                                   bool anchored) const;
    [[nodiscard]] QStringView searchable(QStringView subject) const;

    struct Compiled;
    std::unique_ptr<Compiled> m_code;
    Guard m_guard = Guard::none;
    /// Finds where the pattern's leading text occurs; absent when the pattern has none.
    std::unique_ptr<ReferenceRegex> m_leading;
    std::unique_ptr<ReferenceRegex> m_closing;
};
