#pragma once

#include "model/PageKey.h"
#include "platform/QuickActions.h"

#include <optional>

class ReaderTracker;

/// Receives the "Resume Reading" quick action and hands its page to the reader through the tracker's
/// pending key, which the root screen consumes.
class QuickActionSceneDelegate
{
public:
    explicit QuickActionSceneDelegate(ReaderTracker &tracker);

    /// The app was launched by a quick action (or without one).
    void sceneWillConnect(const std::optional<ShortcutItem> &item);
    /// A quick action chosen while the app runs; the result goes to the platform's completion.
    bool performActionFor(const ShortcutItem &item);
    /// False for an item of another type, which changes nothing.
    bool handleShortcut(const ShortcutItem &item);

    /// The page an item's user info names. Chapter and page fall back to the last page viewed each
    /// on its own; the chapter id is normalised and a page below 1 raised to 1.
    [[nodiscard]] static PageKey pageFrom(const ShortcutItem &item, const PageKey &lastViewed);

private:
    ReaderTracker &m_tracker;
};

/// The application delegate's part in a cold launch: the item that started the app sets the pending
/// key while the scene is configured, whatever its type.
namespace AppDelegate {
void configurationForConnecting(ReaderTracker &tracker, const std::optional<ShortcutItem> &item);
}
