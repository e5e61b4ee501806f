#pragma once

#include <QUrl>

/// How a click on the widget reaches the app.
namespace AppLauncher {

/// Starts the command of the app's desktop entry with the link, as a launcher would: the entry names
/// the app's own executable, so this works whether or not the app is on PATH and whether or not the
/// desktop has learnt that the app handles its links. A running app takes the link from the started
/// one. Without a usable entry, the desktop is asked to open the link. False when neither started.
bool open(const QUrl &link);

} // namespace AppLauncher
