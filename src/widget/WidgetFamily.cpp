/*
 * Maps each widget size to fixed dimensions, and a name to a size by exact match, so "Medium"
 * gives nothing.
 */
#include "WidgetFamily.h"

QSizeF widgetFamilySize(WidgetFamily family)
{
    switch (family) {
    case WidgetFamily::systemSmall:
        return {170, 170};
    case WidgetFamily::systemMedium:
        return {364, 170};
    case WidgetFamily::systemLarge:
        return {364, 382};
    }
    // Reached only by a value that is none of the enumerators.
    return {170, 170};
}

std::optional<WidgetFamily> widgetFamilyFromName(QStringView name)
{
    if (name == u"small")
        return WidgetFamily::systemSmall;
    if (name == u"medium")
        return WidgetFamily::systemMedium;
    if (name == u"large")
        return WidgetFamily::systemLarge;
    return std::nullopt;
}
