#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

/// The screenshot mode's own home: throw-away data, settings, cache and state folders, so drawing
/// every screen (which visits pages, starts the reading timer and writes the widget's record) never
/// touches the user's reading. With `fromProfile` the user's own data and settings are copied in
/// first, so the pictures show that profile. Must be entered before anything asks where files live.
namespace ScreenshotHome {

/// Points the XDG folders at a new temporary folder and returns it; the folders go with it.
[[nodiscard]] std::unique_ptr<QTemporaryDir> enter(bool fromProfile);

/// Copies a folder and everything below it; false when a file could not be copied.
bool copyTree(const QString &from, const QString &to);

} // namespace ScreenshotHome
