#pragma once

#include <QColor>
#include <QString>

/// The comic's brand colours and the speaker colours of transcripts.
namespace VOSTheme {

[[nodiscard]] QColor purple();
[[nodiscard]] QColor green();
[[nodiscard]] QColor goldStreak();
[[nodiscard]] QColor vokBadge();
[[nodiscard]] QColor vokBackground();
[[nodiscard]] QColor marisel();
[[nodiscard]] QColor teodric();
[[nodiscard]] QColor actionText();

/// The colour of a speaker's dialogue by the character class of the line: trimmed, stripped of
/// colons, compared without case. Unknown speakers get a neutral pair.
[[nodiscard]] QColor characterColor(const QString &name, bool isDark);

} // namespace VOSTheme
