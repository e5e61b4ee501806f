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
/// The program named in the entry is "inkvale", or the INKVALE_APP_EXEC environment variable's value.
namespace QuickActions {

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
