#pragma once

#include <QList>
#include <QVarLengthArray>

#include <chrono>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

/// One compiled pattern of the page parser, matched case-insensitively with Unicode classes.
///
/// Matching is bounded so that no page, however crafted, can stall a parse:
/// - the engine's backtracking stack may grow large enough for a lazy group spanning a whole page
///   (the default stack gives up on a few hundred kilobytes, silently losing sections);
/// - a pattern that must end with a fixed text (its "closing literal", say "</p>") is only run on
///   the subject up to the last occurrence of that text: no match can end later, and starts that
///   could only fail by scanning to the end are never tried. This changes no result and keeps
///   unclosed tags from making a scan quadratic;
/// - every match attempt from one start has a work limit, and a whole parse has a time budget
///   (Budget) that guarded patterns check each time an attempt gets past their leading text;
///   running past either counts as no match, which the parser's defaults already handle.
///
/// Subjects must be valid UTF-16 (the parser checks its input once).
class PageRegex
{
public:
    enum class Guard
    {
        /// Each attempt checks the time budget: for patterns that can fail after a long scan from
        /// many starts. The check costs a little on every attempt.
        budget,
        /// For patterns whose cost the closing literal already bounds.
        none,
    };

    /// closingLiteral: the text every match ends with, or empty when the pattern has none.
    explicit PageRegex(const QString &pattern, const QString &closingLiteral = {}, Guard guard = Guard::budget);
    ~PageRegex();
    PageRegex(PageRegex &&) noexcept;
    PageRegex &operator=(PageRegex &&) noexcept;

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
    [[nodiscard]] QList<Match> allMatches(QStringView subject) const;

    /// Work allowed for one match attempt from one start position: several times the largest page
    /// a lazy group may have to cross.
    static constexpr unsigned int matchLimit = 20'000'000;

    /// Time allowed to all matching on this thread while it lives (the outermost one counts).
    class Budget
    {
    public:
        explicit Budget(std::chrono::milliseconds allowance);
        ~Budget();
        Budget(const Budget &) = delete;
        Budget &operator=(const Budget &) = delete;

        /// True once matching on this thread ran out of time.
        [[nodiscard]] static bool exhausted();

    private:
        bool m_outermost;
    };

private:
    [[nodiscard]] std::optional<Match> matchFrom(QStringView subject, qsizetype offset) const;
    [[nodiscard]] QStringView searchable(QStringView subject) const;

    struct Compiled;
    std::unique_ptr<Compiled> m_code;
    std::unique_ptr<PageRegex> m_closing;
};
