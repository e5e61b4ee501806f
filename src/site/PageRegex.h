#pragma once

#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <memory>
#include <optional>
#include <vector>

/// One compiled pattern for the parser's general matching operations (patterns handed in as text),
/// matched case-insensitively with Unicode classes. The page parser itself does not use it: its
/// rules are fixed, so they are scanned by hand in linear time.
///
/// Matching is bounded by the engine's work counter, never by the clock, so the same subject always
/// gives the same answer; an attempt that runs out of work counts as no match. The backtracking
/// stack may grow large enough for a lazy group spanning a whole page.
///
/// Subjects must be valid UTF-16.
class PageRegex
{
public:
    explicit PageRegex(const QString &pattern);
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
    [[nodiscard]] std::vector<Match> allMatches(QStringView subject) const;

    /// Work allowed for one search: several times the largest page a lazy group may have to cross.
    static constexpr unsigned int matchLimit = 10'000'000;

private:
    [[nodiscard]] std::optional<Match> engineMatch(QStringView subject, qsizetype offset) const;

    struct Compiled;
    std::unique_ptr<Compiled> m_code;
};
