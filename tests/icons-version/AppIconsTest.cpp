/*
 * Checks that choosing an app icon and publishing quick actions, which both end up in the same
 * desktop entry, leave each other's part intact. The tests go through AppIcons and QuickActions
 * and then read the entry back as plain text with mainGroupValue(). Their state lives on disk and
 * in UserDefaults and would outlast a test, so init() resets it each time and leaves an entry with
 * the default icon and a resume action for page 3.
 */
#include "platform/AppIcons.h"
#include "platform/QuickActions.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Only the page varies, so a test can tell a newly published action from the one init() left
// behind.
ShortcutItem resumeItem(const QString &page)
{
    ShortcutItem item;
    item.type = u"org.inkvale.app.resume"_s;
    item.localizedTitle = u"Resume Reading"_s;
    item.localizedSubtitle = u"Chapter 110: The Skill"_s;
    item.iconName = u"book.fill"_s;
    item.userInfo = {{u"chapter"_s, u"110"_s}, {u"page"_s, page}};
    return item;
}

// The value of a key of the entry's main group, as the launcher reads it.
QString mainGroupValue(const QString &key)
{
    // A missing file and a missing key give different marker texts, so a failed comparison shows
    // which of the two happened.
    QFile file(QuickActions::desktopEntryPath());
    if (!file.open(QIODevice::ReadOnly))
        return u"<no entry>"_s;
    const QString text = QString::fromUtf8(file.readAll());
    // Cuts the text before the next group header, so an Icon key of an action group is never taken
    // for the main one.
    const QString mainGroup = text.section(u"\n["_s, 0, 0);
    for (const QString &line : mainGroup.split(u'\n')) {
        // The equals sign belongs to the match, so a longer key with the same beginning does not
        // count. For "Icon=inkvale" the value starts at index 5.
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return u"<no key>"_s;
}

QImage picture(const QIcon &icon)
{
    // QIcon has no equality operator, so icons are compared as images of one size and pixel
    // format.
    return icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class AppIconsTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void choicesAreTheThreeIcons();
    void supportedWithAWritableDataFolder();
    void choosingRibbonRewritesTheEntryKeepingItsAction();
    void theChoiceSurvivesAQuickActionRewrite();
    void classicRestoresTheDefault();
    void anUnknownNameChangesNothing();
};

void AppIconsTest::init()
{
    QFile::remove(QuickActions::desktopEntryPath());
    QFile::remove(AppIcons::installedPath(u"inkvale-ribbon"_s));
    UserDefaults defaults(UserDefaults::standardPath());
    defaults.remove(QString(AppIcons::choiceKey));
    defaults.synchronize();
    QVERIFY(QuickActions::setShortcutItems({resumeItem(u"3"_s)}));
    QCOMPARE(mainGroupValue(u"Icon"_s), u"inkvale"_s);
}

void AppIconsTest::choicesAreTheThreeIcons()
{
    const QList<AppIcons::Icon> &icons = AppIcons::all();
    QCOMPARE(icons.size(), 3);
    // An absent name, not an empty one, stands for the default icon.
    QCOMPARE(icons.at(0).name, std::nullopt);
    QCOMPARE(icons.at(0).label, u"Classic"_s);
    QCOMPARE(icons.at(1).name, std::optional(u"AppIcon-Skill"_s));
    QCOMPARE(icons.at(1).label, u"Skill (Ch. 110)"_s);
    QCOMPARE(icons.at(2).name, std::optional(u"AppIcon-Ribbon"_s));
    QCOMPARE(icons.at(2).label, u"Ribbon"_s);
    for (const AppIcons::Icon &icon : icons)
        QVERIFY2(!QImage(icon.preview).isNull(), qPrintable(icon.preview));
}

void AppIconsTest::supportedWithAWritableDataFolder()
{
    QVERIFY(AppIcons::supportsAlternateIcons());
}

void AppIconsTest::choosingRibbonRewritesTheEntryKeepingItsAction()
{
    QVERIFY(AppIcons::setAlternateIconName(u"AppIcon-Ribbon"_s));

    QCOMPARE(mainGroupValue(u"Icon"_s), u"inkvale-ribbon"_s);
    QCOMPARE(QuickActions::shortcutItems(), QList<ShortcutItem>{resumeItem(u"3"_s)});
    QCOMPARE(AppIcons::alternateIconName(), std::optional(u"AppIcon-Ribbon"_s));
    // The launcher finds the icon the entry names.
    QFile installed(AppIcons::installedPath(u"inkvale-ribbon"_s));
    QFile bundled(u":/icons/AppIcon-Ribbon.svg"_s);
    QVERIFY(installed.open(QIODevice::ReadOnly));
    QVERIFY(bundled.open(QIODevice::ReadOnly));
    QCOMPARE(installed.readAll(), bundled.readAll());
    QCOMPARE(picture(QGuiApplication::windowIcon()), picture(QIcon(u":/icons/AppIcon-Ribbon.svg"_s)));
}

void AppIconsTest::theChoiceSurvivesAQuickActionRewrite()
{
    QVERIFY(AppIcons::setAlternateIconName(u"AppIcon-Ribbon"_s));
    QVERIFY(QuickActions::setShortcutItems({resumeItem(u"4"_s)}));

    QCOMPARE(mainGroupValue(u"Icon"_s), u"inkvale-ribbon"_s);
    QCOMPARE(QuickActions::shortcutItems(), QList<ShortcutItem>{resumeItem(u"4"_s)});
}

void AppIconsTest::classicRestoresTheDefault()
{
    QVERIFY(AppIcons::setAlternateIconName(u"AppIcon-Ribbon"_s));
    QVERIFY(AppIcons::setAlternateIconName(std::nullopt));

    QCOMPARE(mainGroupValue(u"Icon"_s), u"inkvale"_s);
    QCOMPARE(QuickActions::shortcutItems(), QList<ShortcutItem>{resumeItem(u"3"_s)});
    QCOMPARE(AppIcons::alternateIconName(), std::nullopt);
    // Going back to the default removes the stored key rather than saving a value for it.
    QVERIFY(!UserDefaults(UserDefaults::standardPath()).contains(QString(AppIcons::choiceKey)));
    // A later quick action keeps the default too.
    QVERIFY(QuickActions::setShortcutItems({resumeItem(u"5"_s)}));
    QCOMPARE(mainGroupValue(u"Icon"_s), u"inkvale"_s);
}

void AppIconsTest::anUnknownNameChangesNothing()
{
    // Starts from an icon other than the default, so that a rejected name which fell back to
    // Classic would be noticed.
    QVERIFY(AppIcons::setAlternateIconName(u"AppIcon-Skill"_s));
    QVERIFY(!AppIcons::setAlternateIconName(u"AppIcon-Gold"_s));

    QCOMPARE(mainGroupValue(u"Icon"_s), u"inkvale-skill"_s);
    QCOMPARE(AppIcons::alternateIconName(), std::optional(u"AppIcon-Skill"_s));
}

// Pixmaps and the window icon need a QGuiApplication, so the guiless main would not do here.
QTEST_MAIN(AppIconsTest)
#include "AppIconsTest.moc"
