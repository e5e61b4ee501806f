#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

/// One home-screen quick action.
struct ShortcutItem
{
    QString type;
    QString localizedTitle;
    QString localizedSubtitle;
    QString iconName;
    /// Only "chapter" and "page" travel through the desktop entry; other keys are not kept.
    QMap<QString, QString> userInfo;

    friend bool operator==(const ShortcutItem &, const ShortcutItem &) = default;
};

/// The app's quick actions, kept as the actions of its desktop entry
/// ($XDG_DATA_HOME/applications/<bundle id>.desktop). A launcher shows each as an entry of the app's
/// menu; choosing one starts `inkvale --shortcut TYPE --chapter C --page P`, and the running app (or
/// the one that starts) reads the item back with fromArguments().
///
/// The program the entry names, first found of: the INKVALE_APP_EXEC environment variable; the
/// executable the app registered with setAppExecutable(); the program the entry names already (a
/// command-line run rewriting the entry keeps the app's path); an "inkvale" beside the running
/// executable; plain "inkvale".
///
/// When that program is an installed one (it lives in <prefix>/bin and the installation put
/// <prefix>/share/applications/<bundle id>.desktop beside it), the entry is a copy of the installed
/// entry under the same name, so it takes the installed one's place in the launcher: the installed
/// keys as they are, its Exec naming the program by absolute path with the installed field codes, the
/// chosen icon, and these actions (the installed entry's own when there are none). Otherwise the
/// entry is written from scratch.
namespace QuickActions {

/// The running app's own executable, by absolute path. The app names itself so that its entry works
/// from wherever it was started (a build folder, an unpacked archive): the launcher and the widget may
/// search another PATH than the shell that started the app, or none, and the one file that is surely
/// the app is the one running. The entry is written again at every start, so a moved app is found
/// again the next time it runs.
void setAppExecutable(const QString &absolutePath);

/// The command the entry starts for these links, as program and arguments: its Exec line split by
/// the format's quoting rules, with %U (every link) and %u (the first) put in. Nothing when there is
/// no entry or its Exec line breaks the rules.
[[nodiscard]] std::optional<QStringList> launchCommand(const QStringList &links);

/// Rewrites the desktop entry as a whole with exactly these actions. Line breaks and other control
/// characters in the items' texts are dropped. Returns false when the entry could not be written.
bool setShortcutItems(const QList<ShortcutItem> &items);

/// The actions of the current desktop entry, as they would reach the app; empty when there is none.
[[nodiscard]] QList<ShortcutItem> shortcutItems();

/// The item that a command line hands over: `--shortcut TYPE [--chapter C] [--page P]`, in any order
/// among other arguments. A missing chapter or page stays out of the user info; nothing when there
/// is no `--shortcut TYPE`.
[[nodiscard]] std::optional<ShortcutItem> fromArguments(const QStringList &arguments);

/// Where the desktop entry lives.
[[nodiscard]] QString desktopEntryPath();

} // namespace QuickActions
