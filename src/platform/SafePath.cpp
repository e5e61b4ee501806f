#include "SafePath.h"

#include <QDir>

namespace SafePath {

bool isSafeComponent(QStringView name)
{
    if (name.isEmpty() || name == u"." || name == u"..")
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\' || u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F))
            return false;
    }
    return true;
}

std::optional<QString> under(const QString &root, const QStringList &components)
{
    const QString cleanRoot = QDir::cleanPath(root);
    QString path = cleanRoot;
    for (const QString &component : components) {
        if (!isSafeComponent(component))
            return std::nullopt;
        path += u'/' + component;
    }
    path = QDir::cleanPath(path);
    // Belt and braces: even with safe components, the cleaned path has to stay below the root.
    if (!path.startsWith(cleanRoot + u'/'))
        return std::nullopt;
    return path;
}

} // namespace SafePath
