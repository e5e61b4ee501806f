#include "OfflineFiles.h"

#include "model/PageKey.h"
#include "model/PageMetadata.h"
#include "site/VOSClient.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

using namespace Qt::StringLiterals;

namespace {

constexpr char pngSignature[] = "\x89PNG\r\n\x1a\n";
// The IEND chunk: no data, its type, and the CRC of the type.
constexpr char pngTrailer[] = "IEND\xae\x42\x60\x82";

// A PNG ends with its IEND chunk; a JPEG with the EOI marker, which cannot occur inside the coded
// data (a 0xFF there is always stuffed with 0x00). Some writers pad a JPEG after EOI, so trailing
// zero bytes and line ends are let through.
bool endsWhole(const QByteArray &head, const QByteArray &tail)
{
    if (head.startsWith(QByteArrayView(pngSignature, 8)))
        return tail.endsWith(QByteArrayView(pngTrailer, 8));
    if (head.startsWith("\xff\xd8")) {
        qsizetype end = tail.size();
        while (end > 0 && (tail[end - 1] == '\0' || tail[end - 1] == '\n' || tail[end - 1] == '\r'))
            --end;
        return end >= 2 && static_cast<uchar>(tail[end - 2]) == 0xff &&
               static_cast<uchar>(tail[end - 1]) == 0xd9;
    }
    // Only the two kinds the image host serves are ever stored.
    return false;
}

enum class FileState
{
    absent,
    whole,
    damaged,
};

// An empty file is what a failed write leaves; the client reads it as absent and fetches again,
// but it is still debris to clear away.
FileState imageState(const std::optional<QString> &path, OfflineFiles::Depth depth)
{
    if (!path || !QFileInfo::exists(*path))
        return FileState::absent;
    return OfflineFiles::imageIsWhole(*path, depth) ? FileState::whole : FileState::damaged;
}

FileState recordState(const std::optional<QString> &path)
{
    if (!path || !QFileInfo::exists(*path))
        return FileState::absent;
    return OfflineFiles::recordIsWhole(*path) ? FileState::whole : FileState::damaged;
}

} // namespace

namespace OfflineFiles {

bool imageIsWhole(const QString &path, Depth depth)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 16)
        return false;
    if (depth == Depth::full) {
        QByteArray bytes = file.readAll();
        if (!endsWhole(bytes.first(16), bytes.last(16)))
            return false;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        return !reader.read().isNull();
    }
    const QByteArray head = file.peek(16);
    if (!file.seek(file.size() - 16))
        return false;
    const QByteArray tail = file.read(16);
    if (!endsWhole(head, tail) || !file.seek(0))
        return false;
    QImageReader reader(&file);
    return reader.canRead() && reader.size().isValid() && !reader.size().isEmpty();
}

bool recordIsWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    return !bytes.isEmpty() && PageMetadata::fromJsonBytes(bytes).ok();
}

OfflineStatus checkChapter(const VOSClient &client, const QString &chapter, qint64 pages, bool retina,
                           Depth depth, bool removeDamaged, const std::atomic_bool &stop,
                           const std::function<void()> &pageDone)
{
    OfflineStatus status;
    status.total = pages;
    for (qint64 page = 1; page <= pages; ++page) {
        if (stop.load()) {
            for (; page <= pages; ++page)
                status.missing.append(page);
            break;
        }
        const PageKey key = PageKey::raw(chapter, page);
        bool damaged = false;
        const auto record = client.pageFile(key);
        const FileState recordNow = recordState(record);
        if (recordNow == FileState::damaged) {
            damaged = true;
            if (removeDamaged)
                QFile::remove(*record);
        }
        // The client serves the first of the two that is not empty, so a damaged PNG hides a good JPEG
        // until it is gone.
        FileState image = FileState::absent;
        for (const QString &type : {u"png"_s, u"jpg"_s}) {
            const auto file = client.panelFile(key, retina, type);
            image = imageState(file, depth);
            if (image == FileState::damaged) {
                damaged = true;
                if (!removeDamaged)
                    break;
                QFile::remove(*file);
                continue;
            }
            if (image == FileState::whole)
                break;
        }
        if (recordNow == FileState::whole && image == FileState::whole) {
            ++status.stored;
        } else {
            status.missing.append(page);
            if (damaged)
                status.damaged.append(page);
        }
        if (pageDone)
            pageDone();
    }
    return status;
}

bool hasAnyFile(const VOSClient &client, const QString &chapter)
{
    const PageKey first = PageKey::raw(chapter, 1);
    for (const auto &file : {client.pageFile(first), client.panelFile(first, false, u"png"_s)}) {
        if (!file)
            return false;
        const QDir folder = QFileInfo(*file).dir();
        if (!folder.isEmpty(QDir::Files | QDir::NoDotAndDotDot))
            return true;
    }
    return false;
}

} // namespace OfflineFiles
