/*
 * Checks that shortcut items survive the trip through the desktop entry, and that a command line
 * turns back into an item. A test publishes items with QuickActions::setShortcutItems() and reads
 * the file in two ways: through the app's own reader, and through the small parser here, which
 * first undoes the string escapes and then the Exec quoting. An error shared by the app's writer
 * and reader therefore still shows. The entry on disk, the program set by the app and an
 * environment variable outlive a single test, so they are cleared before each one.
 */
#include "PlatformTest.h"

#include "model/Config.h"
#include "platform/QuickActions.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;

using QStringMap = QMap<QString, QString>;

namespace {

// What readDesktopFile() found. A repeated group appears twice in the list while its keys share
// one map, and a group without keys appears in the list alone, so the shape of a file is checked
// on the list.
struct DesktopFile
{
    QStringList groups;                         // in file order
    QMap<QString, QMap<QString, QString>> keys; // group → key → value with the string escapes undone
    bool wellFormed = true;
};

// A reader of the entry written from the format's rules alone, independent of the one in the app.
DesktopFile readDesktopFile(const QString &path)
{
    DesktopFile file;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        // An entry that cannot be opened counts as malformed, so a missing file fails the check
        // for shape.
        file.wellFormed = false;
        return file;
    }
    // Only line feeds separate lines; a stray carriage return stays in its line, where a
    // comparison can see it. The empty piece after a final line feed is skipped below.
    const QStringList lines = QString::fromUtf8(in.readAll()).split(u'\n');
    for (const QString &line : lines) {
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                file.wellFormed = false;
            // The last character goes even when it is not the bracket: "[Ab" is recorded as "A",
            // with the file already marked malformed.
            file.groups.append(line.mid(1, line.size() - 2));
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Catches a line without an equals sign (-1), an empty key (0) and a key ahead of the
        // first group. The last check also guarantees that groups.last() below has something to
        // return.
        if (equals <= 0 || file.groups.isEmpty()) {
            file.wellFormed = false;
            continue;
        }
        const QString key = line.left(equals);
        QString value;
        const QString raw = line.mid(equals + 1);
        for (qsizetype i = 0; i < raw.size(); ++i) {
            // A backslash at the very end has nothing to escape and is kept as it is.
            if (raw.at(i) != u'\\' || i + 1 == raw.size()) {
                value += raw.at(i);
                continue;
            }
            // Taking the escaped character here keeps it from being read again: the four
            // characters \\sb become \sb, not a backslash, a space and b.
            const QChar next = raw.at(++i);
            // The two strings pair up by position: s is a space, then backslash, line feed, tab
            // and carriage return. An unknown escape keeps its backslash.
            const QString known = u"s\\ntr"_s;
            const QString meaning = u" \\\n\t\r"_s;
            value += known.contains(next) ? QString(meaning.at(known.indexOf(next))) : QString(u'\\') + next;
        }
        // A key given twice in a group breaks the format; this is how an injected second Exec line
        // would show. The later value wins in the map.
        if (file.keys[file.groups.last()].contains(key))
            file.wellFormed = false;
        file.keys[file.groups.last()].insert(key, value);
    }
    return file;
}

// Splits an Exec value by the quoting rules: outside quotes a space separates arguments and reserved
// characters may not appear; inside quotes a backslash escapes ", `, $ and \; %% is a percent sign and
// any other % code is a field code (dropped here). Nothing for a line that breaks the rules.
std::optional<QStringList> splitExec(const QString &exec)
{
    // Characters that are refused outside quotes. The percent sign is missing because it is
    // handled before this set is consulted.
    const QString reserved = u"\t\n\"'\\><~|&;$*?#()`"_s;
    QStringList arguments;
    // No value means that no argument has begun, which differs from an empty one: "" must yield an
    // empty argument, while a run of spaces must yield none.
    std::optional<QString> argument;
    bool quoted = false;
    // Past the end this gives a null character, so a percent sign or backslash at the end reads
    // nothing out of range.
    const auto charAt = [&exec](qsizetype i) { return i < exec.size() ? exec.at(i) : QChar(); };
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // Comes before the quote checks because %% stands for a percent sign inside quotes as
        // well. A field code adds nothing and begins no argument, so "a b" %U gives the single
        // argument a b; inside quotes it makes the line invalid.
        if (c == u'%') {
            const QChar code = charAt(++i);
            if (code == u'%')
                argument = argument.value_or(QString()) + u'%';
            else if (quoted)
                return std::nullopt;
        } else if (quoted && c == u'\\') {
            // An argument exists whenever quoted is true, since the opening quote began it, so it
            // can be dereferenced here and below.
            const QChar next = charAt(++i);
            if (!u"\"`$\\"_s.contains(next))
                return std::nullopt;
            *argument += next;
        } else if (c == u'"') {
            // A closing quote does not end the argument: "a"b is read as ab. Only a space or the
            // end of the line does.
            quoted = !quoted;
            argument = argument.value_or(QString());
        } else if (quoted) {
            *argument += c;
        } else if (c == u' ') {
            if (argument)
                arguments.append(*argument);
            argument.reset();
        } else if (reserved.contains(c)) {
            // Reached only outside quotes, so a bare backslash, dollar sign or single quote makes
            // the whole line invalid.
            return std::nullopt;
        } else {
            argument = argument.value_or(QString()) + c;
        }
    }
    // A quote that was never closed.
    if (quoted)
        return std::nullopt;
    // The last argument has no space after it to hand it over.
    if (argument)
        arguments.append(*argument);
    return arguments;
}

// The chapter goes into the subtitle and the user info, so one hostile text tests both a plain
// string key and the quoted Exec line.
ShortcutItem resumeItem(const QString &chapter, const QString &page)
{
    return {Config::bundleId() + u".resume"_s,
            u"Resume Reading"_s,
            u"Chapter "_s + chapter + u": Storm"_s,
            u"book.fill"_s,
            {{u"chapter"_s, chapter}, {u"page"_s, page}}};
}

// The one change the entry may make to a text, since a value has to fit on one line: "7", a line
// feed and "Exec=evil" become "7Exec=evil".
QString withoutLineBreaks(QString text)
{
    text.remove(u'\n');
    text.remove(u'\r');
    return text;
}

} // namespace

// Each test starts without an entry and without a known program, thanks to init(); what a test
// expects of the program's name rests on that.
class QuickActionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row. The file has to go as well
    // as the two settings, because a program named in an existing entry is taken over when the
    // entry is rewritten, as programIsKept() shows.
    void init()
    {
        qunsetenv("INKVALE_APP_EXEC");
        QuickActions::setAppExecutable(QString());
        QFile::remove(QuickActions::desktopEntryPath());
    }

    void hostileChapters_data()
    {
        QTest::addColumn<QString>("chapter");
        QTest::addRow("plain") << u"12.5"_s;
        // Has to be written as a pair of quotes; otherwise the argument would vanish and --page
        // would be taken for the chapter.
        QTest::addRow("empty") << QString();
        QTest::addRow("spaces") << u"  12 5  "_s;
        QTest::addRow("double quotes") << u"say \"hi\""_s;
        QTest::addRow("single quote") << u"it's"_s;
        QTest::addRow("command substitution") << u"$(rm -rf ~)"_s;
        QTest::addRow("backticks") << u"`touch pwned`"_s;
        QTest::addRow("variable") << u"$HOME${IFS}"_s;
        QTest::addRow("field code") << u"%u"_s;
        QTest::addRow("percent signs") << u"100%% %"_s;
        // The text ends in a backslash, which must not escape the closing quote.
        QTest::addRow("backslashes") << u"a\\b\\\\c\\"_s;
        // Backslashes followed by letters, not real control characters: they must not come back as
        // a space, line feed or tab.
        QTest::addRow("escape lookalikes") << u"\\s\\n\\t\\$\\\""_s;
        // Were the break kept, the rest would stand as a second Exec line.
        QTest::addRow("line break") << u"7\nExec=evil"_s;
        QTest::addRow("carriage return and section") << u"7\r\n[Desktop Entry]\r\nName=evil"_s;
        QTest::addRow("key lookalike") << u"Name=evil"_s;
        QTest::addRow("shell operators") << u"1; ls | cat > x && <y #z *?~"_s;
        // Must be taken as the chapter's value although it is spelled like the option that follows
        // it.
        QTest::addRow("option lookalike") << u"--page"_s;
        QTest::addRow("beyond ASCII") << u"章 7 — ü"_s;
    }

    // Whatever a chapter holds, it comes back as exactly one argument, through the app's reader and
    // through a plain reading of the file, and the entry keeps its shape.
    void hostileChapters()
    {
        QFETCH(QString, chapter);
        const ShortcutItem item = resumeItem(chapter, u"3"_s);
        QVERIFY(QuickActions::setShortcutItems({item}));

        ShortcutItem expected = item;
        // Line breaks are the only loss allowed, in the user info and the subtitle alike.
        expected.userInfo[u"chapter"_s] = withoutLineBreaks(chapter);
        expected.localizedSubtitle = withoutLineBreaks(item.localizedSubtitle);
        const QList<ShortcutItem> readBack = QuickActions::shortcutItems();
        QCOMPARE(readBack.size(), 1);
        QCOMPARE(readBack.first().userInfo, expected.userInfo);
        QCOMPARE(readBack.first(), expected);

        const DesktopFile file = readDesktopFile(QuickActions::desktopEntryPath());
        QVERIFY(file.wellFormed);
        // The exact list leaves no room for a section smuggled in through the chapter.
        QCOMPARE(file.groups, (QStringList{u"Desktop Entry"_s, u"Desktop Action shortcut-1"_s}));
        // QMap returns its keys sorted, so this list is alphabetical and says nothing about the
        // order in the file.
        QCOMPARE(file.keys.value(u"Desktop Entry"_s).keys(),
                 (QStringList{u"Actions"_s, u"Categories"_s, u"Comment"_s, u"Exec"_s, u"GenericName"_s,
                              u"Icon"_s, u"MimeType"_s, u"Name"_s, u"Terminal"_s, u"Type"_s, u"Version"_s}));
        const QMap<QString, QString> action = file.keys.value(u"Desktop Action shortcut-1"_s);
        QCOMPARE(action.keys(),
                 (QStringList{u"Exec"_s, u"Name"_s, u"X-Inkvale-Icon"_s, u"X-Inkvale-Subtitle"_s}));
        QCOMPARE(action.value(u"Name"_s), u"Resume Reading"_s);
        QCOMPARE(action.value(u"X-Inkvale-Subtitle"_s), expected.localizedSubtitle);
        // Seven arguments whatever the chapter holds. The program is the bare name because init()
        // cleared both other sources for it.
        QCOMPARE(splitExec(action.value(u"Exec"_s)),
                 (QStringList{u"inkvale"_s, u"--shortcut"_s, item.type, u"--chapter"_s,
                              expected.userInfo[u"chapter"_s], u"--page"_s, u"3"_s}));
    }

    void applicationEntry()
    {
        // Publishing no items still writes the entry, with the main group alone.
        QVERIFY(QuickActions::setShortcutItems({}));
        const DesktopFile file = readDesktopFile(QuickActions::desktopEntryPath());
        QVERIFY(file.wellFormed);
        QCOMPARE(file.groups, QStringList{u"Desktop Entry"_s});
        const QMap<QString, QString> entry = file.keys.value(u"Desktop Entry"_s);
        QCOMPARE(entry.value(u"Type"_s), u"Application"_s);
        // Compared as text, because splitExec() would drop the %U.
        QCOMPARE(entry.value(u"Exec"_s), u"inkvale %U"_s);
        QCOMPARE(entry.value(u"MimeType"_s), u"x-scheme-handler/inkvale;"_s);
        QVERIFY(!entry.contains(u"Actions"_s));
        QCOMPARE(QFileInfo(QuickActions::desktopEntryPath()).fileName(), Config::bundleId() + u".desktop"_s);
        QVERIFY(QuickActions::shortcutItems().isEmpty());
    }

    void programFromTheEnvironment()
    {
        // The space and the dollar sign force quoting, and the name has to reach both the main
        // Exec line and the action's.
        qputenv("INKVALE_APP_EXEC", "/opt/my apps/$inkvale");
        QVERIFY(QuickActions::setShortcutItems({resumeItem(u"1"_s, u"2"_s)}));
        const DesktopFile file = readDesktopFile(QuickActions::desktopEntryPath());
        QCOMPARE(splitExec(file.keys[u"Desktop Entry"_s].value(u"Exec"_s)),
                 QStringList{u"/opt/my apps/$inkvale"_s});
        const std::optional<QStringList> action =
            splitExec(file.keys[u"Desktop Action shortcut-1"_s].value(u"Exec"_s));
        // Checked first because the next line dereferences it: an Exec value that breaks the
        // quoting rules gives nothing.
        QVERIFY(action);
        QCOMPARE(action->first(), u"/opt/my apps/$inkvale"_s);
        QCOMPARE(QuickActions::shortcutItems(), QList<ShortcutItem>{resumeItem(u"1"_s, u"2"_s)});
    }

    void appExecutable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addRow("plain") << u"/home/me/inkvale/build/src/app/inkvale"_s;
        QTest::addRow("spaces") << u"/home/me/My Apps/inkvale"_s;
        QTest::addRow("double quotes") << u"/home/me/\"odd\"/inkvale"_s;
        QTest::addRow("single quote") << u"/home/me/it's/inkvale"_s;
        // The %U inside the path is part of a folder's name and must come back as text, unlike the
        // field code that ends the line.
        QTest::addRow("percent signs") << u"/home/me/100%/%U/inkvale"_s;
        QTest::addRow("backslashes") << u"/home/me/a\\b\\\\c/inkvale"_s;
        QTest::addRow("escape lookalikes") << u"/home/me/\\s\\n/inkvale"_s;
        QTest::addRow("dollar and backtick") << u"/home/me/$HOME/`x`/inkvale"_s;
        QTest::addRow("shell operators") << u"/home/me/a;b|c&d>e<f#g*h?i~j(k)/inkvale"_s;
        QTest::addRow("beyond ASCII") << u"/home/мы/漫画/inkvale"_s;
    }

    // The app names itself by its absolute path, whatever that path holds; the entry stays well formed,
    // the path comes back as one argument, and the links a launcher puts in for %U follow it.
    void appExecutable()
    {
        QFETCH(QString, path);
        QuickActions::setAppExecutable(path);
        QVERIFY(QuickActions::setShortcutItems({resumeItem(u"7"_s, u"2"_s)}));
        const DesktopFile file = readDesktopFile(QuickActions::desktopEntryPath());
        QVERIFY(file.wellFormed);
        const QString exec = file.keys[u"Desktop Entry"_s].value(u"Exec"_s);
        // Has to be checked on the raw value: splitExec() drops field codes, so the comparison
        // after it would also pass without one.
        QVERIFY2(exec.endsWith(u" %U"_s), qPrintable(exec));
        QCOMPARE(splitExec(exec), QStringList{path});
        const std::optional<QStringList> action =
            splitExec(file.keys[u"Desktop Action shortcut-1"_s].value(u"Exec"_s));
        QVERIFY(action);
        QCOMPARE(action->first(), path);
        QCOMPARE(QuickActions::shortcutItems(), QList<ShortcutItem>{resumeItem(u"7"_s, u"2"_s)});

        const QString link = u"inkvale://reader?chapter=7&page=2"_s;
        // The link takes the place of %U as an argument of its own; without links, as in the next
        // check, the placeholder leaves nothing behind, not even an empty argument.
        QCOMPARE(QuickActions::launchCommand({link}).value_or(QStringList()), (QStringList{path, link}));
        QCOMPARE(QuickActions::launchCommand({}).value_or(QStringList()), QStringList{path});
    }

    // Another process rewriting the entry (a command-line run publishing the position) keeps the
    // program the app wrote.
    void programIsKept()
    {
        // There is no entry yet, so there is no command to take from it; this has to come before
        // the first setShortcutItems().
        QVERIFY(!QuickActions::launchCommand({u"inkvale://reader"_s}));
        const QString app = u"/opt/ink vale/bin/inkvale"_s;
        QuickActions::setAppExecutable(app);
        QVERIFY(QuickActions::setShortcutItems({resumeItem(u"1"_s, u"1"_s)}));
        // Puts this process in the place of one that was never told the app's path, so the second
        // write can only get it from the existing entry.
        QuickActions::setAppExecutable(QString());
        QVERIFY(QuickActions::setShortcutItems({resumeItem(u"40"_s, u"7"_s)}));
        const DesktopFile file = readDesktopFile(QuickActions::desktopEntryPath());
        QCOMPARE(splitExec(file.keys[u"Desktop Entry"_s].value(u"Exec"_s)), QStringList{app});
        QCOMPARE(splitExec(file.keys[u"Desktop Action shortcut-1"_s].value(u"Exec"_s))->first(), app);
        QCOMPARE(QuickActions::shortcutItems(), QList<ShortcutItem>{resumeItem(u"40"_s, u"7"_s)});
    }

    // The entry is replaced whole: an earlier action never lingers beside the new one.
    void entryIsReplacedWhole()
    {
        // Two actions first, so that the single one written next would leave a visible remainder
        // if the file were merged.
        QVERIFY(QuickActions::setShortcutItems({resumeItem(u"1"_s, u"1"_s), resumeItem(u"2"_s, u"9"_s)}));
        QCOMPARE(QuickActions::shortcutItems().size(), 2);
        QVERIFY(QuickActions::setShortcutItems({resumeItem(u"40"_s, u"7"_s)}));
        QCOMPARE(QuickActions::shortcutItems(), QList<ShortcutItem>{resumeItem(u"40"_s, u"7"_s)});
        const DesktopFile file = readDesktopFile(QuickActions::desktopEntryPath());
        // The main group and one action. Numbering starts again at 1, and the list of actions ends
        // in a semicolon even with one name.
        QCOMPARE(file.groups.size(), 2);
        QCOMPARE(file.keys[u"Desktop Entry"_s].value(u"Actions"_s), u"shortcut-1;"_s);
    }

    void fromArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("isShortcut");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringMap>("userInfo");
        const QString type = u"org.inkvale.app.resume"_s;
        QTest::addRow("all three") << QStringList{u"inkvale"_s, u"--shortcut"_s, type,  u"--chapter"_s,
                                                  u"12.5"_s,    u"--page"_s,     u"3"_s}
                                   << true << type
                                   << QStringMap{{u"chapter"_s, u"12.5"_s}, {u"page"_s, u"3"_s}};
        // The options are found anywhere in the list, and no program name has to come first.
        QTest::addRow("any order") << QStringList{u"--page"_s, u"3"_s,         u"--shortcut"_s,
                                                  type,        u"--chapter"_s, u"1"_s}
                                   << true << type << QStringMap{{u"chapter"_s, u"1"_s}, {u"page"_s, u"3"_s}};
        QTest::addRow("no page") << QStringList{u"--shortcut"_s, type, u"--chapter"_s, u"7"_s} << true << type
                                 << QStringMap{{u"chapter"_s, u"7"_s}};
        QTest::addRow("type only") << QStringList{u"--shortcut"_s, type} << true << type << QStringMap();
        // Empty is not the same as absent: an empty type still makes a shortcut, and the empty
        // page stays in the map.
        QTest::addRow("empty values") << QStringList{u"--shortcut"_s, QString(), u"--page"_s, QString()}
                                      << true << QString() << QStringMap{{u"page"_s, QString()}};
        // An option takes the next argument as its value, whatever it looks like. The first --page
        // is the chapter, and the search goes on behind it, so the second one gives page 2.
        QTest::addRow("value like an option")
            << QStringList{u"--shortcut"_s, type, u"--chapter"_s, u"--page"_s, u"--page"_s, u"2"_s} << true
            << type << QStringMap{{u"chapter"_s, u"--page"_s}, {u"page"_s, u"2"_s}};
        // An option without a value is left out, and the shortcut still counts; only --shortcut
        // itself needs its value, as a row below shows.
        QTest::addRow("chapter without value")
            << QStringList{u"--shortcut"_s, type, u"--chapter"_s} << true << type << QStringMap();
        // A chapter alone makes no shortcut.
        QTest::addRow("no shortcut") << QStringList{u"inkvale"_s, u"--chapter"_s, u"1"_s} << false
                                     << QString() << QStringMap();
        QTest::addRow("shortcut without type")
            << QStringList{u"inkvale"_s, u"--shortcut"_s} << false << QString() << QStringMap();
        QTest::addRow("a link") << QStringList{u"inkvale"_s, u"inkvale://reader?chapter=1&page=2"_s} << false
                                << QString() << QStringMap();
    }

    void fromArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, isShortcut);
        QFETCH(QString, type);
        // The alias is needed here: the comma in QMap<QString, QString> would split the macro's
        // argument in two.
        QFETCH(QStringMap, userInfo);
        const std::optional<ShortcutItem> item = QuickActions::fromArguments(arguments);
        QCOMPARE(item.has_value(), isShortcut);
        // Rows that expect no shortcut end here; their type and user info are only placeholders.
        if (item) {
            QCOMPARE(item->type, type);
            QCOMPARE(item->userInfo, userInfo);
        }
    }
};

int runQuickActionsTests(int argc, char **argv)
{
    QuickActionsTest test;
    // The result is 0 when all tests passed, otherwise it tells of the failures.
    return QTest::qExec(&test, argc, argv);
}

#include "QuickActionsTest.moc"
