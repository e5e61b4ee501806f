/*
 * Checks that the colours of the theme presets can be read: text and control colours are flattened
 * onto the surfaces below them and their contrast is held to a minimum. The helpers feed one
 * another, from painted() through wcagLuminance() to contrast(), and the _data methods turn
 * palettes into rows that the test of the same name fetches by column name. Further tests pin hex
 * parsing, brand colours, the colours of speakers and the lookup of presets. The tests share no
 * state, so each can run alone.
 */
#include "theme/ColorHex.h"
#include "theme/ThemePreset.h"
#include "theme/VOSTheme.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The contrast measure, written out here from the accessibility guidelines rather than borrowed from
// the code under test, so a mistake there cannot hide itself.
double wcagLuminance(const QColor &c)
{
    // Undoes the sRGB curve, since luminance adds up only in linear light. Channels 0 to 10 fall
    // on the straight part (10 / 255 = 0.039), the rest on the power curve: 119 gives 0.467 and
    // then about 0.184.
    const auto linear = [](int channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white measures 1, black 0, and a grey the linear value of its
    // one channel.
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

/// What the screen shows where a translucent colour lies on an opaque one.
QColor painted(const QColor &top, const QColor &bottom)
{
    // Only the alpha of the upper colour counts. The lower one is taken as opaque, and so is the
    // result, because QColor built from three channels has full alpha.
    const double a = top.alphaF();
    // The mix is made on the stored 8-bit channels, not in linear light: white at alpha 128 over
    // black gives 255 * 128 / 255 = 128.
    const auto mix = [a](int t, int b) { return qRound(t * a + b * (1 - a)); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()),
                  mix(top.blue(), bottom.blue()));
}

// Flattens the foreground first, so a translucent text colour is judged as it appears. The
// background is used as it is and has to be opaque.
double contrast(const QColor &fg, const QColor &bg)
{
    const double a = wcagLuminance(painted(fg, bg));
    const double b = wcagLuminance(bg);
    // The lighter side goes on top, so the ratio is at least 1 whichever colour is the text. The
    // 0.05 keeps black from dividing by zero and caps the ratio at 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

/// Body text needs 4.5:1; outlines and indicators of controls 3:1.
enum class Kind
{
    text,
    control
};

// The limits are inclusive: callers compare with >=, so a ratio of exactly 4.5 passes for text.
double minimumFor(Kind kind)
{
    return kind == Kind::text ? 4.5 : 3.0;
}

QString name(ThemePreset preset)
{
    return ThemePresets::rawValue(preset);
}

/// Every surface text and controls lie on under a preset, as the screens layer them.
QList<std::pair<QString, QColor>> surfaces(const ThemePalette &p)
{
    // The card is flattened before the badges are laid on it, because painted() needs an opaque
    // lower colour and the card may be translucent.
    const QColor card = painted(p.card, p.background);
    // The order matters: paletteContrast_data() takes the first four entries as the plain
    // surfaces. Another plain surface has to go before the badges, and the count there has to grow
    // with it.
    return {{u"background"_s, p.background},
            {u"card"_s, card},
            {u"material"_s, painted(p.material, p.background)},
            {u"sheet"_s, p.sheet},
            {u"purple badge"_s, painted(p.purpleTint, card)},
            {u"green badge"_s, painted(p.greenTint, card)}};
}

} // namespace

// Lets a Kind travel inside a QVariant, which the test table needs for its column. The macro
// specialises a Qt template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(Kind)

class ThemeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The measure itself, at the points the guidelines give.
    void contrastMeasure()
    {
        QCOMPARE(qRound(contrast(Qt::black, Qt::white) * 100), 2100);
        // Equal colours give the lowest ratio there is, 1.
        QCOMPARE(contrast(Qt::white, Qt::white), 1.0);
        // The grey the guidelines call the lightest that passes on white, and the one just lighter.
        QVERIFY(contrast(QColor(0x76, 0x76, 0x76), Qt::white) >= 4.5);
        // Grey 0x77 has a luminance of about 0.184, so white on it gives 1.05 / 0.234, about 4.48.
        // One step darker, 0x76, gives about 4.54.
        QVERIFY(contrast(QColor(0x77, 0x77, 0x77), Qt::white) < 4.5);
        // Ties painted() to contrast(): the translucent white has to measure like the grey it
        // leaves on black.
        QCOMPARE(contrast(QColor(255, 255, 255, 128), Qt::black), contrast(QColor(128, 128, 128), Qt::black));
    }

    void paletteContrast_data()
    {
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<Kind>("kind");

        // Each preset adds 69 rows: five text roles on six surfaces, five on four, three control
        // colours on four, and seven fixed pairs.
        for (const ThemePreset preset : ThemePresets::allCases()) {
            const ThemePalette &p = ThemePresets::palette(preset);
            const QList<std::pair<QString, QColor>> text = {
                {u"primary text"_s, p.primaryText}, {u"secondary and caption text"_s, p.secondaryText},
                {u"accent text"_s, p.accentText},   {u"purple text"_s, p.purpleText},
                {u"green text"_s, p.greenText},     {u"teodric text"_s, p.teodricText},
                {u"gold text"_s, p.goldText},       {u"marisel text"_s, p.mariselText},
                {u"action text"_s, p.actionText},   {u"error text"_s, p.errorText},
            };
            const QList<std::pair<QString, QColor>> controls = {
                {u"control border"_s, p.controlBorder},
                {u"focus ring"_s, p.focusRing},
                {u"current page ring"_s, p.currentPageRing},
            };
            const QList<std::pair<QString, QColor>> all = surfaces(p);
            // Keeps background, card, material and sheet, and drops the two badges, by position in
            // surfaces().
            const QList<std::pair<QString, QColor>> plain = all.mid(0, 4);
            // The tinted badges carry only their own colour's text (the read badge, the progress badge).
            const auto drawnOn = [&](const QString &role) {
                // The roles are matched by their label, so these strings have to equal those in
                // the text list. A label changed in one place only would fall through to the plain
                // surfaces and lose its badge rows.
                if (role == u"purple text" || role == u"accent text" || role == u"teodric text" ||
                    role == u"green text" || role == u"primary text")
                    return all;
                return plain;
            };
            for (const auto &[role, fg] : text) {
                for (const auto &[surface, colour] : drawnOn(role))
                    QTest::addRow("%s: %s on %s", qPrintable(name(preset)), qPrintable(role),
                                  qPrintable(surface))
                        << fg << colour << Kind::text;
            }
            for (const auto &[role, fg] : controls) {
                for (const auto &[surface, colour] : plain)
                    QTest::addRow("%s: %s on %s", qPrintable(name(preset)), qPrintable(role),
                                  qPrintable(surface))
                        << fg << colour << Kind::control;
            }
            const QString n = name(preset);
            // From here on text lies on a fill instead of a surface. The VOSTheme fills take no
            // preset, so for them only the text colour varies from preset to preset.
            QTest::addRow("%s: badge text on its fill", qPrintable(n))
                << p.vokBadgeText << VOSTheme::vokBackground() << Kind::text;
            QTest::addRow("%s: text on purple", qPrintable(n))
                << p.onFill << VOSTheme::purple() << Kind::text;
            QTest::addRow("%s: text on green", qPrintable(n)) << p.onFill << VOSTheme::green() << Kind::text;
            QTest::addRow("%s: text on accent", qPrintable(n)) << p.onFill << p.accent << Kind::text;
            QTest::addRow("%s: white on destructive", qPrintable(n))
                << QColor(Qt::white) << p.destructiveFill << Kind::text;
            QTest::addRow("%s: white on neutral", qPrintable(n))
                << QColor(Qt::white) << p.neutralFill << Kind::text;
            // Holds the two bands of the ring against each other. That alone does not settle every
            // thumbnail: one halfway between bands 3:1 apart reaches only about 1.7:1 with either,
            // so currentPageRingOnAnyThumbnail() sweeps the colours.
            QTest::addRow("%s: ring bands apart", qPrintable(n))
                << p.currentPageRingInner << p.currentPageRing << Kind::control;
        }
    }

    void paletteContrast()
    {
        QFETCH(QColor, foreground);
        QFETCH(QColor, background);
        QFETCH(Kind, kind);
        // contrast() ignores the alpha of the background, so a translucent surface would give a
        // ratio for a colour that is never shown.
        QVERIFY(background.alpha() == 255);
        const double ratio = contrast(foreground, background);
        // The message prints the foreground with its alpha, as that takes part in the ratio, and
        // the background without.
        QVERIFY2(ratio >= minimumFor(kind),
                 qPrintable(u"%1 on %2: %3:1"_s.arg(foreground.name(QColor::HexArgb), background.name(),
                                                    QString::number(ratio, 'f', 2))));
    }

    // Whatever a thumbnail shows, one band of the current-page ring stands out from it; the purple
    // alone vanished on purple pages.
    void currentPageRingOnAnyThumbnail_data()
    {
        // The preset travels as an int and is cast back in the test, so the enum needs no metatype
        // of its own.
        QTest::addColumn<int>("presetIndex");
        for (const ThemePreset preset : ThemePresets::allCases())
            QTest::addRow("%s", qPrintable(name(preset))) << static_cast<int>(preset);
    }

    void currentPageRingOnAnyThumbnail()
    {
        QFETCH(int, presetIndex);
        const ThemePalette &p = ThemePresets::palette(static_cast<ThemePreset>(presetIndex));
        // These four are tried exactly as they are, since the grid below can step over them:
        // purple is 176, 161, 201, and none of these is a multiple of 17.
        QList<QColor> thumbnails = {VOSTheme::purple(), VOSTheme::green(), p.accent, p.background};
        // 255 is 15 * 17, so each channel takes 16 values with both ends included. That makes 4096
        // colours, black and white among them.
        for (int r = 0; r <= 255; r += 17) {
            for (int g = 0; g <= 255; g += 17) {
                for (int b = 0; b <= 255; b += 17)
                    thumbnails.append(QColor(r, g, b));
            }
        }
        for (const QColor &thumbnail : thumbnails) {
            // One band is enough, so the better of the two ratios counts.
            const double best =
                std::max(contrast(p.currentPageRing, thumbnail), contrast(p.currentPageRingInner, thumbnail));
            QVERIFY2(best >= minimumFor(Kind::control), qPrintable(thumbnail.name()));
        }
    }

    // Readable roles keep their colour where it already reads, so the design's colours survive.
    void readableRolesKeepReadableColours()
    {
        // On the black preset the brand colours already read, so they have to come through
        // unchanged, not merely close.
        const ThemePalette &oled = ThemePresets::palette(ThemePreset::oledBlack);
        QCOMPARE(oled.purpleText, VOSTheme::purple());
        QCOMPARE(oled.greenText, VOSTheme::green());
        const ThemePalette &light = ThemePresets::palette(ThemePreset::vosLight);
        QCOMPARE(light.actionText, VOSTheme::actionText());
        QVERIFY(light.purpleText != VOSTheme::purple());
        // Moved towards black, not to another hue: still more blue than red, as the purple is.
        QVERIFY(light.purpleText.blue() > light.purpleText.red());
        // On the light preset the purple has to get darker to be read. The action text below goes
        // the other way, lighter on the dark preset.
        QVERIFY(wcagLuminance(light.purpleText) < wcagLuminance(VOSTheme::purple()));
        QVERIFY(wcagLuminance(ThemePresets::palette(ThemePreset::vosDark).actionText) >
                wcagLuminance(VOSTheme::actionText()));
    }

    void hexColours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::addRow("six digits") << u"B0A1C9"_s << QColor(0xB0, 0xA1, 0xC9);
        QTest::addRow("leading hash and spaces") << u"  #B0A1C9 "_s << QColor(0xB0, 0xA1, 0xC9);
        // Each digit is written twice, so F, 0 and A become FF, 00 and AA.
        QTest::addRow("three digits doubled") << u"F0A"_s << QColor(0xFF, 0x00, 0xAA);
        // With eight digits the first pair is alpha: 80 is 128, and FF 00 00 is the red that
        // follows.
        QTest::addRow("alpha first") << u"80FF0000"_s << QColor(255, 0, 0, 128);
        // Five digits fit none of the lengths above and give the grey fallback, whatever the
        // digits are.
        QTest::addRow("five digits is grey") << u"12345"_s << QColor(128, 128, 128);
        // Six characters are an accepted length, so this is not the grey case: the text is read as
        // the number 0.
        QTest::addRow("no number is black") << u"GGGGGG"_s << QColor(0, 0, 0);
        QTest::addRow("empty is grey") << QString() << QColor(128, 128, 128);
        // Reading stops at the x with 0xFF, and 255 as a whole number fills only the lowest byte,
        // which is blue.
        QTest::addRow("number stops at a non-digit") << u"FFx000"_s << QColor(0, 0, 0xFF);
    }

    void hexColours()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        // Compares the packed 8-bit values, because QColor's own equality also looks at the colour
        // model and at finer channel values.
        QCOMPARE(colorFromHex(text).rgba(), colour.rgba());
    }

    void brandColours()
    {
        // Written out as numbers, since other tests here compare against these same functions and
        // would follow a changed value without noticing.
        QCOMPARE(VOSTheme::purple(), QColor(0xB0, 0xA1, 0xC9));
        QCOMPARE(VOSTheme::vokBadge(), QColor(0x38, 0x7B, 0xB2));
        QCOMPARE(VOSTheme::actionText(), QColor(0x8C, 0x28, 0x28));
    }

    // Every speaker of the cast list finds its colours, whatever the spelling of the class.
    void castColours()
    {
        QFile file(QStringLiteral(INKVALE_FIXTURES_DIR "/cast.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray cast = QJsonDocument::fromJson(file.readAll()).array();
        // A file that does not parse gives an empty array, and the loop below would then check
        // nothing and pass.
        QCOMPARE(cast.size(), 24);
        for (const QJsonValue &row : cast) {
            const QJsonObject o = row.toObject();
            const QString name = o.value(u"class"_s).toString();
            const QColor light = colorFromHex(o.value(u"light"_s).toString());
            // A null dark colour means the light one serves both modes. A key left out is
            // undefined in Qt, not null, so a row has to write the null.
            const QColor dark =
                o.value(u"dark"_s).isNull() ? light : colorFromHex(o.value(u"dark"_s).toString());
            QCOMPARE(VOSTheme::characterColor(name, false), light);
            QCOMPARE(VOSTheme::characterColor(name, true), dark);
            // The lookup has to ignore spaces in front, letter case and a closing colon.
            QCOMPARE(VOSTheme::characterColor(u"  "_s + name.toUpper() + u":"_s, true), dark);
        }
    }

    void unknownSpeaker()
    {
        QCOMPARE(VOSTheme::characterColor(u"extra"_s, false), QColor(0x5D, 0x57, 0x6B));
        QCOMPARE(VOSTheme::characterColor(u"extra"_s, true), QColor(0xA6, 0xA3, 0xAE));
        // The palettes have a text colour of this name, but as a speaker it is unknown and gets
        // the fallback.
        QCOMPARE(VOSTheme::characterColor(u"marisel"_s, false), QColor(0x5D, 0x57, 0x6B));
    }

    void presets()
    {
        QCOMPARE(ThemePresets::allCases().size(), 6);
        QCOMPARE(ThemePresets::fromRawValue(u"dracula"_s), ThemePreset::dracula);
        // Raw values match by exact case and give no preset otherwise, while fromStored() turns
        // the same text into vosLight.
        QVERIFY(!ThemePresets::fromRawValue(u"Dracula"_s));
        QVERIFY(!ThemePresets::fromRawValue(QString()));
        QCOMPARE(ThemePresets::fromStored(u"Dracula"_s), ThemePreset::vosLight);
        for (ThemePreset preset : ThemePresets::allCases()) {
            QCOMPARE(ThemePresets::fromRawValue(ThemePresets::rawValue(preset)), preset);
            QCOMPARE(ThemePresets::isDark(preset), preset != ThemePreset::vosLight);
        }
        QCOMPARE(ThemePresets::label(ThemePreset::tokyoNight), u"\U0001F306 Tokyo Night"_s);
        QCOMPARE(ThemePresets::backgroundColor(ThemePreset::oledBlack), QColor(Qt::black));
        // Alpha is stored in whole steps, so it is compared as a rounded percentage.
        QCOMPARE(qRound(ThemePresets::cardBackground(ThemePreset::oledBlack).alphaF() * 100), 90);
        QCOMPARE(qRound(ThemePresets::secondaryText(ThemePreset::vosDark).alphaF() * 100), 70);
        QCOMPARE(ThemePresets::primaryText(ThemePreset::vosLight), QColor(0x2D, 0x2B, 0x38));
        QCOMPARE(ThemePresets::accentColor(ThemePreset::vosLight), VOSTheme::purple());
        QCOMPARE(ThemePresets::accentColor(ThemePreset::catppuccinMocha), QColor(0xCB, 0xA6, 0xF7));
    }
};

QTEST_GUILESS_MAIN(ThemeTest)
#include "ThemeTest.moc"
