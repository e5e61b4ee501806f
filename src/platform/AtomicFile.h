#pragma once

#include <QByteArray>
#include <QString>

namespace AtomicFile {

/// Writes the whole file or nothing: a reader sees the old content or the new, never half of it.
/// Creates the parent directories. Returns false when any step failed; `error`, when given, then
/// gets "<path>: <reason>" (the reason as the system gave it).
bool write(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace AtomicFile
