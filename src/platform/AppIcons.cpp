#include "AppIcons.h"

#include "AtomicFile.h"
#include "QuickActions.h"
#include "SafePath.h"
#include "UserDefaults.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// What an alternate icon is called in the icon folder, and its picture among the resources.
struct Alternate
{
    QLatin1StringView name;
    QLatin1StringView installedName;
    QLatin1StringView resource;
};

constexpr Alternate alternates[] = {
    {"AppIcon-Skill"_L1, "inkvale-skill"_L1, ":/icons/AppIcon-Skill.svg"_L1},
    {"AppIcon-Ribbon"_L1, "inkvale-ribbon"_L1, ":/icons/AppIcon-Ribbon.svg"_L1},
};

// The default icon's picture is the application's own resource; the picker's preview of it is the
// same drawing, and stands in where the application's resource is not linked in (the command line).
constexpr QLatin1StringView defaultResource(":/icons/inkvale.svg");
constexpr QLatin1StringView defaultPreview(":/icons/AppIconPreview-Default.svg");

const Alternate *alternateNamed(QStringView name)
{
    for (const Alternate &alternate : alternates) {
        if (alternate.name == name)
            return &alternate;
    }
    return nullptr;
}

// A store of its own each time: the desktop entry is rewritten on the save queue's thread as well as
// on the main one, and another process may have made the choice since.
std::optional<QString> storedName()
{
    const std::optional<QString> stored =
        UserDefaults(UserDefaults::standardPath()).string(QString(AppIcons::choiceKey));
    if (stored && alternateNamed(*stored))
        return stored;
    return std::nullopt;
}

bool writeIfChanged(const QString &path, const QByteArray &bytes)
{
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == bytes)
        return true;
    return AtomicFile::write(path, bytes);
}

bool install(const Alternate &alternate)
{
    const QString path = AppIcons::installedPath(QString(alternate.installedName));
    QFile bundled(QString(alternate.resource));
    if (path.isEmpty() || !bundled.open(QIODevice::ReadOnly))
        return false;
    return writeIfChanged(path, bundled.readAll());
}

void store(const std::optional<QString> &name)
{
    UserDefaults defaults(UserDefaults::standardPath());
    if (name)
        defaults.setString(QString(AppIcons::choiceKey), *name);
    else
        defaults.remove(QString(AppIcons::choiceKey));
    defaults.synchronize();
}

QIcon iconFor(const std::optional<QString> &name)
{
    if (const Alternate *alternate = name ? alternateNamed(*name) : nullptr)
        return QIcon(QString(alternate->resource));
    return QIcon(QFile::exists(defaultResource) ? QString(defaultResource) : QString(defaultPreview));
}

} // namespace

namespace AppIcons {

const QList<Icon> &all()
{
    static const QList<Icon> icons{
        {std::nullopt, u"Classic"_s, QString(defaultPreview)},
        {u"AppIcon-Skill"_s, u"Skill (Ch. 110)"_s, u":/icons/AppIconPreview-Skill.svg"_s},
        {u"AppIcon-Ribbon"_s, u"Ribbon"_s, u":/icons/AppIconPreview-Ribbon.svg"_s},
    };
    return icons;
}

bool supportsAlternateIcons()
{
    const QString entry = QuickActions::desktopEntryPath();
    if (entry.isEmpty())
        return false;
    // The folder is made on the first write; until then its nearest existing parent decides.
    QFileInfo folder(QFileInfo(entry).absolutePath());
    while (!folder.exists()) {
        const QString parent = folder.absolutePath();
        if (parent == folder.absoluteFilePath())
            return false;
        folder = QFileInfo(parent);
    }
    return folder.isDir() && folder.isWritable();
}

std::optional<QString> alternateIconName()
{
    return storedName();
}

bool setAlternateIconName(const std::optional<QString> &name)
{
    if (!supportsAlternateIcons())
        return false;
    const Alternate *alternate = name ? alternateNamed(*name) : nullptr;
    if (name && !alternate)
        return false;
    if (alternate && !install(*alternate))
        return false;

    const QMutexLocker lock(&desktopEntryLock());
    const std::optional<QString> previous = storedName();
    store(name);
    // The entry is written whole; its actions are read back first so the quick action stays.
    if (!QuickActions::setShortcutItems(QuickActions::shortcutItems())) {
        store(previous);
        return false;
    }
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::setWindowIcon(iconFor(name));
    return true;
}

QString desktopIconName()
{
    const std::optional<QString> name = storedName();
    const Alternate *alternate = name ? alternateNamed(*name) : nullptr;
    if (!alternate || !QFile::exists(installedPath(QString(alternate->installedName))))
        return QString(defaultIconName);
    return QString(alternate->installedName);
}

QIcon windowIcon()
{
    return iconFor(storedName());
}

QRecursiveMutex &desktopEntryLock()
{
    static QRecursiveMutex mutex;
    return mutex;
}

QString installedPath(const QString &iconName)
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const std::optional<QString> path =
        SafePath::under(data, {u"icons"_s, u"hicolor"_s, u"scalable"_s, u"apps"_s, iconName + u".svg"_s});
    return data.isEmpty() || !path ? QString() : *path;
}

} // namespace AppIcons
