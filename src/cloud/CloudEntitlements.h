#pragma once

#include <QByteArrayView>
#include <QString>
#include <QVariantMap>

/// What the build's signature allows the sync manager to use.
namespace CloudEntitlements {

inline constexpr char containerIdentifiersKey[] = "com.apple.developer.icloud-container-identifiers";
inline constexpr char servicesKey[] = "com.apple.developer.icloud-services";
inline constexpr char kvStoreIdentifierKey[] = "com.apple.developer.ubiquity-kvstore-identifier";

/// The first entitlements blob in the bytes whose property list is a dictionary, as a map (text,
/// numbers, booleans, lists and dictionaries); empty when there is none. A marker with fewer than 8
/// bytes after its start ends the search; a blob whose length is 8 or less or runs past the end is
/// passed over.
[[nodiscard]] QVariantMap entitlementsIn(QByteArrayView bytes);

/// The entitlements of the running executable's own file; empty when it carries none or cannot be read.
[[nodiscard]] QVariantMap readSignedEntitlements();

struct Transports
{
    bool cloudKit = false;
    bool keyValueStore = false;
};

/// The record store needs the container in the container list and "CloudKit" among the services (a
/// missing key or one that is not a list of text counts as empty); the key-value store needs its
/// identifier as text, whatever the text.
[[nodiscard]] Transports decide(const QVariantMap &entitlements, const QString &containerIdentifier);

} // namespace CloudEntitlements
