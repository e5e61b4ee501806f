#include "WidgetHost.h"

#include <algorithm>
#include <limits>

WidgetHost::WidgetHost(ReadingStatusProvider provider, QObject *parent)
    : QObject(parent)
    , m_provider(std::move(provider))
    , m_entry(m_provider.placeholder())
{
    m_reload.setSingleShot(true);
    // A coarse timer may fire up to 5 % early, a minute before the timeline's reload date; one
    // wake-up every quarter of an hour costs nothing when it is exact.
    m_reload.setTimerType(Qt::PreciseTimer);
    connect(&m_reload, &QTimer::timeout, this, &WidgetHost::reloadTimeline);
    connect(&m_watcher, &WidgetReloadWatcher::reloadRequested, this, &WidgetHost::reloadTimeline);
    reloadTimeline();
}

void WidgetHost::reloadTimeline()
{
    const ReadingStatusTimeline timeline = m_provider.timeline();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The latest entry already due; the first one when all lie ahead.
    if (!timeline.entries.isEmpty()) {
        const ReadingStatusEntry *due = &timeline.entries.first();
        for (const ReadingStatusEntry &entry : timeline.entries) {
            if (entry.date <= now)
                due = &entry;
        }
        m_entry = *due;
    }
    m_reloadAfter = timeline.reloadAfter;
    const qint64 wait = std::clamp<qint64>(now.msecsTo(m_reloadAfter), 0, std::numeric_limits<int>::max());
    m_reload.start(static_cast<int>(wait));
    Q_EMIT entryChanged(m_entry);
}
