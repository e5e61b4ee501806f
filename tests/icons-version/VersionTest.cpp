/*
 * Checks the version text at two levels: as Config builds it from optional parts, and as three
 * programs print it for --version. The programs run as child processes, and their output is
 * compared with what Config returns inside this test, so all of them must be built with the same
 * version values.
 */
#include "model/Config.h"

#include <QProcess>
#include <QtTest>

#include <optional>

using namespace Qt::StringLiterals;

class VersionTest : public QObject
{
    Q_OBJECT
private slots:
    void versionText_data();
    void versionText();
    void appVersionTextUsesTheBuild();
    void versionOption_data();
    void versionOption();
};

void VersionTest::versionText_data()
{
    QTest::addColumn<std::optional<QString>>("shortVersion");
    QTest::addColumn<std::optional<QString>>("build");
    QTest::addColumn<QString>("expected");

    // Qt Test compares the type of each value with its column, so a missing entry has to be a
    // typed optional; a bare std::nullopt would not fit.
    const std::optional<QString> none;
    QTest::newRow("both") << std::optional(u"2.3"_s) << std::optional(u"41"_s) << u"v2.3 (ci41)"_s;
    QTest::newRow("neither") << none << none << u"v1.0.0 (ci1)"_s;
    QTest::newRow("no build") << std::optional(u"2.3"_s) << none << u"v2.3 (ci1)"_s;
    QTest::newRow("no short version") << none << std::optional(u"41"_s) << u"v1.0.0 (ci41)"_s;
    // Text present but empty is still text: only a missing entry takes the default.
    QTest::newRow("empty texts") << std::optional(QString()) << std::optional(QString()) << u"v (ci)"_s;
}

void VersionTest::versionText()
{
    QFETCH(std::optional<QString>, shortVersion);
    QFETCH(std::optional<QString>, build);
    QFETCH(QString, expected);
    QCOMPARE(Config::versionText(shortVersion, build), expected);
}

void VersionTest::appVersionTextUsesTheBuild()
{
    QVERIFY(!Config::version().isEmpty());
    QVERIFY(!Config::buildNumber().isEmpty());
    QCOMPARE(Config::appVersionText(), u"v"_s + Config::version() + u" (ci"_s + Config::buildNumber() + u')');
}

void VersionTest::versionOption_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("inkvale") << QStringLiteral(INKVALE_APP_EXE);
    QTest::newRow("inkvale-cli") << QStringLiteral(INKVALE_CLI_EXE);
    QTest::newRow("inkvale-widget") << QStringLiteral(INKVALE_WIDGET_EXE);
}

void VersionTest::versionOption()
{
    QFETCH(QString, program);
    QProcess process;
    process.start(program, {u"--version"_s});
    // Allows 60 seconds, and also fails when the program could not be started.
    QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Standard output must hold the text and one newline, nothing else.
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), Config::appVersionText() + u'\n');
}

QTEST_GUILESS_MAIN(VersionTest)
#include "VersionTest.moc"
