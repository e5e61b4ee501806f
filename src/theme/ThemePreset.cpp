#include "ThemePreset.h"

#include "ColorHex.h"
#include "VOSTheme.h"

using namespace Qt::StringLiterals;

namespace ThemePresets {

namespace {

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

struct Palette
{
    QString raw;
    QString label;
    bool dark;
    QString background;
    QString card;
    double cardOpacity;
    QString accent;
};

const Palette &palette(ThemePreset preset)
{
    // "FFFFFF" where the presets say white, "000000" for pure black; the accent of the light preset
    // is the brand purple.
    static const Palette palettes[] = {
        {u"vosLight"_s, u"\u2600 VOS Light"_s, false, u"F3F6F7"_s, u"FFFFFF"_s, 0.85, u"B0A1C9"_s},
        {u"vosDark"_s, u"\U0001F319 VOS Dark"_s, true, u"1F1D2B"_s, u"292639"_s, 0.85, u"C4B5FD"_s},
        {u"catppuccinMocha"_s, u"\u2615 Catppuccin Mocha"_s, true, u"1E1E2E"_s, u"313244"_s, 0.85,
         u"CBA6F7"_s},
        {u"tokyoNight"_s, u"\U0001F306 Tokyo Night"_s, true, u"1A1B26"_s, u"24283B"_s, 0.85, u"7AA2F7"_s},
        {u"dracula"_s, u"\U0001F9DB Dracula"_s, true, u"282A36"_s, u"44475A"_s, 0.85, u"BD93F9"_s},
        {u"oledBlack"_s, u"\U0001F5A4 OLED Black"_s, true, u"000000"_s, u"121212"_s, 0.90, u"B0A1C9"_s},
    };
    return palettes[static_cast<int>(preset)];
}

} // namespace

QList<ThemePreset> allCases()
{
    return {ThemePreset::vosLight,   ThemePreset::vosDark, ThemePreset::catppuccinMocha,
            ThemePreset::tokyoNight, ThemePreset::dracula, ThemePreset::oledBlack};
}

QString rawValue(ThemePreset preset)
{
    return palette(preset).raw;
}

std::optional<ThemePreset> fromRawValue(const QString &raw)
{
    for (ThemePreset preset : allCases()) {
        if (rawValue(preset) == raw)
            return preset;
    }
    return std::nullopt;
}

ThemePreset fromStored(const QString &raw)
{
    return fromRawValue(raw).value_or(ThemePreset::vosLight);
}

QString label(ThemePreset preset)
{
    return palette(preset).label;
}

bool isDark(ThemePreset preset)
{
    return palette(preset).dark;
}

QColor backgroundColor(ThemePreset preset)
{
    return colorFromHex(palette(preset).background);
}

QColor cardBackground(ThemePreset preset)
{
    const Palette &p = palette(preset);
    return withOpacity(colorFromHex(p.card), p.cardOpacity);
}

QColor primaryText(ThemePreset preset)
{
    return isDark(preset) ? QColor(Qt::white) : colorFromHex(u"2D2B38");
}

QColor secondaryText(ThemePreset preset)
{
    return isDark(preset) ? withOpacity(QColor(Qt::white), 0.7) : colorFromHex(u"6B687B");
}

QColor accentColor(ThemePreset preset)
{
    if (preset == ThemePreset::vosLight)
        return VOSTheme::purple();
    return colorFromHex(palette(preset).accent);
}

} // namespace ThemePresets
