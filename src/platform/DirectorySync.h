#pragma once

#include <QString>

namespace DirectorySync {

/// Flushes a directory's entries to disk, so a file renamed into it survives a power cut. False when
/// the directory could not be opened or flushed.
bool sync(const QString &directory);

} // namespace DirectorySync
