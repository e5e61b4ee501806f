/*
 * Reads the entitlements out of a signed executable and decides from them which sync transports
 * may be used. The bytes are searched for blobs, the first one holding a dictionary is converted
 * into Qt values, and decide looks up its keys in that map. The conversion copies everything, so
 * no result depends on the parsed tree, which is freed as soon as the map is built.
 */
#include "CloudEntitlements.h"

#include "platform/Entitlements.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Frees the whole tree from its root. Child nodes are only borrowed during conversion and must not
// be put into a PlistPtr of their own.
struct PlistDeleter
{
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Converts recursively, lists and dictionaries by way of their items. A node type not handled
// here, such as a date, becomes an invalid QVariant but keeps its place in its list or map.
QVariant toVariant(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        uint64_t length = 0;
        const char *text = plist_get_string_ptr(node, &length);
        return QString::fromUtf8(text, static_cast<qsizetype>(length));
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return value != 0;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return static_cast<qint64>(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i)
            list.append(toVariant(plist_array_get_item(node, i)));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        while (it) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // The library signals the end of the dictionary with a null key. Each key before that
            // is a fresh allocation freed here, while the value still belongs to the tree.
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), toVariant(value));
            std::free(key);
        }
        std::free(it);
        return map;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *bytes = plist_get_data_ptr(node, &length);
        return QByteArray(bytes, static_cast<qsizetype>(length));
    }
    default:
        return {};
    }
}

std::optional<QVariantMap> dictionaryIn(QByteArrayView bytes)
{
    plist_t raw = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    const PlistPtr root(raw);
    // Input that cannot be parsed leaves the pointer null. A root that is a list or a plain value
    // is refused too, and still freed.
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    return toVariant(root.get()).toMap();
}

// All or nothing: a list of "CloudKit" and the number 5 gives an empty list, not the one text.
QStringList textList(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    QStringList texts;
    for (const QVariant &item : value.toList()) {
        if (item.typeId() != QMetaType::QString)
            return {};
        texts.append(item.toString());
    }
    return texts;
}

} // namespace

namespace CloudEntitlements {

QVariantMap entitlementsIn(QByteArrayView bytes)
{
    QVariantMap found;
    // A blob that is no dictionary leaves the result untouched and reports false, so a later blob
    // can still supply it.
    Entitlements::forEachBlob(bytes, [&found](QByteArrayView plist) {
        std::optional<QVariantMap> dictionary = dictionaryIn(plist);
        if (dictionary)
            found = std::move(*dictionary);
        return dictionary.has_value();
    });
    return found;
}

QVariantMap readSignedEntitlements()
{
    // Read once per process, on the first call; later calls return the same map, even when it is
    // empty.
    static const QVariantMap entitlements = [] {
        QVariantMap found;
        Entitlements::readOwnExecutable([&found](QByteArrayView bytes) { found = entitlementsIn(bytes); });
        return found;
    }();
    return entitlements;
}

Transports decide(const QVariantMap &entitlements, const QString &containerIdentifier)
{
    Transports transports;
    // Both lists must agree, by exact match: the right container with services that lack
    // "CloudKit" gives false, and so does "CloudKit" given as plain text instead of a list. The
    // key-value store is judged independently of this.
    transports.cloudKit =
        textList(entitlements.value(QString::fromLatin1(containerIdentifiersKey)))
            .contains(containerIdentifier) &&
        textList(entitlements.value(QString::fromLatin1(servicesKey))).contains(u"CloudKit"_s);
    transports.keyValueStore =
        entitlements.value(QString::fromLatin1(kvStoreIdentifierKey)).typeId() == QMetaType::QString;
    return transports;
}

} // namespace CloudEntitlements
