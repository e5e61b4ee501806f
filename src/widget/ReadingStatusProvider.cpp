/*
 * Reads the clock once per request, so the entry's date, the record loaded for it and the reload
 * date all rest on the same instant.
 */
#include "ReadingStatusProvider.h"

#include "integration/WidgetStorage.h"

ReadingStatusProvider::ReadingStatusProvider(Clock clock)
    : m_clock(std::move(clock))
{}

ReadingStatusEntry ReadingStatusProvider::placeholder() const
{
    const QDateTime now = m_clock();
    ReadingWidgetData data = ReadingWidgetData::placeholder(now);
    data.currentPage = 3;
    return {now, data};
}

ReadingStatusEntry ReadingStatusProvider::snapshot() const
{
    const QDateTime now = m_clock();
    return {now, WidgetStorage::load(now)};
}

ReadingStatusTimeline ReadingStatusProvider::timeline() const
{
    const QDateTime now = m_clock();
    // A request at 12:00:00 gives one entry and a reload date of 12:15:00.
    return {{{now, WidgetStorage::load(now)}}, now.addSecs(reloadIntervalSeconds)};
}
