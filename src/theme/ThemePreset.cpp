#include "ThemePreset.h"

#include "ColorHex.h"
#include "Contrast.h"
#include "VOSTheme.h"

using namespace Qt::StringLiterals;

namespace ThemePresets {

namespace {

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

struct PresetRow
{
    QString raw;
    QString label;
    bool dark;
    QString background;
    QString card;
    double cardOpacity;
    QString accent;
};

const PresetRow &row(ThemePreset preset)
{
    // "FFFFFF" where the presets say white, "000000" for pure black; the accent of the light preset
    // is the brand purple.
    static const PresetRow rows[] = {
        {u"vosLight"_s, u"\u2600 VOS Light"_s, false, u"F3F6F7"_s, u"FFFFFF"_s, 0.85, u"B0A1C9"_s},
        {u"vosDark"_s, u"\U0001F319 VOS Dark"_s, true, u"1F1D2B"_s, u"292639"_s, 0.85, u"C4B5FD"_s},
        {u"catppuccinMocha"_s, u"\u2615 Catppuccin Mocha"_s, true, u"1E1E2E"_s, u"313244"_s, 0.85,
         u"CBA6F7"_s},
        {u"tokyoNight"_s, u"\U0001F306 Tokyo Night"_s, true, u"1A1B26"_s, u"24283B"_s, 0.85, u"7AA2F7"_s},
        {u"dracula"_s, u"\U0001F9DB Dracula"_s, true, u"282A36"_s, u"44475A"_s, 0.85, u"BD93F9"_s},
        {u"oledBlack"_s, u"\U0001F5A4 OLED Black"_s, true, u"000000"_s, u"121212"_s, 0.90, u"B0A1C9"_s},
    };
    return rows[static_cast<int>(preset)];
}

} // namespace

QList<ThemePreset> allCases()
{
    return {ThemePreset::vosLight,   ThemePreset::vosDark, ThemePreset::catppuccinMocha,
            ThemePreset::tokyoNight, ThemePreset::dracula, ThemePreset::oledBlack};
}

QString rawValue(ThemePreset preset)
{
    return row(preset).raw;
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
    return row(preset).label;
}

bool isDark(ThemePreset preset)
{
    return row(preset).dark;
}

QColor backgroundColor(ThemePreset preset)
{
    return colorFromHex(row(preset).background);
}

QColor cardBackground(ThemePreset preset)
{
    const PresetRow &p = row(preset);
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
    return colorFromHex(row(preset).accent);
}

QColor material(ThemePreset preset)
{
    // Without a blurring material, a tinted translucent fill keeps text on it readable in both
    // appearances while letting the background show through.
    return isDark(preset) ? QColor(40, 38, 52, 170) : QColor(255, 255, 255, 170);
}

namespace {

/// The sheet is the card's colour made opaque: a dialog reads as a card lifted off the screen.
QColor sheetColor(ThemePreset preset)
{
    return colorFromHex(row(preset).card);
}

QColor tint(QColor colour, double opacity)
{
    return withOpacity(colour, opacity);
}

Contrast::Towards awayFrom(ThemePreset preset)
{
    return isDark(preset) ? Contrast::Towards::white : Contrast::Towards::black;
}

ThemePalette makePalette(ThemePreset preset)
{
    using Contrast::Towards;
    ThemePalette p;
    p.dark = isDark(preset);
    p.background = backgroundColor(preset);
    p.card = cardBackground(preset);
    p.material = material(preset);
    p.sheet = sheetColor(preset);
    // The strongest tints the screens lay under text; fainter ones sit between these and the card.
    p.purpleTint = tint(VOSTheme::purple(), 0.2);
    p.greenTint = tint(VOSTheme::green(), 0.2);

    p.primaryText = primaryText(preset);
    p.secondaryText = secondaryText(preset);
    p.accent = accentColor(preset);
    p.accentText = readableText(preset, p.accent);
    p.purpleText = readableText(preset, VOSTheme::purple());
    p.greenText = readableText(preset, VOSTheme::green());
    p.teodricText = readableText(preset, VOSTheme::teodric());
    p.goldText = readableText(preset, VOSTheme::goldStreak());
    p.mariselText = readableText(preset, VOSTheme::marisel());
    p.actionText = readableText(preset, VOSTheme::actionText());
    // The red of the archive's destructive control, as text.
    p.errorText = readableText(preset, colorFromHex(u"E5484D"));
    p.vokBadgeText =
        Contrast::readableOn(VOSTheme::vokBadge(), {VOSTheme::vokBackground()}, 4.5, Towards::black);

    // The light preset's ink reads on every fill of the design, which are all light.
    p.onFill = Contrast::readableOn(primaryText(ThemePreset::vosLight),
                                    {VOSTheme::purple(), VOSTheme::green(), p.accent}, 4.5, Towards::black);
    const QColor white(Qt::white);
    p.destructiveFill = Contrast::readableOn(colorFromHex(u"E5484D"), {white}, 4.5, Towards::black);
    p.neutralFill = Contrast::readableOn(colorFromHex(u"8E8E93"), {white}, 4.5, Towards::black);

    const QList<QColor> surfaces = textSurfaces(preset);
    p.controlBorder = Contrast::readableOn(QColor(128, 128, 128), surfaces, 3.0, awayFrom(preset));
    p.focusRing = Contrast::readableOn(VOSTheme::purple(), surfaces, 3.0, awayFrom(preset));
    p.currentPageRing = Contrast::readableOn(p.primaryText, surfaces, 3.0, awayFrom(preset));
    // Two bands 9:1 apart leave no colour within 3:1 of both: (l + 0.05) / 3 on one side and
    // 3 (d + 0.05) on the other meet only when (l + 0.05) = 9 (d + 0.05). So whatever a thumbnail shows,
    // one band outlines it.
    p.currentPageRingInner = Contrast::readableOn(VOSTheme::purple(), {p.currentPageRing}, 9.0,
                                                  p.dark ? Towards::black : Towards::white);
    return p;
}

} // namespace

QList<QColor> textSurfaces(ThemePreset preset)
{
    using Contrast::over;
    const QColor background = backgroundColor(preset);
    const QColor card = over(cardBackground(preset), background);
    return {background,
            card,
            over(material(preset), background),
            sheetColor(preset),
            over(tint(VOSTheme::purple(), 0.2), card),
            over(tint(VOSTheme::green(), 0.2), card)};
}

QColor readableText(ThemePreset preset, const QColor &colour)
{
    return Contrast::readableOn(colour, textSurfaces(preset), 4.5, awayFrom(preset));
}

const ThemePalette &palette(ThemePreset preset)
{
    static const QList<ThemePalette> palettes = [] {
        QList<ThemePalette> list;
        for (ThemePreset p : allCases())
            list.append(makePalette(p));
        return list;
    }();
    return palettes.at(static_cast<int>(preset));
}

} // namespace ThemePresets
