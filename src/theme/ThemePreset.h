#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

/// The six selectable colour presets; the tracker stores the chosen one by its raw value.
enum class ThemePreset
{
    vosLight,
    vosDark,
    catppuccinMocha,
    tokyoNight,
    dracula,
    oledBlack,
};

namespace ThemePresets {

[[nodiscard]] QList<ThemePreset> allCases();
[[nodiscard]] QString rawValue(ThemePreset preset);
[[nodiscard]] inline QString id(ThemePreset preset)
{
    return rawValue(preset);
}
/// Only an exact raw value names a preset.
[[nodiscard]] std::optional<ThemePreset> fromRawValue(const QString &raw);
/// What screens use for stored text: unknown text counts as the light preset.
[[nodiscard]] ThemePreset fromStored(const QString &raw);

[[nodiscard]] QString label(ThemePreset preset);
[[nodiscard]] bool isDark(ThemePreset preset);
[[nodiscard]] QColor backgroundColor(ThemePreset preset);
[[nodiscard]] QColor cardBackground(ThemePreset preset);
[[nodiscard]] QColor primaryText(ThemePreset preset);
[[nodiscard]] QColor secondaryText(ThemePreset preset);
[[nodiscard]] QColor accentColor(ThemePreset preset);

} // namespace ThemePresets
