#pragma once

#include "WidgetFamily.h"

#include <QLatin1StringView>
#include <QList>

/// The widget's fixed configuration: nothing in it can be changed by the user.
namespace ReadingStatusWidget {

inline constexpr QLatin1StringView kind{"ReadingStatusWidget"};
inline constexpr QLatin1StringView displayName{"Reading Status"};
inline constexpr QLatin1StringView description{
    "Shows your current reading chapter, progress, and lets you tap to jump straight to reading."};

/// In the order the host offers them.
[[nodiscard]] inline QList<WidgetFamily> supportedFamilies()
{
    return {WidgetFamily::systemSmall, WidgetFamily::systemMedium};
}

} // namespace ReadingStatusWidget
