/*
 * Builds a fresh package into a temporary folder once, then inspects it by running packaging tools
 * and reading their text output. The first slot stores the package path that the later ones query,
 * so it has to succeed before them. Expected values are partly drawn from build definitions,
 * Config, the QML imports on disk, the shared file list and the README, so a change there changes
 * what the package must hold.
 */
#include "InstallTree.h"

#include <QDirIterator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// Builds the Debian package from the build folder with CPack, as scripts/package does, and checks it
// with dpkg-deb and lintian.

namespace {

const QString sourceDir = QStringLiteral(INKVALE_SOURCE_DIR);

// Asks dpkg-deb for one control field, which prints just its value; trimming drops the final
// newline that would break the equality checks.
QString field(const QString &deb, const QString &name)
{
    return InstallTree::run(u"dpkg-deb"_s, {u"--field"_s, deb, name}).out.trimmed();
}

// The Debian package of a QML module the screens import: QtQuick.Controls.Basic comes with
// qml6-module-qtquick-controls, QtQml.Models with qml6-module-qtqml-models.
QString packageOfModule(const QString &module)
{
    return u"qml6-module-"_s + module.split(u'.').mid(0, 2).join(u'-').toLower();
}

QSet<QString> importedModules()
{
    // Multiline mode lets ^ match at every line. The capture ends at the first blank, so a version
    // or alias after the module name is dropped, and quoted folder imports do not match at all.
    static const QRegularExpression import(uR"(^\s*import\s+(Qt[\w.]*))"_s,
                                           QRegularExpression::MultilineOption);
    QSet<QString> modules;
    QDirIterator files(sourceDir + u"/src/screens"_s, {u"*.qml"_s}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        for (const QRegularExpressionMatch &match : import.globalMatch(InstallTree::readText(files.next())))
            modules.insert(match.captured(1));
    }
    return modules;
}

// Keeps bare names: "libc6 (>= 2), fonts-inter" becomes libc6 and fonts-inter. Of alternatives
// joined by | only the first survives.
QStringList packagesIn(const QString &relationships)
{
    QStringList packages;
    for (const QString &relationship : relationships.split(u',', Qt::SkipEmptyParts))
        packages.append(relationship.trimmed().section(u' ', 0, 0));
    return packages;
}

} // namespace

class PackageTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_out;
    // Full path of the built package. Qt Test runs initTestCase first and skips the other slots if
    // it fails, so they can rely on this being set.
    QString m_deb;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_out.isValid());
        const InstallTree::Run cpack =
            InstallTree::run(QStringLiteral(INKVALE_CPACK_COMMAND),
                             {u"--config"_s, QStringLiteral(INKVALE_BINARY_DIR) + u"/CPackConfig.cmake"_s,
                              u"-G"_s, u"DEB"_s, u"-B"_s, m_out.path()});
        QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.out + cpack.err));
        const QStringList debs = QDir(m_out.path()).entryList({u"inkvale_*.deb"_s}, QDir::Files);
        // More than one match would leave it open which package the checks below describe.
        QCOMPARE(debs.size(), 1);
        m_deb = m_out.filePath(debs.first());
    }

    void control()
    {
        QCOMPARE(field(m_deb, u"Package"_s), u"inkvale"_s);
        QCOMPARE(field(m_deb, u"Version"_s), QStringLiteral(INKVALE_DEB_VERSION));
        // The closing underscore ends the version, so 1.2 would not pass for a file named
        // inkvale_1.2.1_.
        QVERIFY(QFileInfo(m_deb).fileName().startsWith(u"inkvale_"_s + QStringLiteral(INKVALE_DEB_VERSION) +
                                                       u'_'));
        QVERIFY(field(m_deb, u"Maintainer"_s).contains(u'<'));
        // Two line breaks left after trimming mean a synopsis and at least two further lines.
        QVERIFY(field(m_deb, u"Description"_s).count(u'\n') >= 2);
        QCOMPARE(field(m_deb, u"Homepage"_s), Config::projectUrl());
    }

    // The libraries the programs link, and what they load without linking: every QML module the screens
    // import, the SVG plugins, the fonts; the keyring is recommended.
    void dependencies()
    {
        const QStringList depends = packagesIn(field(m_deb, u"Depends"_s));
        for (const QString &library : {u"libc6"_s, u"libqt6core6"_s, u"libqt6quick6"_s, u"libqt6keychain1"_s})
            QVERIFY2(depends.contains(library),
                     qPrintable(library + u" missing from "_s + depends.join(u", "_s)));
        const QSet<QString> modules = importedModules();
        // Guards the loop below, which would pass without checking anything if no import were
        // found.
        QVERIFY(modules.contains(u"QtQuick.Controls.Basic"_s));
        for (const QString &module : modules) {
            QVERIFY2(depends.contains(packageOfModule(module)),
                     qPrintable(module + u" needs "_s + packageOfModule(module)));
        }
        for (const QString &runtime :
             {u"libqt6svg6"_s, u"fonts-material-design-icons-iconfont"_s, u"fonts-inter"_s})
            QVERIFY2(depends.contains(runtime), qPrintable(runtime));
        QVERIFY(packagesIn(field(m_deb, u"Recommends"_s)).contains(u"gnome-keyring"_s));
    }

    void contents()
    {
        const InstallTree::Run listing = InstallTree::run(u"dpkg-deb"_s, {u"--contents"_s, m_deb});
        QCOMPARE(listing.exitCode, 0);
        QStringList files;
        for (const QString &line : listing.out.split(u'\n', Qt::SkipEmptyParts)) {
            // A leading - in the mode column marks a regular file; folders and links are passed
            // over. The path is the last column, so ./usr/bin/inkvale becomes bin/inkvale.
            if (line.startsWith(u'-'))
                files.append(line.section(u' ', -1).mid(QStringLiteral("./usr/").size()));
        }
        files.sort();
        QCOMPARE(files, InstallTree::expectedFiles());
    }

    // Installing refreshes the launcher's desktop and MIME databases (the inkvale: links) and the icons.
    void triggers()
    {
        const InstallTree::Run triggers =
            InstallTree::run(u"dpkg-deb"_s, {u"--info"_s, m_deb, u"triggers"_s});
        QCOMPARE(triggers.exitCode, 0);
        QVERIFY(triggers.out.contains(u"activate-noawait /usr/share/applications\n"_s));
        QVERIFY(triggers.out.contains(u"activate-noawait /usr/share/icons/hicolor\n"_s));
    }

    // No error, and every warning is one the README's packaging section accepts and explains.
    void lintian()
    {
        // A limit of 0 prints every occurrence of a tag, so no warning is held back from the check
        // below.
        const InstallTree::Run lintian = InstallTree::run(
            u"lintian"_s, {u"--fail-on"_s, u"error"_s, u"--tag-display-limit"_s, u"0"_s, m_deb});
        QVERIFY2(lintian.exitCode == 0, qPrintable(lintian.out + lintian.err));
        const QString readme = InstallTree::readText(sourceDir + u"/README.md"_s);
        // The text from the heading up to the next second-level one; deeper headings stay inside,
        // since they have no space after the second sign.
        const QString accepted = readme.section(u"## Packaging"_s, 1).section(u"\n## "_s, 0, 0);
        static const QRegularExpression warning(uR"(^W: inkvale[^:]*: (\S+))"_s,
                                                QRegularExpression::MultilineOption);
        // The backquotes force a whole tag to match, not part of a longer one.
        for (const QRegularExpressionMatch &match : warning.globalMatch(lintian.out))
            QVERIFY2(accepted.contains(u'`' + match.captured(1) + u'`'), qPrintable(match.captured()));
    }
};

QTEST_GUILESS_MAIN(PackageTest)
#include "PackageTest.moc"
