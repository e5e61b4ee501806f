/*
 * Asks Qt for the per-user base folders and creates neither.
 */
#include "Directories.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace Directories {

QString documents()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/inkvale"_s;
}

QString caches()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // With an empty base, a caller's appended subfolder would land at the filesystem root.
    return base.isEmpty() ? QDir::tempPath() : base;
}

} // namespace Directories
