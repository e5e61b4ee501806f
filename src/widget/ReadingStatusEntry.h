#pragma once

#include "integration/ReadingWidgetData.h"

#include <QDateTime>

/// One entry of the widget's timeline: the record to show from `date` on.
struct ReadingStatusEntry
{
    QDateTime date;
    ReadingWidgetData data;
};
