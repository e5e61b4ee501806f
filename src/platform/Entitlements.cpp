#include "Entitlements.h"

#include <QFile>
#include <QtEndian>

#include <plist/plist.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The magic is kept as a number and turned into bytes only at run time: if the compiler folded it
// into a byte string (or an immediate operand in that byte order), this very scanner would plant a
// false marker in every executable it is linked into. Reading through a volatile stops the folding.
volatile quint32 blobMagicNumber = 0xFADE7171u;

constexpr qsizetype headerSize = 8;

struct PlistDeleter
{
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// The application groups of one property list, or nothing when it does not hold them in the
// expected shape: a dictionary whose entry is an array of strings.
std::optional<QStringList> groupsInPlist(QByteArrayView xml)
{
    plist_t raw = nullptr;
    plist_from_memory(xml.data(), static_cast<uint32_t>(xml.size()), &raw);
    const PlistPtr root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    const plist_t groups = plist_dict_get_item(root.get(), Entitlements::applicationGroupsKey);
    if (!groups || plist_get_node_type(groups) != PLIST_ARRAY)
        return std::nullopt;
    QStringList result;
    const uint32_t count = plist_array_get_size(groups);
    for (uint32_t i = 0; i < count; ++i) {
        const plist_t item = plist_array_get_item(groups, i);
        if (!item || plist_get_node_type(item) != PLIST_STRING)
            return std::nullopt;
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(item, &length);
        result.append(QString::fromUtf8(text, static_cast<qsizetype>(length)));
    }
    return result;
}

} // namespace

namespace Entitlements {

QByteArray magic()
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(blobMagicNumber, bytes.data());
    return bytes;
}

QByteArray blob(QByteArrayView plist)
{
    QByteArray bytes = magic();
    bytes.resize(headerSize);
    qToBigEndian<quint32>(static_cast<quint32>(headerSize + plist.size()), bytes.data() + 4);
    bytes.append(plist);
    return bytes;
}

void forEachBlob(QByteArrayView bytes, const std::function<bool(QByteArrayView plist)> &accept)
{
    const QByteArray marker = magic();
    const qsizetype size = bytes.size();
    qsizetype from = 0;
    while (true) {
        const qsizetype at = bytes.indexOf(marker, from);
        if (at < 0 || size - at < headerSize)
            return;
        const quint32 length = qFromBigEndian<quint32>(bytes.data() + at + 4);
        if (length > headerSize && length <= size - at &&
            accept(bytes.sliced(at + headerSize, length - headerSize)))
            return;
        from = at + 4;
    }
}

void readOwnExecutable(const std::function<void(QByteArrayView bytes)> &read)
{
    QFile file(u"/proc/self/exe"_s);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const qint64 size = file.size();
    if (size <= 0)
        return;
    if (uchar *mapped = file.map(0, size)) {
        read(QByteArrayView(reinterpret_cast<const char *>(mapped), static_cast<qsizetype>(size)));
        file.unmap(mapped);
        return;
    }
    // Some file systems cannot map; reading costs a copy but finds the same blob.
    read(file.readAll());
}

QStringList applicationGroupsIn(QByteArrayView bytes)
{
    QStringList found;
    forEachBlob(bytes, [&found](QByteArrayView plist) {
        std::optional<QStringList> groups = groupsInPlist(plist);
        if (groups)
            found = std::move(*groups);
        return groups.has_value();
    });
    return found;
}

QStringList signedApplicationGroups()
{
    // The executable does not change under a running process; scanning it costs milliseconds.
    static const QStringList groups = [] {
        QStringList found;
        readOwnExecutable([&found](QByteArrayView bytes) { found = applicationGroupsIn(bytes); });
        return found;
    }();
    return groups;
}

} // namespace Entitlements
