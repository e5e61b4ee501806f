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

/// Every colour a screen draws with under one preset. Fills that carry a fixed colour of the design
/// (the brand purple, green, teodric and so on) stay as they are; each one that is also drawn as text
/// has a text role of its own, moved towards black or white just far enough to be readable on every
/// surface of the preset.
struct ThemePalette
{
    bool dark = false;

    // Surfaces. The background and the sheet are opaque; the card and the material are translucent and
    // lie on the background; the tints lie on a card.
    QColor background;
    QColor card;
    QColor material;
    /// Dialogs, alerts and pop-up menus.
    QColor sheet;
    QColor purpleTint;
    QColor greenTint;

    // Text, 4.5:1 on every surface above.
    QColor primaryText;
    QColor secondaryText;
    QColor accent;
    QColor accentText;
    QColor purpleText;
    QColor greenText;
    QColor teodricText;
    QColor goldText;
    QColor mariselText;
    QColor actionText;
    QColor errorText;
    /// The supporter badge's text on its own light-blue fill.
    QColor vokBadgeText;

    // Fills with text on them.
    /// Text and symbols on the brand purple, the brand green and the accent.
    QColor onFill;
    /// Swipe actions that carry white text: delete, and the grey of a state that is not the usual one.
    QColor destructiveFill;
    QColor neutralFill;

    // Controls, 3:1 on every surface.
    QColor controlBorder;
    QColor focusRing;
    /// The current page in the scrubber: an outer band that stands out from the bar and an inner one
    /// of the brand purple, so far apart that any thumbnail stands out from one of them.
    QColor currentPageRing;
    QColor currentPageRingInner;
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
/// The translucent material behind bars, cards and capsules.
[[nodiscard]] QColor material(ThemePreset preset);

/// The whole palette of a preset, worked out once.
[[nodiscard]] const ThemePalette &palette(ThemePreset preset);
/// The opaque surfaces text lies on under the preset: the background, a card, the material, a sheet
/// and the tinted badges.
[[nodiscard]] QList<QColor> textSurfaces(ThemePreset preset);
/// A fill colour as text under the preset: itself when it is readable on every text surface, else
/// darkened (light preset) or lightened (dark presets) until it is.
[[nodiscard]] QColor readableText(ThemePreset preset, const QColor &colour);

} // namespace ThemePresets
