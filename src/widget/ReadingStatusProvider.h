#pragma once

#include "ReadingStatusEntry.h"

#include <QDateTime>
#include <QList>

#include <functional>

/// A timeline: its entries, and the date after which the host asks for a new one.
struct ReadingStatusTimeline
{
    QList<ReadingStatusEntry> entries;
    QDateTime reloadAfter;
};

/// Answers the widget host's three requests. Holds nothing between them: every request reads the
/// newest stored record again.
class ReadingStatusProvider
{
public:
    using Clock = std::function<QDateTime()>;

    /// How long a timeline stays current when nothing asks for a reload sooner.
    static constexpr qint64 reloadIntervalSeconds = 15 * 60;

    explicit ReadingStatusProvider(Clock clock = &QDateTime::currentDateTimeUtc);

    /// A stand-in shown before anything is loaded: the placeholder record at page 3.
    [[nodiscard]] ReadingStatusEntry placeholder() const;
    /// The stored record now.
    [[nodiscard]] ReadingStatusEntry snapshot() const;
    /// The stored record now, current for the next quarter of an hour.
    [[nodiscard]] ReadingStatusTimeline timeline() const;

private:
    Clock m_clock;
};
