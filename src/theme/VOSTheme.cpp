#include "VOSTheme.h"

#include "ColorHex.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace VOSTheme {

namespace {

QColor made(const char16_t *hex)
{
    return colorFromHex(QStringView(hex));
}

struct SpeakerColour
{
    QString light;
    /// Empty for a speaker drawn in one colour whatever the appearance.
    QString dark;
};

// The comic's speaking characters by the class their dialogue lines carry. Names that share a
// row's colours are one entry reached by two names.
const QHash<QString, SpeakerColour> &speakerColours()
{
    struct Row
    {
        QString name;
        QString light;
        QString dark;
    };
    static const QHash<QString, SpeakerColour> table = [] {
        const Row rows[] = {
            {u"wren"_s, u"B4573A"_s, u"F0A27F"_s},    // Wren Amberly
            {u"ilsabet"_s, u"7A3E8E"_s, u"C9A0DC"_s}, // Ilsabet Korr
            {u"tamsin"_s, u"2F6F9F"_s, u"8EC3EA"_s},  // Tamsin Fell
            {u"masked"_s, u"4A4E69"_s, u"C5C8DD"_s},  // The Masked Guest
            {u"cassia"_s, u"4A4E69"_s, u"C5C8DD"_s},  // Cassia Dorne
            {u"yara"_s, u"A23B72"_s, u"F29CC8"_s},    // Yara Solenne
            {u"corvina"_s, u"3B3B58"_s, u"A9A9D6"_s}, // Lady Corvina Ash
            {u"isolde"_s, u"A67C00"_s, u"F2CC5B"_s},  // Isolde Pike
            {u"nell"_s, u"3D7A4F"_s, u"98D9A9"_s},    // Nell Wick
            {u"esk"_s, u"1F7A7A"_s, u"7FDCDC"_s},     // Esk
            {u"dov"_s, u"8A6A3B"_s, QString()},       // Dov Marrow
            {u"pip"_s, u"D9822B"_s, QString()},       // Pip
            {u"sorrel"_s, u"275D8C"_s, QString()},    // Captain Sorrel Vane
            {u"vane"_s, u"275D8C"_s, QString()},      // Captain Sorrel Vane
            {u"ashgrove"_s, u"5E7D32"_s, QString()},  // Mother Ashgrove
            {u"lune"_s, u"8C7FA8"_s, QString()},      // Lune
            {u"orrin"_s, u"9C4A2F"_s, QString()},     // Orrin Thale
            {u"bramwell"_s, u"7D6B5A"_s, QString()},  // Bramwell Hobb
            {u"fennick"_s, u"6F8F3A"_s, QString()},   // Fennick
            {u"mott"_s, u"4F7C8A"_s, QString()},      // Mott
            {u"gus"_s, u"C0612B"_s, QString()},       // Gus Tanner
            {u"gil"_s, u"C0612B"_s, QString()},       // Gil Tanner
            {u"sable"_s, u"52525C"_s, QString()},     // Sable
            {u"lisle"_s, u"8E5C7E"_s, QString()},     // Professor Humbert Lisle
        };
        QHash<QString, SpeakerColour> colours;
        for (const Row &row : rows)
            colours.insert(row.name, SpeakerColour{row.light, row.dark});
        return colours;
    }();
    return table;
}

} // namespace

QColor purple()
{
    static const QColor c = made(u"B0A1C9");
    return c;
}

QColor green()
{
    static const QColor c = made(u"92CDA9");
    return c;
}

QColor goldStreak()
{
    static const QColor c = made(u"E6A100");
    return c;
}

QColor vokBadge()
{
    static const QColor c = made(u"387BB2");
    return c;
}

QColor vokBackground()
{
    static const QColor c = made(u"D7EBF6");
    return c;
}

QColor marisel()
{
    static const QColor c = made(u"D15A56");
    return c;
}

QColor teodric()
{
    static const QColor c = made(u"41992C");
    return c;
}

QColor actionText()
{
    static const QColor c = made(u"8C2828");
    return c;
}

QColor characterColor(const QString &name, bool isDark)
{
    QString key = name.trimmed();
    while (key.startsWith(u':'))
        key.remove(0, 1);
    while (key.endsWith(u':'))
        key.chop(1);
    key = key.toLower();

    const auto it = speakerColours().constFind(key);
    if (it == speakerColours().constEnd())
        return colorFromHex(isDark ? u"A6A3AE" : u"5D576B");
    const QString &hex = (isDark && !it->dark.isEmpty()) ? it->dark : it->light;
    return colorFromHex(hex);
}

} // namespace VOSTheme
