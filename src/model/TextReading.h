#pragma once

#include <QString>
#include <QStringView>

#include <optional>

/// The few ways the system reads numbers and addresses out of text. They are deliberately strict:
/// ASCII digits only, no trimming, no locale.
namespace TextReading {

/// An optional "+" or "-" followed by ASCII digits, fitting in a signed 64-bit integer.
[[nodiscard]] std::optional<qint64> parseInt64(QStringView text);

/// Plain decimal text: optional sign, digits with at most one ".", at least one digit.
[[nodiscard]] std::optional<double> parseDecimal(QStringView text);

/// True when the text is not empty and forms a URL (relative references included).
[[nodiscard]] bool parsesAsUrl(const QString &text);
/// The same answer for text not held in a QString of its own; a copy is made only when the quick
/// check cannot settle it.
[[nodiscard]] bool parsesAsUrl(QStringView text);

/// Removes the given characters from both ends.
[[nodiscard]] QString stripCharacters(const QString &text, QStringView characters);

} // namespace TextReading
