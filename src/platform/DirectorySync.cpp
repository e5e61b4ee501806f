/*
 * Runs fsync on a descriptor opened on the directory itself.
 */
#include "DirectorySync.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace DirectorySync {

bool sync(const QString &directory)
{
    // O_DIRECTORY makes the open fail on anything but a directory.
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace DirectorySync
