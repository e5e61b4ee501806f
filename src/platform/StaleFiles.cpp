#include "StaleFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace StaleFiles {

bool isLeftoverTemporary(const QString &fileName)
{
    // Only copies of the kinds of file this program writes: a user's own "notes.backup" stays.
    static const QRegularExpression pattern(
        u"^.+\\.(json|ini|plist|png|jpg|desktop|svg|pending|conf)\\.[A-Za-z0-9]{6}$"_s);
    return pattern.match(fileName).hasMatch();
}

int sweep(const QStringList &folders, std::chrono::seconds age, const QDateTime &now)
{
    int removed = 0;
    const QDateTime oldest = now.addSecs(-age.count());
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo &file : files) {
            if (file.lastModified().toUTC() > oldest)
                continue;
            if (file.fileName().endsWith(u".lock"_s)) {
                // Taking the lock removes it when its owner is gone; a live owner keeps it.
                QLockFile lock(file.filePath());
                if (lock.tryLock(0)) {
                    lock.unlock();
                    ++removed;
                }
            } else if (isLeftoverTemporary(file.fileName()) && QFile::remove(file.filePath())) {
                ++removed;
            }
        }
    }
    return removed;
}

} // namespace StaleFiles
