#pragma once

#include <QString>

#include <optional>

/// The storage area that the app and the widget program share, one per application group.
namespace AppGroup {

/// $XDG_DATA_HOME/<group id> as an absolute path without a trailing slash, created when missing.
/// Nothing when the id is not a single safe path component or the directory cannot be created.
[[nodiscard]] std::optional<QString> containerDirectory(const QString &groupId);

} // namespace AppGroup
