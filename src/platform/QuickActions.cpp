#include "QuickActions.h"

#include "AppIcons.h"
#include "AtomicFile.h"
#include "SafePath.h"
#include "model/Config.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

// The entry follows the freedesktop Desktop Entry format. Texts that reach an Exec line come from
// outside (a chapter id from a link or a cookie), so every argument is quoted by the format's rules
// and every value escaped by its string rules: whatever a chapter holds, it comes back to the app as
// one argument and can never add a line, a key, an argument or a shell word.

namespace {

constexpr QLatin1StringView entryGroup("Desktop Entry");
constexpr QLatin1StringView actionGroupPrefix("Desktop Action ");
constexpr QLatin1StringView subtitleKey("X-Inkvale-Subtitle");
constexpr QLatin1StringView iconKey("X-Inkvale-Icon");
constexpr QLatin1StringView shortcutOption("--shortcut");
constexpr QLatin1StringView chapterOption("--chapter");
constexpr QLatin1StringView pageOption("--page");

QString &registeredAppExecutable()
{
    static QString path;
    return path;
}

bool isLineBreakOrControl(QChar c)
{
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

QString withoutControls(const QString &text)
{
    QString clean = text;
    clean.removeIf(isLineBreakOrControl);
    return clean;
}

// Characters that an Exec argument may hold only inside double quotes.
bool isReserved(QChar c)
{
    return QStringView(u" \t\n\"'\\><~|&;$*?#()`").contains(c);
}

// Inside double quotes, these four are preceded by a backslash.
bool isEscapedInQuotes(QChar c)
{
    return c == u'"' || c == u'`' || c == u'$' || c == u'\\';
}

QString quoteArgument(const QString &argument)
{
    QString quoted;
    const bool needsQuotes = argument.isEmpty() || std::any_of(argument.begin(), argument.end(), isReserved);
    if (needsQuotes)
        quoted += u'"';
    for (const QChar c : argument) {
        if (needsQuotes && isEscapedInQuotes(c))
            quoted += u'\\';
        // A lone % would start a field code that the launcher replaces.
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    if (needsQuotes)
        quoted += u'"';
    return quoted;
}

QString execLine(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted.append(quoteArgument(withoutControls(argument)));
    return quoted.join(u' ');
}

// The string escapes of a value, applied on top of the Exec quoting. Leading and trailing spaces are
// escaped because readers trim them.
QString escapeValue(const QString &value)
{
    const QString clean = withoutControls(value);
    qsizetype first = 0;
    while (first < clean.size() && clean.at(first) == u' ')
        ++first;
    qsizetype end = clean.size();
    while (end > first && clean.at(end - 1) == u' ')
        --end;
    QString escaped;
    for (qsizetype i = 0; i < clean.size(); ++i) {
        const QChar c = clean.at(i);
        if (c == u'\\')
            escaped += u"\\\\"_s;
        else if (c == u' ' && (i < first || i >= end))
            escaped += u"\\s"_s;
        else
            escaped += c;
    }
    return escaped;
}

QString unescapeValue(QStringView value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != u'\\' || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar next = value.at(++i);
        if (next == u's')
            text += u' ';
        else if (next == u'n')
            text += u'\n';
        else if (next == u't')
            text += u'\t';
        else if (next == u'r')
            text += u'\r';
        else if (next == u'\\')
            text += u'\\';
        else // not a string escape: the Exec quoting may own it
            text += QString(c) + next;
    }
    return text;
}

// Splits an unescaped Exec value into its arguments by the format's quoting rules. %U standing alone
// becomes every link, %u the first; other field codes (%f, %i, …) expand to nothing. Nothing when the
// line breaks the rules (an unquoted reserved character, an open quote, a code inside quotes).
std::optional<QStringList> splitExec(QStringView exec, const QStringList &links = {})
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        const QChar next = i + 1 < exec.size() ? exec.at(i + 1) : QChar();
        if (c == u'%') {
            const QChar after = i + 2 < exec.size() ? exec.at(i + 2) : QChar(u' ');
            if (next == u'%') {
                current += u'%';
                inArgument = true;
            } else if (quoted) {
                return std::nullopt;
            } else if ((next == u'U' || next == u'u') && !inArgument && after == u' ') {
                arguments.append(next == u'U' ? links : links.mid(0, 1));
            }
            ++i;
        } else if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\') {
                if (!isEscapedInQuotes(next))
                    return std::nullopt;
                current += next;
                ++i;
            } else {
                current += c;
            }
        } else if (c == u' ') {
            if (inArgument)
                arguments.append(std::exchange(current, QString()));
            inArgument = false;
        } else if (c == u'"') {
            quoted = true;
            inArgument = true;
        } else if (isReserved(c)) {
            return std::nullopt;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inArgument)
        arguments.append(current);
    return arguments;
}

using Group = QMap<QString, QString>;

// Groups by name, each with its keys and raw (still escaped) values.
QMap<QString, Group> parseDesktopFile(const QString &text)
{
    QMap<QString, Group> groups;
    QString group;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.trimmed().isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            group = line.sliced(1, line.size() - 2).toString();
            groups[group];
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (group.isEmpty() || equals < 0)
            continue;
        QStringView value = line.sliced(equals + 1);
        while (!value.isEmpty() && (value.front() == u' ' || value.front() == u'\t'))
            value = value.sliced(1);
        groups[group].insert(line.first(equals).trimmed().toString(), value.toString());
    }
    return groups;
}

// The program the entry at `entryText` names in its main Exec line.
QString programOf(const QString &entryText)
{
    const QMap<QString, Group> groups = parseDesktopFile(entryText);
    const std::optional<QStringList> exec =
        splitExec(unescapeValue(groups.value(entryGroup).value(u"Exec"_s)));
    return exec && !exec->isEmpty() ? exec->first() : QString();
}

QString program(const QByteArray &currentEntry)
{
    const QString configured = qEnvironmentVariable("INKVALE_APP_EXEC");
    if (!configured.isEmpty())
        return configured;
    if (!registeredAppExecutable().isEmpty())
        return registeredAppExecutable();
    if (const QString named = programOf(QString::fromUtf8(currentEntry)); !named.isEmpty())
        return named;
    if (QCoreApplication::instance()) {
        const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(u"inkvale"_s);
        if (QFileInfo(beside).isFile() && QFileInfo(beside).isExecutable())
            return beside;
    }
    return u"inkvale"_s;
}

// Where an installation keeps its data, relative to where it keeps its programs (GNUInstallDirs' bin
// and share unless the build was configured otherwise).
#ifndef INKVALE_INSTALL_BIN_TO_DATA
#define INKVALE_INSTALL_BIN_TO_DATA "../share"
#endif

// The desktop entry installed with `program`: <prefix>/share/applications/<id>.desktop for a program in
// <prefix>/bin. Empty when the program does not run from an installation (a build folder, a copy), so
// that only a program whose installation shipped an entry gets that entry's copy.
QString installedEntryFor(const QString &program)
{
    const QFileInfo app(program);
    if (!app.isAbsolute() || !app.isFile())
        return {};
    const QString entry =
        QDir::cleanPath(app.absolutePath() + u'/' + QLatin1StringView(INKVALE_INSTALL_BIN_TO_DATA) +
                        u"/applications/"_s + Config::bundleId() + u".desktop"_s);
    return QFileInfo(entry).isFile() ? entry : QString();
}

// What follows the program in an unescaped Exec value, its field codes included: " %u" of "inkvale %u".
QString afterProgram(const QString &exec)
{
    qsizetype end = 0;
    bool quoted = false;
    for (; end < exec.size(); ++end) {
        const QChar c = exec.at(end);
        if (quoted && c == u'\\')
            ++end;
        else if (c == u'"')
            quoted = !quoted;
        else if (!quoted && c == u' ')
            break;
    }
    return exec.mid(end);
}

// The lines of the [Desktop Entry] group, as written, without comments and blank lines.
QStringList entryGroupLines(const QString &text)
{
    QStringList lines;
    bool inEntry = false;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            inEntry = line.sliced(1, line.size() - 2) == entryGroup;
            continue;
        }
        if (inEntry && !line.trimmed().isEmpty() && !line.startsWith(u'#'))
            lines.append(line);
    }
    return lines;
}

QString keyOf(const QString &line)
{
    return line.section(u'=', 0, 0).trimmed();
}

QList<ShortcutItem> itemsOf(const QString &entryText)
{
    const QMap<QString, Group> groups = parseDesktopFile(entryText);
    QList<ShortcutItem> items;
    const QString actions = unescapeValue(groups.value(entryGroup).value(u"Actions"_s));
    for (const QString &action : actions.split(u';', Qt::SkipEmptyParts)) {
        const auto group = groups.constFind(actionGroupPrefix + action);
        if (group == groups.cend())
            continue;
        const std::optional<QStringList> arguments = splitExec(unescapeValue(group->value(u"Exec"_s)));
        if (!arguments || arguments->isEmpty())
            continue;
        std::optional<ShortcutItem> item = QuickActions::fromArguments(arguments->sliced(1));
        if (!item)
            continue;
        item->localizedTitle = unescapeValue(group->value(u"Name"_s));
        item->localizedSubtitle = unescapeValue(group->value(subtitleKey));
        item->iconName = unescapeValue(group->value(iconKey));
        items.append(*item);
    }
    return items;
}

// Ends the [Desktop Entry] group begun in `text` with the actions of `items`, adds their groups, and
// writes the whole entry to `path`.
bool writeEntry(const QString &path, bool existed, const QByteArray &before, QString text,
                const QList<ShortcutItem> &items, const QString &app)
{
    const auto entry = [&text](QLatin1StringView key, const QString &value) {
        text += key + u'=' + escapeValue(value) + u'\n';
    };
    QStringList actions;
    for (qsizetype i = 0; i < items.size(); ++i)
        actions.append(u"shortcut-%1"_s.arg(i + 1));
    if (!actions.isEmpty())
        entry("Actions"_L1, actions.join(u';') + u';');

    for (qsizetype i = 0; i < items.size(); ++i) {
        const ShortcutItem &item = items.at(i);
        QStringList arguments{app, shortcutOption, item.type};
        if (const auto chapter = item.userInfo.constFind(u"chapter"_s); chapter != item.userInfo.cend())
            arguments << chapterOption << *chapter;
        if (const auto page = item.userInfo.constFind(u"page"_s); page != item.userInfo.cend())
            arguments << pageOption << *page;
        text += u"\n[" + actionGroupPrefix + actions.at(i) + u"]\n";
        entry("Name"_L1, item.localizedTitle);
        entry("Exec"_L1, execLine(arguments));
        entry(subtitleKey, item.localizedSubtitle);
        entry(iconKey, item.iconName);
    }

    const QByteArray bytes = text.toUtf8();
    // Every page turn republishes the action; an unchanged entry is left alone so that launchers
    // watching the folder do not rescan it for nothing.
    if (existed && before == bytes)
        return true;
    return AtomicFile::write(path, bytes);
}

} // namespace

namespace QuickActions {

void setAppExecutable(const QString &absolutePath)
{
    const QMutexLocker lock(&AppIcons::desktopEntryLock());
    registeredAppExecutable() = absolutePath;
}

std::optional<QStringList> launchCommand(const QStringList &links)
{
    QFile file(desktopEntryPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QMap<QString, Group> groups = parseDesktopFile(QString::fromUtf8(file.readAll()));
    const auto entry = groups.constFind(entryGroup);
    if (entry == groups.cend() || !entry->contains(u"Exec"_s))
        return std::nullopt;
    std::optional<QStringList> command = splitExec(unescapeValue(entry->value(u"Exec"_s)), links);
    if (!command || command->isEmpty())
        return std::nullopt;
    return command;
}

QString desktopEntryPath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const std::optional<QString> path =
        SafePath::under(data, {u"applications"_s, Config::bundleId() + u".desktop"_s});
    return data.isEmpty() || !path ? QString() : *path;
}

bool setShortcutItems(const QList<ShortcutItem> &items)
{
    const QString path = desktopEntryPath();
    if (path.isEmpty())
        return false;

    // The icon choice read below must still be the stored one when the entry lands.
    const QMutexLocker lock(&AppIcons::desktopEntryLock());
    QFile current(path);
    const QByteArray before = current.open(QIODevice::ReadOnly) ? current.readAll() : QByteArray();
    current.close();
    const QString app = program(before);
    QString text;
    const auto entry = [&text](QLatin1StringView key, const QString &value) {
        text += key + u'=' + escapeValue(value) + u'\n';
    };
    text += u'[' + entryGroup + u"]\n";

    const QString installed = installedEntryFor(app);
    QFile installedFile(installed);
    if (!installed.isEmpty() && installedFile.open(QIODevice::ReadOnly)) {
        // An installed app's entry is the installation's, copied with this user's program path, icon
        // and actions: the launcher shows the same app whichever of the two it reads, and a package
        // update's new keys reach the copy at the next write.
        const QString installedText = QString::fromUtf8(installedFile.readAll());
        const QList<ShortcutItem> shown = items.isEmpty() ? itemsOf(installedText) : items;
        bool iconWritten = false;
        for (const QString &line : entryGroupLines(installedText)) {
            const QString key = keyOf(line);
            if (key == "Exec"_L1) {
                const QString exec =
                    unescapeValue(QStringView(line).sliced(line.indexOf(u'=') + 1).trimmed());
                entry("Exec"_L1, execLine({app}) + afterProgram(exec));
            } else if (key == "Icon"_L1) {
                entry("Icon"_L1, AppIcons::desktopIconName());
                iconWritten = true;
            } else if (key != "Actions"_L1) {
                text += line + u'\n';
            }
        }
        if (!iconWritten)
            entry("Icon"_L1, AppIcons::desktopIconName());
        return writeEntry(path, current.exists(), before, text, shown, app);
    }

    entry("Type"_L1, u"Application"_s);
    entry("Version"_L1, u"1.5"_s);
    entry("Name"_L1, u"inkvale"_s);
    entry("GenericName"_L1, u"Comic Reader"_s);
    entry("Comment"_L1, u"Read Velvet Orchid Saga page by page"_s);
    entry("Exec"_L1, execLine({app}) + u" %U"_s);
    // The icon the user picked in the settings, so a new action never brings the default back.
    entry("Icon"_L1, AppIcons::desktopIconName());
    entry("Terminal"_L1, u"false"_s);
    entry("Categories"_L1, u"Graphics;Viewer;"_s);
    entry("MimeType"_L1, u"x-scheme-handler/inkvale;"_s);
    return writeEntry(path, current.exists(), before, text, items, app);
}

QList<ShortcutItem> shortcutItems()
{
    QFile file(desktopEntryPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return itemsOf(QString::fromUtf8(file.readAll()));
}

std::optional<ShortcutItem> fromArguments(const QStringList &arguments)
{
    std::optional<QString> type;
    ShortcutItem item;
    // Each option takes the next argument as its value, whatever it looks like: a chapter may well
    // start with a dash.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        const QString &option = arguments.at(i);
        if (option == shortcutOption)
            type = arguments.at(++i);
        else if (option == chapterOption)
            item.userInfo.insert(u"chapter"_s, arguments.at(++i));
        else if (option == pageOption)
            item.userInfo.insert(u"page"_s, arguments.at(++i));
    }
    if (!type)
        return std::nullopt;
    item.type = *type;
    return item;
}

} // namespace QuickActions
