#include "AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace AtomicFile {

namespace {

bool failed(QString *error, const QString &path, const QString &reason)
{
    if (error)
        *error = u"%1: %2"_s.arg(QDir::toNativeSeparators(path), reason);
    return false;
}

} // namespace

bool write(const QString &path, const QByteArray &bytes, QString *error)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return failed(error, path,
                      u"the folder %1 could not be made"_s.arg(QDir::toNativeSeparators(folder)));
    // QSaveFile would write into a folder in the file's place's stead only to fail at the rename,
    // with a vaguer reason.
    if (QFileInfo(path).isDir())
        return failed(error, path, u"a folder is in the file's place"_s);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(error, path, file.errorString());
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failed(error, path, reason);
    }
    if (!file.commit())
        return failed(error, path, file.errorString());
    return true;
}

} // namespace AtomicFile
