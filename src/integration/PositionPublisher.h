#pragma once

#include "platform/QuickActions.h"
#include "tracker/TrackerState.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>

class ChapterRepository;
class ReaderTracker;
class SaveQueue;

/// Carries the reading position out of the app: the widget record (every place the widget looks),
/// the widget's reload request and the launcher's "Resume Reading" quick action. It is the only
/// writer of the three. It follows the tracker: a new last page viewed or a new visit is published,
/// coalesced through the save queue, so a burst of page turns writes each file once.
class PositionPublisher : public QObject
{
    Q_OBJECT
public:
    PositionPublisher(
        ReaderTracker &tracker, const ChapterRepository &catalogue, SaveQueue &saves,
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); },
        QObject *parent = nullptr);

    /// Publishes the last page viewed again (at start, when the app leaves the foreground).
    void publish();

    /// The title the position is published with: the catalogue chapter's clean title, else
    /// "Chapter " + its id.
    [[nodiscard]] QString titleFor(const PageKey &key) const;
    /// The quick action for a page.
    [[nodiscard]] static ShortcutItem quickActionFor(const PageKey &key, const QString &chapterTitle);
    /// The quick action's type: the bundle identifier + ".resume".
    [[nodiscard]] static QString quickActionType();

private:
    void follow(TrackerChanges what);

    ReaderTracker &m_tracker;
    const ChapterRepository &m_catalogue;
    SaveQueue &m_saves;
    std::function<QDateTime()> m_now;
    int m_widgetChannel = -1;
    int m_quickActionChannel = -1;
    QString m_publishedPage;
    QDateTime m_newestVisitSeen;
    std::optional<ShortcutItem> m_writtenItem;
};
