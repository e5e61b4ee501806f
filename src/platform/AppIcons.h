#pragma once

#include <QIcon>
#include <QList>
#include <QRecursiveMutex>
#include <QString>

#include <optional>

/// The app's icon on the desktop: the default one or an alternate the user picked in the settings.
/// An icon shows in two places, the window icon and the `Icon=` of the app's desktop entry (the
/// launcher's); the choice is kept under `choiceKey` in the app's standard settings store, so every
/// rewrite of the desktop entry, from whichever process, names the chosen icon.
///
/// A chosen alternate is installed as `<name>.svg` in $XDG_DATA_HOME/icons/hicolor/scalable/apps, the
/// folder where the default "inkvale" icon is installed, before the entry points at it.
namespace AppIcons {

/// One choice of the picker. `name` is what the platform is asked for: none for the default icon.
struct Icon
{
    std::optional<QString> name;
    QString label;
    /// The picture the picker shows, as a resource path.
    QString preview;
};

/// The settings key holding the alternate icon's name; absent for the default icon.
inline constexpr QLatin1StringView choiceKey{"AppIconName"};
/// The desktop entry's icon name for the default icon.
inline constexpr QLatin1StringView defaultIconName{"inkvale"};

/// The picker's choices, the default first.
[[nodiscard]] const QList<Icon> &all();

/// True when the app can rewrite its desktop entry: there is a data folder, and the entry's folder
/// is writable or can be made.
[[nodiscard]] bool supportsAlternateIcons();

/// The stored alternate icon's name; none for the default, and for a stored name that is not one of
/// the choices.
[[nodiscard]] std::optional<QString> alternateIconName();

/// Switches to `name` (none restores the default): installs the icon, stores the choice, rewrites the
/// desktop entry keeping its actions, and sets the window icon when there is a GUI. False, with
/// nothing changed, when alternate icons are not supported, the name is not a choice, or a file could
/// not be written.
bool setAlternateIconName(const std::optional<QString> &name);

/// The `Icon=` value of the desktop entry for the stored choice. The default when the chosen icon's
/// file has gone from the icon folder, so the launcher never shows a missing icon.
[[nodiscard]] QString desktopIconName();

/// The window icon for the stored choice.
[[nodiscard]] QIcon windowIcon();

/// Held while the desktop entry is written, and while a choice is stored and written out, so that a
/// quick action written on the save queue's thread never puts back the icon that was just replaced.
[[nodiscard]] QRecursiveMutex &desktopEntryLock();

/// Where an icon named `iconName` is installed for the launcher.
[[nodiscard]] QString installedPath(const QString &iconName);

} // namespace AppIcons
