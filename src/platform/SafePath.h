#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

/// Names that come from outside (chapter ids from links, cookies, page HTML; names taken from URLs)
/// become parts of file paths. These checks keep such a name from ever leaving its directory.
namespace SafePath {

/// Not empty, not "." or "..", and free of "/", "\", NUL and control characters.
[[nodiscard]] bool isSafeComponent(QStringView name);

/// root/components..., cleaned, or nothing when a component is unsafe or the result would leave root.
[[nodiscard]] std::optional<QString> under(const QString &root, const QStringList &components);

} // namespace SafePath
