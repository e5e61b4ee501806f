#pragma once

#include <QSizeF>
#include <QStringView>

#include <optional>

/// The home-screen sizes a widget can be shown in.
enum class WidgetFamily
{
    systemSmall,
    systemMedium,
    systemLarge,
};

/// The family's size in points, in the proportions of the phone's widget families.
[[nodiscard]] QSizeF widgetFamilySize(WidgetFamily family);

/// "small", "medium" or "large"; nothing for any other text.
[[nodiscard]] std::optional<WidgetFamily> widgetFamilyFromName(QStringView name);
