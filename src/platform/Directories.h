#pragma once

#include <QString>

/// Where the phone platform's standard directories live on the desktop. XDG variables move them all.
namespace Directories {

/// The app's own documents: ~/.local/share/inkvale (never the user's ~/Documents).
[[nodiscard]] QString documents();
/// The user's cache directory (~/.cache), or the temporary directory when there is none.
[[nodiscard]] QString caches();

} // namespace Directories
