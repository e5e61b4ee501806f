#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <functional>

/// The entitlements signed into an executable: an XML property list in a blob that starts with the
/// magic FA DE 71 71 and a big-endian 32-bit length counting the whole blob, header included.
namespace Entitlements {

/// The entitlement that lists the application groups a program may use.
inline constexpr char applicationGroupsKey[] = "com.apple.security.application-groups";

/// The application groups signed into the running executable; empty when it carries none or its
/// file cannot be read. The file is read (memory-mapped) once per process.
[[nodiscard]] QStringList signedApplicationGroups();

/// The application groups of the first entitlements blob in the bytes that holds a dictionary whose
/// application-groups entry is a list of strings; empty when there is none. A marker with fewer
/// than 8 bytes after its start ends the search; a blob whose length is 8 or less, runs past the end
/// or does not hold such a dictionary is passed over.
[[nodiscard]] QStringList applicationGroupsIn(QByteArrayView bytes);

/// Hands the property list of each blob in the bytes to `accept`, in order, until it returns true.
/// A marker with fewer than 8 bytes after its start ends the search; a blob whose length is 8 or
/// less or runs past the end is passed over.
void forEachBlob(QByteArrayView bytes, const std::function<bool(QByteArrayView plist)> &accept);
/// Hands the running executable's own file to `read` (memory-mapped where possible); nothing is
/// called when the file cannot be read.
void readOwnExecutable(const std::function<void(QByteArrayView bytes)> &read);
/// The blob's four magic bytes. Built at run time so that no program holds them in its code.
[[nodiscard]] QByteArray magic();

/// A blob holding the given property list: magic, length, then the bytes.
[[nodiscard]] QByteArray blob(QByteArrayView plist);

} // namespace Entitlements
