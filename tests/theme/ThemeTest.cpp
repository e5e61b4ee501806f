#include "theme/ColorHex.h"
#include "theme/ThemePreset.h"
#include "theme/VOSTheme.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

class ThemeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hexColours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::addRow("six digits") << u"B0A1C9"_s << QColor(0xB0, 0xA1, 0xC9);
        QTest::addRow("leading hash and spaces") << u"  #B0A1C9 "_s << QColor(0xB0, 0xA1, 0xC9);
        QTest::addRow("three digits doubled") << u"F0A"_s << QColor(0xFF, 0x00, 0xAA);
        QTest::addRow("alpha first") << u"80FF0000"_s << QColor(255, 0, 0, 128);
        QTest::addRow("five digits is grey") << u"12345"_s << QColor(128, 128, 128);
        QTest::addRow("no number is black") << u"GGGGGG"_s << QColor(0, 0, 0);
        QTest::addRow("empty is grey") << QString() << QColor(128, 128, 128);
        QTest::addRow("number stops at a non-digit") << u"FFx000"_s << QColor(0, 0, 0xFF);
    }

    void hexColours()
    {
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QCOMPARE(colorFromHex(text).rgba(), colour.rgba());
    }

    void brandColours()
    {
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
        QCOMPARE(cast.size(), 24);
        for (const QJsonValue &row : cast) {
            const QJsonObject o = row.toObject();
            const QString name = o.value(u"class"_s).toString();
            const QColor light = colorFromHex(o.value(u"light"_s).toString());
            const QColor dark =
                o.value(u"dark"_s).isNull() ? light : colorFromHex(o.value(u"dark"_s).toString());
            QCOMPARE(VOSTheme::characterColor(name, false), light);
            QCOMPARE(VOSTheme::characterColor(name, true), dark);
            QCOMPARE(VOSTheme::characterColor(u"  "_s + name.toUpper() + u":"_s, true), dark);
        }
    }

    void unknownSpeaker()
    {
        QCOMPARE(VOSTheme::characterColor(u"extra"_s, false), QColor(0x5D, 0x57, 0x6B));
        QCOMPARE(VOSTheme::characterColor(u"extra"_s, true), QColor(0xA6, 0xA3, 0xAE));
        QCOMPARE(VOSTheme::characterColor(u"marisel"_s, false), QColor(0x5D, 0x57, 0x6B));
    }

    void presets()
    {
        QCOMPARE(ThemePresets::allCases().size(), 6);
        QCOMPARE(ThemePresets::fromRawValue(u"dracula"_s), ThemePreset::dracula);
        QVERIFY(!ThemePresets::fromRawValue(u"Dracula"_s));
        QVERIFY(!ThemePresets::fromRawValue(QString()));
        QCOMPARE(ThemePresets::fromStored(u"Dracula"_s), ThemePreset::vosLight);
        for (ThemePreset preset : ThemePresets::allCases()) {
            QCOMPARE(ThemePresets::fromRawValue(ThemePresets::rawValue(preset)), preset);
            QCOMPARE(ThemePresets::isDark(preset), preset != ThemePreset::vosLight);
        }
        QCOMPARE(ThemePresets::label(ThemePreset::tokyoNight), u"\U0001F306 Tokyo Night"_s);
        QCOMPARE(ThemePresets::backgroundColor(ThemePreset::oledBlack), QColor(Qt::black));
        QCOMPARE(qRound(ThemePresets::cardBackground(ThemePreset::oledBlack).alphaF() * 100), 90);
        QCOMPARE(qRound(ThemePresets::secondaryText(ThemePreset::vosDark).alphaF() * 100), 70);
        QCOMPARE(ThemePresets::primaryText(ThemePreset::vosLight), QColor(0x2D, 0x2B, 0x38));
        QCOMPARE(ThemePresets::accentColor(ThemePreset::vosLight), VOSTheme::purple());
        QCOMPARE(ThemePresets::accentColor(ThemePreset::catppuccinMocha), QColor(0xCB, 0xA6, 0xF7));
    }
};

QTEST_GUILESS_MAIN(ThemeTest)
#include "ThemeTest.moc"
