#pragma once

#include "ReadingStatusEntry.h"
#include "ReadingStatusLayout.h"
#include "WidgetBundle.h"
#include "WidgetFamily.h"

#include <QImage>

#include <optional>

class QPainter;
class QPaintDevice;

/// Draws one timeline entry in one family: the gradient background, the texts, the chapter icon (or
/// the book symbol) and the progress bar.
class ReadingStatusWidgetEntryView
{
public:
    ReadingStatusWidgetEntryView(const ReadingStatusEntry &entry, WidgetFamily family,
                                 const WidgetBundle &bundle = WidgetBundle());

    [[nodiscard]] const ReadingStatusEntry &entry() const { return m_entry; }
    [[nodiscard]] WidgetFamily family() const { return m_family; }
    [[nodiscard]] const std::optional<QImage> &icon() const { return m_icon; }

    /// The layout as measured on the device.
    [[nodiscard]] ReadingStatusLayout layout(const QPaintDevice *device) const;

    /// Paints the whole widget with its top left corner at the painter's origin, in points.
    void paint(QPainter &painter, const QPaintDevice *device) const;

    /// The widget alone on a transparent image of the family's size × the pixel ratio.
    [[nodiscard]] QImage render(qreal devicePixelRatio) const;

private:
    ReadingStatusEntry m_entry;
    WidgetFamily m_family;
    std::optional<QImage> m_icon;
};
