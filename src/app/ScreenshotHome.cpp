/*
 * Builds a temporary home with data, config, cache and state folders and points the matching XDG
 * variables at them. When asked, it first copies the program's own data and config folders in
 * through copyTree. The variables hold for the whole process, while the folders last only as long
 * as the returned object, so the caller must keep it until the work is done.
 */
#include "ScreenshotHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace ScreenshotHome {

// A source that is not a folder counts as success, so a profile without saved data is no failure.
bool copyTree(const QString &from, const QString &to)
{
    if (!QFileInfo(from).isDir())
        return true;
    bool ok = QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(file));
        // The new step stands left of "&& ok" so that it still runs after an earlier failure; one
        // bad file does not stop the rest.
        ok = QDir().mkpath(QFileInfo(target).absolutePath()) && ok;
        ok = QFile::copy(file, target) && ok;
    }
    return ok;
}

std::unique_ptr<QTemporaryDir> enter(bool fromProfile)
{
    auto home = std::make_unique<QTemporaryDir>(QDir::tempPath() + u"/inkvale-screenshots-XXXXXX"_s);
    // The environment is still untouched here, so the caller has to check isValid() before relying
    // on the new home.
    if (!home->isValid())
        return home;
    struct Place
    {
        const char *variable;
        QStandardPaths::StandardLocation location;
        const char *folder;
    };
    const Place places[] = {
        {"XDG_DATA_HOME", QStandardPaths::GenericDataLocation, "data"},
        {"XDG_CONFIG_HOME", QStandardPaths::GenericConfigLocation, "config"},
        {"XDG_CACHE_HOME", QStandardPaths::GenericCacheLocation, "cache"},
    };
    for (const Place &place : places) {
        const QString target = home->filePath(QString::fromLatin1(place.folder));
        QDir().mkpath(target);
        // Only the program's own folder of the user's profile: nothing else of theirs is read.
        if (fromProfile && place.location != QStandardPaths::GenericCacheLocation) {
            // The location has to be looked up before the variable is set below; afterwards it
            // would resolve to the new, empty folder.
            const QString mine = QStandardPaths::writableLocation(place.location) + u"/inkvale"_s;
            copyTree(mine, target + u"/inkvale"_s);
        }
        qputenv(place.variable, target.toLocal8Bit());
    }
    const QString state = home->filePath(u"state"_s);
    QDir().mkpath(state);
    qputenv("XDG_STATE_HOME", state.toLocal8Bit());
    return home;
}

} // namespace ScreenshotHome
