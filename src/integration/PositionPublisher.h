#pragma once

#include "model/ChapterInfo.h"
#include "model/PageKey.h"
#include "platform/QuickActions.h"
#include "tracker/TrackerState.h"

#include <QDateTime>
#include <QHash>
#include <QList>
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
///
/// Nobody hands it a total: the position comes from the tracker, and the record's total from one rule
/// (WidgetStorage::recordFor) over the catalogue as it was loaded. The app and every command-line run
/// load the same catalogue, so the widget shows the same total whichever of them wrote last.
class PositionPublisher : public QObject
{
    Q_OBJECT
public:
    PositionPublisher(
        ReaderTracker &tracker, const ChapterRepository &catalogue, SaveQueue &saves,
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); },
        QObject *parent = nullptr);

    /// Publishes the tracker's last page viewed again (at start, when the app leaves the foreground).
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
    [[nodiscard]] std::optional<ChapterInfo> chapterAsLoaded(const QString &id) const;
    [[nodiscard]] std::optional<PageKey> furthestRead() const;

    ReaderTracker &m_tracker;
    // The catalogue's chapters by canonical id as they were when the publisher was made. This
    // process may raise a chapter's count later (a page the site served beyond it); another process
    // never sees that, and the widget's total must not depend on which process wrote last.
    QHash<QString, ChapterInfo> m_chaptersAsLoaded;
    // The same chapters in catalogue order: what is new is counted from the furthest page read on.
    QList<ChapterInfo> m_orderAsLoaded;
    SaveQueue &m_saves;
    std::function<QDateTime()> m_now;
    int m_widgetChannel = -1;
    int m_quickActionChannel = -1;
    QString m_publishedPage;
    std::optional<PageKey> m_publishedFurthest;
    QDateTime m_newestVisitSeen;
    std::optional<ShortcutItem> m_writtenItem;
};
