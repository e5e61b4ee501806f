#pragma once

#include <QDateTime>
#include <QStringList>

#include <chrono>

/// What this program's writers leave behind when they are killed half-way: a lock file whose
/// owner is gone, or the temporary copy of a file being replaced (where the file system cannot make
/// unnamed ones). Both are removed at start-up once they are old enough that no writer still at
/// work can own them.
namespace StaleFiles {

/// The temporary copy's name: the file's own name, a dot and six letters or digits.
[[nodiscard]] bool isLeftoverTemporary(const QString &fileName);

/// Removes, in each folder (not below it), the leftovers older than `age`; a lock file only when
/// its owner no longer runs. Returns how many were removed.
int sweep(const QStringList &folders, std::chrono::seconds age = std::chrono::hours(1),
          const QDateTime &now = QDateTime::currentDateTimeUtc());

} // namespace StaleFiles
