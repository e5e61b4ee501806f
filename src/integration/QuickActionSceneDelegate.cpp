/*
 * Turns a launcher shortcut into the page the tracker holds as pending. Scene calls go through
 * handleShortcut, which compares the item's type before touching the tracker, while the
 * cold-launch function goes straight to pageFrom.
 */
#include "QuickActionSceneDelegate.h"
#include "PositionPublisher.h"

#include "model/TextReading.h"
#include "tracker/ReaderTracker.h"

using namespace Qt::StringLiterals;

QuickActionSceneDelegate::QuickActionSceneDelegate(ReaderTracker &tracker)
    : m_tracker(tracker)
{}

void QuickActionSceneDelegate::sceneWillConnect(const std::optional<ShortcutItem> &item)
{
    if (item)
        handleShortcut(*item);
}

bool QuickActionSceneDelegate::performActionFor(const ShortcutItem &item)
{
    return handleShortcut(item);
}

bool QuickActionSceneDelegate::handleShortcut(const ShortcutItem &item)
{
    if (item.type != PositionPublisher::quickActionType())
        return false;
    // The last viewed key is read at this moment, so details the item lacks come from the current
    // position.
    m_tracker.setPendingQuickActionKey(pageFrom(item, m_tracker.lastViewedKey()));
    return true;
}

PageKey QuickActionSceneDelegate::pageFrom(const ShortcutItem &item, const PageKey &lastViewed)
{
    const auto chapter = item.userInfo.constFind(u"chapter"_s);
    const QString chapterId = chapter != item.userInfo.cend() ? *chapter : lastViewed.chapter;
    qint64 page = lastViewed.page;
    const auto pageText = item.userInfo.constFind(u"page"_s);
    if (pageText != item.userInfo.cend()) {
        // Text that doesn't parse counts as missing: with 12, page 40 last viewed, chapter "15"
        // and page "x" give chapter 15, page 40.
        if (const std::optional<qint64> parsed = TextReading::parseInt64(*pageText))
            page = *parsed;
    }
    return PageKey(chapterId, page);
}

void AppDelegate::configurationForConnecting(ReaderTracker &tracker, const std::optional<ShortcutItem> &item)
{
    if (item)
        tracker.setPendingQuickActionKey(QuickActionSceneDelegate::pageFrom(*item, tracker.lastViewedKey()));
}
