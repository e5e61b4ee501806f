#include "AppGroup.h"

#include "SafePath.h"

#include <QDir>
#include <QStandardPaths>

namespace AppGroup {

std::optional<QString> containerDirectory(const QString &groupId)
{
    // Group ids reach us from the executable's own signature, which a rebuilt or patched binary
    // controls: they must never name a path outside the data directory.
    if (!SafePath::isSafeComponent(groupId))
        return std::nullopt;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return std::nullopt;
    const std::optional<QString> path = SafePath::under(base, {groupId});
    if (!path || !QDir().mkpath(*path))
        return std::nullopt;
    return path;
}

} // namespace AppGroup
