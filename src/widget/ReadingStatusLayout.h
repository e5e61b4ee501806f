#pragma once

#include "WidgetFamily.h"
#include "integration/ReadingWidgetData.h"

#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QPaintDevice;

/// One text of the widget, fitted to its width: the lines to draw, each at its baseline.
struct WidgetText
{
    struct Line
    {
        QString text;
        QPointF baseline;
    };

    QList<Line> lines;
    QFont font;
    QRectF rect;
    qreal opacity = 1;

    /// The lines joined by spaces, as a reader would read them.
    [[nodiscard]] QString joined() const;
};

/// Where the chapter icon goes: the picture, or the rounded square with the book symbol.
struct WidgetIconPlace
{
    QRectF rect;
    qreal cornerRadius = 0;
    bool picture = false;
    /// The symbol's size in points; used without a picture.
    qreal symbolSize = 0;
};

/// The progress bar: the whole track and the filled part over it.
struct WidgetProgressBar
{
    QRectF track;
    QRectF fill;
};

/// Every position, size and text of one widget, in points from the widget's top left corner, for one
/// record in one family. Fonts are sized for the paint device they are measured with, so a layout is
/// drawn on that device (or one of the same logical resolution).
class ReadingStatusLayout
{
public:
    /// Measures with the device's fonts. `hasIcon` is whether the chapter has a picture.
    ReadingStatusLayout(const ReadingWidgetData &data, WidgetFamily family, bool hasIcon,
                        const QPaintDevice *device);

    /// The family asked for; the family whose layout is drawn (small for anything but medium).
    WidgetFamily family;
    WidgetFamily layoutFamily;
    QSizeF size;
    QRectF content;

    WidgetText heading;
    /// Medium only: the percentage in the header.
    std::optional<WidgetText> percentage;
    WidgetText chapter;
    WidgetText chapterTitle;
    /// Medium only.
    std::optional<WidgetText> description;
    WidgetText pages;
    /// "Caught up" or "3 new pages", when the record says: under the heading in the small layout, in
    /// the header beside the percentage in the medium one.
    std::optional<WidgetText> newPages;
    WidgetIconPlace icon;
    WidgetProgressBar bar;
    /// What a click opens; nothing when the record gives no link.
    std::optional<QUrl> link;

    /// The texts in drawing order.
    [[nodiscard]] QList<const WidgetText *> texts() const;

    /// The integer part of progress × 100 and "%".
    [[nodiscard]] static QString percentText(const ReadingWidgetData &data);
    /// The filled width of a bar of the given width: width × progress, at least the bar's height.
    [[nodiscard]] static qreal fillWidth(qreal width, double progress);

    /// The widget's own font at a size in points on the device.
    [[nodiscard]] static QFont systemFont(qreal points, QFont::Weight weight, const QPaintDevice *device);

    static constexpr qreal barHeight = 6;
    static constexpr qreal cornerRadius = 22;
};
