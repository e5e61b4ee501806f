#pragma once

#include "TrackerState.h"
#include "model/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

class ReaderTracker;

/// The whole reading state as one file a reader can keep and bring back: every tracker field, the
/// collections (bookmarks included) and the settings that shape reading. A versioned JSON document:
///
///   {"format":"inkvale-reading-backup","version":1,"createdAt":"…Z","checksum":"sha256:…",
///    "settings":{"dayStartHour":4},"state":{…}}
///
/// The checksum covers the state as this program writes it, so a body that still parses but was
/// damaged (a flipped digit, a lost id) is refused instead of restored.
namespace ReadingBackup {

inline constexpr int version = 1;

struct Contents
{
    TrackerState state;
    /// 0 to 6; the hour a reading day starts at.
    int dayStartHour = 0;
    QDateTime createdAt;

    friend bool operator==(const Contents &, const Contents &) = default;
};

[[nodiscard]] QByteArray encode(const Contents &contents);

/// Why a file was refused, in words for the reader (the file's name is added by the caller).
struct Refusal
{
    enum class Kind
    {
        damaged,
        otherKind,
        newerVersion
    };
    Kind kind;
    QString message;
};

[[nodiscard]] Result<Contents, Refusal> decode(const QByteArray &bytes);

/// Reads and checks a backup file whole. The error is a sentence for the reader that names the file
/// and says that nothing was changed.
[[nodiscard]] Result<Contents, QString> load(const QString &path);
/// Writes a backup file whole or not at all; the error is "<path>: <reason>".
[[nodiscard]] std::optional<QString> save(const QString &path, const Contents &contents);

/// What the tracker holds now, as a backup made at `now`.
[[nodiscard]] Contents current(const ReaderTracker &tracker, const QDateTime &now);
/// Hands a checked backup to the tracker: `replace` makes its state exactly the backup's (a local
/// change); otherwise it is merged in as another device's state is.
void apply(ReaderTracker &tracker, const Contents &contents, bool replace);

/// Keeps `current` before a restore changes it: beside the backup being restored,
/// "<file>.before-restore-<UTC time of current>.json", never over an existing file. `keptAt` gets
/// the path; the error is save()'s.
[[nodiscard]] std::optional<QString> keepBeside(const QString &backupPath, const Contents &current,
                                                QString &keptAt);

} // namespace ReadingBackup
