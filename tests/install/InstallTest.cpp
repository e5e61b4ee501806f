/*
 * Checks that the parts of an installation agree with each other: desktop entries, metainfo,
 * manual pages, shell completions and what the programs print. initTestCase() installs once and
 * sets m_prefix, on which the later tests rely through installed(), program() and appEntry().
 * Installed programs run in an environment from environmentFor(), with homes that differ from test
 * to test, so saved state does not carry over. The parsers at the top turn help texts and manual
 * pages into sorted lists without duplicates, which can be compared directly.
 */
#include "InstallTree.h"
#include "integration/PositionPublisher.h"
#include "model/Config.h"
#include "platform/QuickActions.h"

#include <QImageReader>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

// Installs the build into a temporary DESTDIR with --prefix /usr, as a package would, and looks at the
// result with the real validators and by running the installed programs.

namespace {

const QString sourceDir = QStringLiteral(INKVALE_SOURCE_DIR);
const QString binaryDir = QStringLiteral(INKVALE_BINARY_DIR);

// A home of its own outside the source and build trees, without a display: whatever the programs read
// or write there cannot hide a file taken from either tree.
QProcessEnvironment environmentFor(const QString &home)
{
    // Starts from the caller's environment so that PATH and the like still work, then takes out
    // what could influence the result.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name :
         {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s, u"INKVALE_APP_EXEC"_s, u"DESTDIR"_s})
        environment.remove(name);
    environment.insert(u"HOME"_s, home);
    // The XDG variables win over the defaults derived from HOME, so setting HOME alone would let
    // inherited values lead back to the real user's folders.
    environment.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
    environment.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
    environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    environment.insert(u"XDG_RUNTIME_DIR"_s, home + u"/run"_s);
    QDir().mkpath(home + u"/run"_s);
    // The XDG rules want the runtime folder to be accessible to its owner only, while mkpath()
    // leaves the permissions to the umask.
    QFile::setPermissions(home + u"/run"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return environment;
}

// The options a --help text lists, taken from each option line up to its description.
QStringList helpOptions(const QString &help)
{
    // The capture ends at the first run of two spaces, where the description starts. From "  -p,
    // --page <n>  Go to --page" it takes "-p, --page <n>", so options mentioned in a description
    // are not counted.
    static const QRegularExpression optionLine(uR"(^\s+(-\S.*?)(\s{2,}|$))"_s);
    static const QRegularExpression option(uR"((?<![\w-])--?[A-Za-z][\w-]*)"_s);
    QSet<QString> options;
    bool inOptions = false;
    for (const QString &line : help.split(u'\n')) {
        // Any line without a leading space ends the section, an empty one included, unless it is
        // the "Options:" heading itself.
        if (!line.startsWith(u' ')) {
            inOptions = line.startsWith("Options:"_L1);
            continue;
        }
        const QRegularExpressionMatch match = optionLine.match(line);
        if (!inOptions || !match.hasMatch())
            continue;
        for (const QRegularExpressionMatch &found : option.globalMatch(match.captured(1)))
            options.insert(found.captured());
    }
    // A QSet has no fixed order, so the list is sorted before callers compare it.
    QStringList sorted(options.cbegin(), options.cend());
    sorted.sort();
    return sorted;
}

// The options tagged in a manual page's lines (.TP followed by .B/.BI/.BR), from `from` up to the
// next line starting with one of `until`.
QStringList manOptions(const QString &page, const QString &from, const QStringList &until)
{
    static const QRegularExpression option(uR"((?<![\w-])--?[A-Za-z][\w-]*)"_s);
    QSet<QString> options;
    bool inside = false;
    bool tag = false;
    for (QString line : page.split(u'\n')) {
        // Manual pages write a literal hyphen as "\-". Undoing that first turns ".B \-\-page" into
        // ".B --page", which the option pattern can match.
        line.replace(u"\\-"_s, u"-"_s);
        if (line.startsWith(from)) {
            inside = true;
            continue;
        }
        // Headings before the wanted section may start with an `until` text too: .SH NAME comes
        // before .SH OPTIONS. They end the search only once `inside` is set.
        if (inside &&
            std::any_of(until.cbegin(), until.cend(), [&](const QString &u) { return line.startsWith(u); }))
            break;
        if (!inside)
            continue;
        // `tag` still describes the previous line here, so a bold line counts only directly after
        // .TP; bold words in running text are ignored.
        if (tag && line.startsWith(u".B"_s)) {
            // Word 0 is the macro itself, so the search starts at word 1. ".BR --page , -p" gives
            // --page from word 1 and -p from the rest.
            for (const QRegularExpressionMatch &found : option.globalMatch(line.section(u' ', 1, 1)))
                options.insert(found.captured());
            for (const QRegularExpressionMatch &found : option.globalMatch(line.section(u' ', 2)))
                options.insert(found.captured());
        }
        // Set last, for the next round of the loop.
        tag = line == ".TP"_L1;
    }
    QStringList sorted(options.cbegin(), options.cend());
    sorted.sort();
    return sorted;
}

// The first word of each entry of the CLI's command table.
QStringList cliCommands(const QString &help)
{
    QSet<QString> commands;
    bool inCommands = false;
    for (const QString &line : help.split(u'\n')) {
        if (!line.startsWith(u' ')) {
            inCommands = line.startsWith("Commands:"_L1);
            continue;
        }
        // Command names sit at an indent of exactly two spaces; a third space marks continued
        // text. "  visit <chapter>" gives "visit". The size check keeps at(2) within the line.
        if (inCommands && line.size() > 2 && line.at(2) != u' ')
            commands.insert(line.mid(2).section(u' ', 0, 0));
    }
    QStringList sorted(commands.cbegin(), commands.cend());
    sorted.sort();
    return sorted;
}

// For lists gathered by appending, where a command may occur more than once; the parsers above
// already return unique entries.
QStringList sortedUnique(QStringList list)
{
    list.removeDuplicates();
    list.sort();
    return list;
}

} // namespace

class InstallTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_destdir;
    // Holds the homes and output of the programs under test, apart from m_destdir, so nothing
    // written at run time mixes with the installed files. Both folders are deleted with the test
    // object.
    QTemporaryDir m_homes;
    QString m_prefix;

    // Valid only once initTestCase() has set m_prefix; with an empty prefix the path would start
    // at the file system's root.
    QString installed(const QString &relative) const { return m_prefix + u'/' + relative; }
    QString program(const QString &name) const { return installed(u"bin/"_s + name); }
    QString appEntry() const
    {
        return installed(u"share/applications/"_s + Config::bundleId() + u".desktop"_s);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_destdir.isValid());
        QVERIFY(m_homes.isValid());
        // Inside either tree, the installed files themselves would count as taken from it in
        // screenshotsFromInstallTree().
        QVERIFY2(!m_destdir.path().startsWith(sourceDir + u'/') &&
                     !m_destdir.path().startsWith(binaryDir + u'/'),
                 "the temporary folder must lie outside the source and build trees");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DESTDIR"_s, m_destdir.path());
        const InstallTree::Run install =
            InstallTree::run(QStringLiteral(INKVALE_CMAKE_COMMAND),
                             {u"--install"_s, binaryDir, u"--prefix"_s, u"/usr"_s}, environment);
        // Qt Test runs no test function after a failed initTestCase(), so the others need not
        // check for an installation.
        QVERIFY2(install.exitCode == 0, qPrintable(install.out + install.err));
        // CMake puts DESTDIR in front of the prefix: /tmp/x and /usr give /tmp/x/usr.
        m_prefix = m_destdir.path() + u"/usr"_s;
    }

    // Exactly the files of an installation, no more: a stray file of the build would show up here.
    void holdsEveryFile()
    {
        QCOMPARE(InstallTree::filesBelow(m_prefix), InstallTree::expectedFiles());
        // The folder name and the picture must agree: arg() fills both places, so a size of 48
        // looks in 48x48 and expects 48 by 48 pixels.
        for (const int size : InstallTree::iconSizes) {
            QImageReader icon(installed(u"share/icons/hicolor/%1x%1/apps/inkvale.png"_s.arg(size)));
            QCOMPARE(icon.format(), QByteArray("png"));
            QCOMPARE(icon.size(), QSize(size, size));
        }
        for (const QString &name : {u"inkvale"_s, u"inkvale-widget"_s, u"inkvale-cli"_s})
            QVERIFY2(QFileInfo(program(name)).isExecutable(), qPrintable(name));
        // Shipped for the user to enable, never enabled by installing.
        QVERIFY(!QFileInfo::exists(m_destdir.path() + u"/etc/xdg/autostart"_s));
    }

    void desktopFilesValidate_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addRow("launcher") << u"share/applications/"_s + Config::bundleId() + u".desktop"_s;
        QTest::addRow("widget autostart") << u"share/inkvale/inkvale-widget.desktop"_s;
    }

    void desktopFilesValidate()
    {
        QFETCH(QString, relative);
        const InstallTree::Run check = InstallTree::run(u"desktop-file-validate"_s, {installed(relative)});
        // The validator can print warnings and still exit with 0, so its output must be empty as
        // well.
        QVERIFY2(check.exitCode == 0 && check.out.trimmed().isEmpty(), qPrintable(check.out + check.err));
    }

    // The installed entry opens links and offers the same "Resume Reading" action the app publishes.
    void launcherEntry()
    {
        const auto groups = InstallTree::desktopGroups(InstallTree::readText(appEntry()));
        const QMap<QString, QString> entry = groups.value(u"Desktop Entry"_s);
        QCOMPARE(entry.value(u"Exec"_s), u"inkvale %u"_s);
        QCOMPARE(entry.value(u"MimeType"_s), u"x-scheme-handler/inkvale;"_s);
        QCOMPARE(entry.value(u"Icon"_s), u"inkvale"_s);
        QVERIFY(!entry.value(u"Categories"_s).isEmpty());
        QVERIFY(!entry.value(u"Keywords"_s).isEmpty());
        QCOMPARE(entry.value(u"Actions"_s), u"shortcut-1;"_s);

        const QMap<QString, QString> action = groups.value(u"Desktop Action shortcut-1"_s);
        // The position only serves to get an action from the publisher. Its title, icon and type
        // are compared, not its page, as the installed entry names none.
        const ShortcutItem published =
            PositionPublisher::quickActionFor(PageKey(u"1"_s, 1), u"Quiet Mornings"_s);
        QCOMPARE(action.value(u"Name"_s), published.localizedTitle);
        QCOMPARE(action.value(u"X-Inkvale-Icon"_s), published.iconName);
        const QStringList exec = action.value(u"Exec"_s).split(u' ');
        QCOMPARE(exec.first(), u"inkvale"_s);
        // The words after the program name go through QuickActions' own argument parser, so the
        // entry is held to what that parser accepts rather than to a fixed string.
        const std::optional<ShortcutItem> item = QuickActions::fromArguments(exec.mid(1));
        QVERIFY(item);
        QCOMPARE(item->type, published.type);
        QVERIFY2(item->userInfo.isEmpty(), "with no page known yet the app resumes where it left off");
    }

    void metainfoValidates()
    {
        const QString metainfo = installed(u"share/metainfo/"_s + Config::bundleId() + u".metainfo.xml"_s);
        // Without --no-net the validator would try the links in the file, and the result would
        // depend on the network.
        const InstallTree::Run check =
            InstallTree::run(u"appstreamcli"_s, {u"validate"_s, u"--no-net"_s, metainfo});
        QVERIFY2(check.exitCode == 0, qPrintable(check.out + check.err));
        const QString text = InstallTree::readText(metainfo);
        // The closing quote is part of the search, so version 1.2 is not satisfied by an entry for
        // 1.2.1.
        QVERIFY(text.contains(u"<release version=\"%1\""_s.arg(QStringLiteral(INKVALE_VERSION))));
        QVERIFY(text.contains(u"<launchable type=\"desktop-id\">"_s + Config::bundleId() +
                              u".desktop</launchable>"_s));
        QVERIFY(text.contains(u"<url type=\"homepage\">"_s + Config::projectUrl() + u"</url>"_s));
        // Each screenshot the metainfo names is installed with it.
        static const QRegularExpression image(uR"(<image>[^<]*/screenshots/([^<]+)</image>)"_s);
        int screenshots = 0;
        for (const QRegularExpressionMatch &match : image.globalMatch(text)) {
            ++screenshots;
            QVERIFY2(QFileInfo::exists(installed(u"share/inkvale/screenshots/"_s + match.captured(1))),
                     qPrintable(match.captured(1)));
        }
        // Without a match the loop would check nothing and still pass.
        QVERIFY(screenshots > 0);
    }

    void programsStart_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : {u"inkvale"_s, u"inkvale-widget"_s, u"inkvale-cli"_s})
            QTest::addRow("%s", qPrintable(name)) << name;
    }

    // From the install tree and without a display.
    void programsStart()
    {
        QFETCH(QString, name);
        const QProcessEnvironment environment = environmentFor(m_homes.filePath(u"start-"_s + name));
        const InstallTree::Run version = InstallTree::run(program(name), {u"--version"_s}, environment);
        QVERIFY2(version.exitCode == 0, qPrintable(version.err));
        QCOMPARE(version.out.trimmed(), Config::appVersionText());
        const InstallTree::Run help = InstallTree::run(program(name), {u"--help"_s}, environment);
        QVERIFY2(help.exitCode == 0, qPrintable(help.err));
        // Leaves out the first letter, so both "Usage:" and "usage:" are accepted.
        QVERIFY2(help.out.contains(u"sage: "_s + name), qPrintable(help.out));
    }

    void manPagesMatchHelp_data() { programsStart_data(); }

    // The manual page lists the options --help lists, no more and no fewer.
    void manPagesMatchHelp()
    {
        QFETCH(QString, name);
        const QString page = InstallTree::gunzip(installed(u"share/man/man1/"_s + name + u".1.gz"_s));
        QVERIFY(page.startsWith(u".TH "_s));
        QVERIFY(page.contains(QStringLiteral(INKVALE_VERSION)));
        const InstallTree::Run help = InstallTree::run(program(name), {u"--help"_s},
                                                       environmentFor(m_homes.filePath(u"help-"_s + name)));
        const QStringList fromHelp = helpOptions(help.out);
        // If the parser recognised nothing, two empty lists could compare as equal; an option
        // known to exist rules that out.
        QVERIFY(fromHelp.contains(u"--version"_s));
        QCOMPARE(manOptions(page, u".SH OPTIONS"_s, {u".SH"_s}), fromHelp);
    }

    // The CLI's commands and each one's options, as the manual page and both completions know them.
    void cliCommandsMatchManAndCompletions()
    {
        const QProcessEnvironment environment = environmentFor(m_homes.filePath(u"cli-help"_s));
        const QString help = InstallTree::run(program(u"inkvale-cli"_s), {u"--help"_s}, environment).out;
        const QStringList commands = cliCommands(help);
        // The same guard as for options: an empty command list would let the loop below pass
        // without checking anything.
        QVERIFY(commands.contains(u"visit"_s));

        const QString page = InstallTree::gunzip(installed(u"share/man/man1/inkvale-cli.1.gz"_s));
        // Takes the first word of a subsection heading, so `.SS "visit chapter page"` gives
        // "visit". The multiline option lets ^ match at every line instead of only at the start of
        // the page.
        static const QRegularExpression section(u"^\\.SS \"([a-z]+)"_s, QRegularExpression::MultilineOption);
        QStringList manCommands;
        for (const QRegularExpressionMatch &match : section.globalMatch(page))
            manCommands.append(match.captured(1));
        QCOMPARE(sortedUnique(manCommands), commands);

        for (const QString &command : commands) {
            const QString commandHelp =
                InstallTree::run(program(u"inkvale-cli"_s), {u"help"_s, command}, environment).out;
            // The heading text has no closing quote because arguments may follow the command's
            // name. The section ends at the next command or the next main section, whichever comes
            // first.
            QCOMPARE(manOptions(page, u".SS \""_s + command, {u".SS"_s, u".SH"_s}), helpOptions(commandHelp));
        }

        // The completions offer "help" besides the commands in the table, whereas the manual page
        // was compared without it.
        QStringList withHelp = commands;
        withHelp.append(u"help"_s);
        withHelp.sort();
        const QString bash =
            InstallTree::readText(installed(u"share/bash-completion/completions/inkvale-cli"_s));
        static const QRegularExpression bashList(u"commands=\"([^\"]*)\""_s);
        // simplified() turns line breaks and runs of spaces into single spaces, so a list wrapped
        // over several lines splits without empty words.
        QCOMPARE(sortedUnique(bashList.match(bash).captured(1).simplified().split(u' ')), withHelp);
        const QString zsh = InstallTree::readText(installed(u"share/zsh/vendor-completions/_inkvale-cli"_s));
        // Completion entries have the form 'name:description', one per line; "  'visit:Record a
        // page'" gives "visit".
        static const QRegularExpression zshEntry(u"^\\s+'([a-z]+):"_s, QRegularExpression::MultilineOption);
        QStringList zshCommands;
        for (const QRegularExpressionMatch &match : zshEntry.globalMatch(zsh))
            zshCommands.append(match.captured(1));
        QCOMPARE(sortedUnique(zshCommands), withHelp);
    }

    // The installed app draws its screens with nothing from the source or build tree: every file it
    // opens or looks for is traced, and none may lie below either.
    void screenshotsFromInstallTree()
    {
        const QString home = m_homes.filePath(u"screenshots"_s);
        QProcessEnvironment environment = environmentFor(home);
        // The installed share folder comes first, so its files are found before a system copy. The
        // two others are the usual defaults, which setting this variable would otherwise drop.
        environment.insert(u"XDG_DATA_DIRS"_s, installed(u"share"_s) + u":/usr/local/share:/usr/share"_s);
        const QString trace = m_homes.filePath(u"screenshots.trace"_s);
        const QString shots = m_homes.filePath(u"shots"_s);
        // Some containers forbid tracing; the screens are still drawn from the install tree there.
        const InstallTree::Run probe =
            InstallTree::run(u"strace"_s, {u"-f"_s, u"-qq"_s, u"-o"_s, u"/dev/null"_s, u"true"_s},
                             environment, m_homes.path());
        // The probe traces the trivial program "true", so a failure says something about tracing
        // here and nothing about the app.
        if (!probe.finished || probe.exitCode != 0) {
            const InstallTree::Run plain = InstallTree::run(
                program(u"inkvale"_s), {u"--screenshots"_s, shots}, environment, m_homes.path());
            QVERIFY2(plain.finished && plain.exitCode == 0, qPrintable(plain.out + plain.err));
            QCOMPARE(QImageReader(shots + u"/home-desktop-vosLight.png"_s).size(), QSize(1280, 800));
            // Reported as skipped rather than passed, so the log shows that only the drawing was
            // checked.
            QSKIP("strace cannot trace here, so the files the app opens were not checked");
        }
        // -f follows threads and child processes too, whose file accesses would otherwise be
        // missed. -o sends the trace to a file, apart from the app's own output.
        const InstallTree::Run app =
            InstallTree::run(u"strace"_s,
                             {u"-f"_s, u"-qq"_s, u"-e"_s, u"trace=openat,open,stat"_s, u"-o"_s, trace,
                              program(u"inkvale"_s), u"--screenshots"_s, shots},
                             environment, m_homes.path());
        QVERIFY2(app.finished && app.exitCode == 0, qPrintable(app.out + app.err));

        QImageReader home1(shots + u"/home-desktop-vosLight.png"_s);
        QCOMPARE(home1.size(), QSize(1280, 800));
        // size() can come from the file's header alone; read() decodes the picture, so a truncated
        // file fails here.
        QVERIFY(!home1.read().isNull());

        const QString traced = InstallTree::readText(trace);
        QVERIFY(traced.contains(program(u"inkvale"_s)) || traced.contains(u"openat("_s));
        // Captures the quoted path of a call and ignores its result, so a failed lookup in one of
        // the trees counts as well. `openat(AT_FDCWD, "/a/b", O_RDONLY) = -1` gives "/a/b".
        static const QRegularExpression path(u"\\b(?:openat|open|stat)\\((?:AT_FDCWD, )?\"([^\"]*)\""_s);
        QStringList fromTrees;
        for (const QRegularExpressionMatch &match : path.globalMatch(traced)) {
            // Resolves ".." in the text, so a path that reaches a tree by a detour, such as
            // /usr/../src, is still recognised.
            const QString file = QDir::cleanPath(match.captured(1));
            // The added slash keeps a sibling folder out: /work/inkvale does not match
            // /work/inkvale-old/x.
            if (file == sourceDir || file.startsWith(sourceDir + u'/') || file.startsWith(binaryDir + u'/'))
                fromTrees.append(file);
        }
        // A nearly empty trace would name no file from the trees either, so a minimum length is
        // required before that result counts.
        QVERIFY2(traced.count(u'\n') > 100, "the trace should show the app's files");
        QVERIFY2(fromTrees.isEmpty(), qPrintable(sortedUnique(fromTrees).join(u'\n')));
    }

    // A reading position published by the installed programs lands in a per-user copy of the installed
    // entry, naming the installed app; the build tree's programs keep their own entry.
    void userEntryCopiesInstalledEntry()
    {
        const QString home = m_homes.filePath(u"user-entry"_s);
        const InstallTree::Run visit =
            InstallTree::run(program(u"inkvale-cli"_s), {u"visit"_s, u"3"_s, u"4"_s}, environmentFor(home));
        QVERIFY2(visit.exitCode == 0, qPrintable(visit.err));
        // The data folder below home is what environmentFor() sets as XDG_DATA_HOME.
        const QString userEntry = home + u"/data/applications/"_s + Config::bundleId() + u".desktop"_s;
        const auto copy = InstallTree::desktopGroups(InstallTree::readText(userEntry));
        const auto original = InstallTree::desktopGroups(InstallTree::readText(appEntry()));

        const QMap<QString, QString> entry = copy.value(u"Desktop Entry"_s);
        QCOMPARE(entry.value(u"Exec"_s), program(u"inkvale"_s) + u" %u"_s);
        // Exec is the one key of the main group that may differ, since the copy names the program
        // by its full path. With it removed from both maps, the remaining keys must be identical.
        QMap<QString, QString> kept = entry;
        QMap<QString, QString> expected = original.value(u"Desktop Entry"_s);
        kept.remove(u"Exec"_s);
        expected.remove(u"Exec"_s);
        QCOMPARE(kept, expected);
        // The action now carries the chapter and page given to "visit" above; the installed entry
        // has no position.
        const QString action = copy.value(u"Desktop Action shortcut-1"_s).value(u"Exec"_s);
        QCOMPARE(action, program(u"inkvale"_s) + u" --shortcut "_s + Config::bundleId() +
                             u".resume --chapter 3 --page 4"_s);
        const InstallTree::Run check = InstallTree::run(u"desktop-file-validate"_s, {userEntry});
        QVERIFY2(check.exitCode == 0 && check.out.trimmed().isEmpty(), qPrintable(check.out + check.err));

        // A fresh home, so the build tree's program does not find the entry written just before.
        const QString buildHome = m_homes.filePath(u"build-entry"_s);
        const InstallTree::Run buildVisit = InstallTree::run(
            QStringLiteral(INKVALE_BUILD_CLI), {u"visit"_s, u"3"_s, u"4"_s}, environmentFor(buildHome));
        QVERIFY2(buildVisit.exitCode == 0, qPrintable(buildVisit.err));
        const auto built = InstallTree::desktopGroups(
            InstallTree::readText(buildHome + u"/data/applications/"_s + Config::bundleId() + u".desktop"_s));
        QVERIFY(!built.value(u"Desktop Entry"_s).value(u"Exec"_s).startsWith(m_prefix));
        // launcherEntry() requires Keywords in the installed entry, so their absence here shows
        // that this entry was not copied from it.
        QVERIFY(!built.value(u"Desktop Entry"_s).contains(u"Keywords"_s));
    }
};

// The programs run as separate processes and QImageReader works without a GUI application, so this
// test needs no display itself.
QTEST_GUILESS_MAIN(InstallTest)
#include "InstallTest.moc"
