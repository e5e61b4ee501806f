#include "PositionPublisher.h"

#include "WidgetStorage.h"
#include "catalogue/ChapterRepository.h"
#include "model/Config.h"
#include "platform/SaveQueue.h"
#include "platform/UserDefaults.h"
#include "platform/WidgetCenter.h"
#include "tracker/ReaderTracker.h"

using namespace Qt::StringLiterals;

PositionPublisher::PositionPublisher(ReaderTracker &tracker, const ChapterRepository &catalogue,
                                     SaveQueue &saves, std::function<QDateTime()> now, QObject *parent)
    : QObject(parent)
    , m_tracker(tracker)
    , m_saves(saves)
    , m_now(std::move(now))
{
    // The first row of an id wins, as in the catalogue's own lookup.
    m_orderAsLoaded = catalogue.chapters();
    for (const ChapterInfo &chapter : catalogue.chapters()) {
        if (!m_chaptersAsLoaded.contains(chapter.canonicalID()))
            m_chaptersAsLoaded.insert(chapter.canonicalID(), chapter);
    }
    m_widgetChannel = m_saves.addChannel([this]() -> SaveQueue::Job {
        const PageKey key = m_tracker.lastViewedKey();
        const ReadingWidgetData record =
            WidgetStorage::recordFor(key, titleFor(key), m_orderAsLoaded, furthestRead(), m_now());
        // The standard store is the tracker's settings file too: the copy there goes with its save.
        m_tracker.writeWithNextSave(WidgetStorage::widgetDataKey,
                                    [bytes = record.toJson()](UserDefaults &defaults) {
                                        defaults.setData(WidgetStorage::widgetDataKey, bytes);
                                    });
        return [record]() -> SaveQueue::Done {
            WidgetStorage::save(record, false);
            // The widget reads the record when told to, so the request follows the write.
            WidgetCenter::reloadAllTimelines();
            return {};
        };
    });
    m_quickActionChannel = m_saves.addChannel([this]() -> SaveQueue::Job {
        const PageKey key = m_tracker.lastViewedKey();
        const ShortcutItem item = quickActionFor(key, titleFor(key));
        // The launcher re-reads the entry on every write; an unchanged action is left alone.
        if (m_writtenItem == item)
            return {};
        m_writtenItem = item;
        return [item]() -> SaveQueue::Done {
            QuickActions::setShortcutItems({item});
            return {};
        };
    });
    connect(&m_tracker, &ReaderTracker::changed, this, &PositionPublisher::follow);
    publish();
}

QString PositionPublisher::quickActionType()
{
    return Config::bundleId() + u".resume"_s;
}

std::optional<ChapterInfo> PositionPublisher::chapterAsLoaded(const QString &id) const
{
    const auto found = m_chaptersAsLoaded.constFind(ChapterInfo::normalizeID(id));
    if (found == m_chaptersAsLoaded.cend())
        return std::nullopt;
    return *found;
}

std::optional<PageKey> PositionPublisher::furthestRead() const
{
    return ReadingStatistics::furthestPageRead(m_orderAsLoaded, m_tracker.uniquePagesRead());
}

QString PositionPublisher::titleFor(const PageKey &key) const
{
    if (const auto chapter = chapterAsLoaded(key.chapter))
        return chapter->cleanTitle();
    return u"Chapter "_s + key.chapter;
}

ShortcutItem PositionPublisher::quickActionFor(const PageKey &key, const QString &chapterTitle)
{
    ShortcutItem item;
    item.type = quickActionType();
    item.localizedTitle = u"Resume Reading"_s;
    item.localizedSubtitle = u"Chapter "_s + key.chapter + u": "_s + chapterTitle;
    item.iconName = u"book.fill"_s;
    item.userInfo = {{u"chapter"_s, key.chapter}, {u"page"_s, QString::number(key.page)}};
    return item;
}

void PositionPublisher::publish()
{
    m_publishedPage = m_tracker.vosLastPageViewed();
    m_publishedFurthest = furthestRead();
    m_saves.request(m_widgetChannel);
    m_saves.request(m_quickActionChannel);
}

void PositionPublisher::follow(TrackerChanges what)
{
    if (!(what & (TrackerChange::scalars | TrackerChange::history | TrackerChange::uniquePagesRead)))
        return;
    // A visit is published even when it is to the page already shown: the record says when.
    const bool visited = what.testFlag(TrackerChange::history) && !m_tracker.history().isEmpty() &&
                         m_tracker.history().constFirst().timestamp != m_newestVisitSeen;
    if (!m_tracker.history().isEmpty())
        m_newestVisitSeen = m_tracker.history().constFirst().timestamp;
    // Marking chapters read, or another device's pages, changes what is new without moving the page.
    const bool furtherRead =
        what.testFlag(TrackerChange::uniquePagesRead) && furthestRead() != m_publishedFurthest;
    if (visited || furtherRead || m_tracker.vosLastPageViewed() != m_publishedPage)
        publish();
}
