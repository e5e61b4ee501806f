#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

class VOSClient;

/// How much of a chapter can be read without the network: pages whose record and image are on disk
/// and readable, as the site client would serve them.
struct OfflineStatus
{
    qint64 total = 0;
    qint64 stored = 0;
    /// Pages not readable offline, in page order: nothing on disk, or damaged files.
    QList<qint64> missing;
    /// Of the missing pages, those that had a file on disk that could not be read.
    QList<qint64> damaged;

    [[nodiscard]] bool complete() const { return total > 0 && stored == total; }
    [[nodiscard]] bool partial() const { return stored > 0 && stored < total; }
    friend bool operator==(const OfflineStatus &, const OfflineStatus &) = default;
};

/// Checks of the files the site client keeps for each page. Everything here reads the disk and may
/// decode images, so it runs on worker threads; it only asks the client where files live, which
/// never changes after the client is made.
namespace OfflineFiles {

enum class Depth
{
    /// The image's header reads and its end marker is there: catches the usual damage, a file cut
    /// short by a full disk or a killed write, without decoding.
    quick,
    /// As quick, then a whole decode.
    full,
};

/// Whether the file holds a whole PNG or JPEG: one that stops before its end marker (PNG IEND, JPEG
/// EOI) counts as damaged even where the decoder would still draw the part it got.
[[nodiscard]] bool imageIsWhole(const QString &path, Depth depth);
/// Whether the file holds a page record that decodes.
[[nodiscard]] bool recordIsWhole(const QString &path);

/// Every page of one chapter checked in the order the client serves files (PNG before JPEG). With
/// `removeDamaged`, files that fail are deleted, so that the next fetch goes to the network instead
/// of serving them again. `stop` ends the walk early (the pages not reached count as missing);
/// `pageDone` is called after each page, on the worker.
[[nodiscard]] OfflineStatus checkChapter(const VOSClient &client, const QString &chapter, qint64 pages,
                                         bool retina, Depth depth, bool removeDamaged,
                                         const std::atomic_bool &stop,
                                         const std::function<void()> &pageDone = {});

/// Whether anything of the chapter is in the cache at all: one look at its folders, no page read.
[[nodiscard]] bool hasAnyFile(const VOSClient &client, const QString &chapter);

} // namespace OfflineFiles
