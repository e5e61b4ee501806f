#pragma once

#include <QString>

#include <optional>

/// Asks the widget program to reload what it shows. The widget runs in its own process, so the
/// request crosses as a file: each request rewrites a small stamp file in the default application
/// group's container with a text no earlier request wrote, and WidgetReloadWatcher (in the widget
/// program) reacts when that text changes.
namespace WidgetCenter {

/// Requests a reload of every widget. Returns false when the stamp could not be written.
bool reloadAllTimelines();

/// The default application group: "group." + the bundle id.
[[nodiscard]] QString defaultAppGroupId();

/// The stamp file in the given group's container; nothing when the container is not available.
[[nodiscard]] std::optional<QString> stampFile(const QString &groupId = defaultAppGroupId());

} // namespace WidgetCenter
