#include "WidgetCenter.h"

#include "AppGroup.h"
#include "AtomicFile.h"
#include "model/Config.h"

#include <QCoreApplication>
#include <QDateTime>

using namespace Qt::StringLiterals;

namespace WidgetCenter {

QString defaultAppGroupId()
{
    return u"group."_s + Config::bundleId();
}

std::optional<QString> stampFile(const QString &groupId)
{
    const std::optional<QString> container = AppGroup::containerDirectory(groupId);
    if (!container)
        return std::nullopt;
    return *container + u"/widget-reload.stamp"_s;
}

bool reloadAllTimelines()
{
    const std::optional<QString> path = stampFile();
    if (!path)
        return false;
    // Time, process and a per-process count: two requests never write the same text, even within one
    // millisecond or from two processes, so the watcher never mistakes a new request for an old one.
    static quint64 count = 0;
    const QString stamp = u"%1 %2 %3\n"_s.arg(QDateTime::currentMSecsSinceEpoch())
                              .arg(QCoreApplication::applicationPid())
                              .arg(++count);
    // The atomic write replaces the file by a rename, which the watcher sees as a change of the
    // directory, and the widget never reads half a stamp.
    return AtomicFile::write(*path, stamp.toUtf8());
}

} // namespace WidgetCenter
