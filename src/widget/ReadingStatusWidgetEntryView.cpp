/*
 * Paints one timeline entry with QPainter, on a window or into an image of its own. The
 * constructor looks the chapter icon up once and keeps the result; paint() then measures a fresh
 * layout for the given device and hands its parts to the helpers below, background first, because
 * the later parts are drawn over it. render() sends the same paint() into a transparent image, so
 * both ways give the same picture.
 */
#include "ReadingStatusWidgetEntryView.h"

#include "theme/ColorHex.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {

// "book.pages.fill" has no counterpart by that name among the desktop's icons; the open book
// ("auto_stories") of the Material Icons font is the nearest.
constexpr char16_t bookPagesFillGlyph = 0xE666;

QColor white(qreal opacity)
{
    QColor color(Qt::white);
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QColor withOpacity(QColor color, qreal opacity)
{
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

void paintBackground(QPainter &painter, const ReadingStatusLayout &layout)
{
    // Corner to corner in the widget's own unit square, as a gradient between two corners of a
    // rectangle looks on the phone: the colours' lines run parallel to the other diagonal.
    QLinearGradient gradient(0, 0, 1, 1);
    // Object mode stretches the unit square over the bounding box of the filled path, so the same
    // two stops fit every widget size.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, withOpacity(colorFromHex(u"92CDA9"), 0.8));
    gradient.setColorAt(1, withOpacity(colorFromHex(u"B0A1C9"), 0.9));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), layout.size), ReadingStatusLayout::cornerRadius,
                         ReadingStatusLayout::cornerRadius);
    painter.fillPath(shape, gradient);
}

void paintText(QPainter &painter, const WidgetText &text)
{
    painter.setFont(text.font);
    painter.setPen(white(text.opacity));
    for (const WidgetText::Line &line : text.lines)
        painter.drawText(line.baseline, line.text);
}

void paintIcon(QPainter &painter, const WidgetIconPlace &place, const std::optional<QImage> &icon,
               const QPaintDevice *device)
{
    QPainterPath rounded;
    rounded.addRoundedRect(place.rect, place.cornerRadius, place.cornerRadius);
    // A picture is drawn only when the layout set a place for one and the image exists; otherwise
    // the code falls through to the symbol.
    if (place.picture && icon) {
        // Scaled to fit, centred, never tinted.
        QSizeF size = icon->deviceIndependentSize();
        // A 200 × 100 icon in a 50 × 50 place becomes 50 × 25, and centring leaves 12.5 free above
        // and below.
        size.scale(place.rect.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(place.rect.center());
        // The clip must end with the picture: left in place, it would cut off the progress bar
        // painted next.
        painter.save();
        painter.setClipPath(rounded, Qt::IntersectClip);
        painter.drawImage(target, *icon);
        painter.restore();
        // Stroked after the clip is gone, since half of the line's width lies outside the rounded
        // edge.
        painter.strokePath(rounded, QPen(white(0.18), 0.5));
        return;
    }
    painter.fillPath(rounded, white(0.2));
    QFont symbolFont(u"Material Icons"_s);
    // Points are 1/72 inch, so this makes the glyph symbolSize units high at the device's
    // resolution: 24 at 96 dpi gives 18 pt.
    symbolFont.setPointSizeF(place.symbolSize * 72.0 / device->logicalDpiY());
    const QString glyph(QChar{bookPagesFillGlyph});
    // Centre the glyph's ink, not its line box.
    const QRectF ink = QFontMetricsF(symbolFont, device).tightBoundingRect(glyph);
    painter.setFont(symbolFont);
    painter.setPen(Qt::white);
    // drawText() takes the baseline origin, and the ink rectangle is relative to it. With ink
    // centred at (12, -10) and a place centred at (25, 25), the origin becomes (13, 35).
    painter.drawText(place.rect.center() - ink.center(), glyph);
}

void paintBar(QPainter &painter, const WidgetProgressBar &bar)
{
    const qreal radius = bar.track.height() / 2;
    QPainterPath track;
    track.addRoundedRect(bar.track, radius, radius);
    // 0.4 × 255 is an alpha of 102.
    painter.fillPath(track, QColor(0, 0, 0, qRound(0.4 * 255)));
    QPainterPath fill;
    fill.addRoundedRect(bar.fill, radius, radius);
    painter.fillPath(fill, Qt::white);
}

} // namespace

ReadingStatusWidgetEntryView::ReadingStatusWidgetEntryView(const ReadingStatusEntry &entry,
                                                           WidgetFamily family, const WidgetBundle &bundle)
    : m_entry(entry)
    , m_family(family)
    , m_icon(bundle.chapterIcon(entry.data.chapterID))
{}

ReadingStatusLayout ReadingStatusWidgetEntryView::layout(const QPaintDevice *device) const
{
    return ReadingStatusLayout(m_entry.data, m_family, m_icon.has_value(), device);
}

void ReadingStatusWidgetEntryView::paint(QPainter &painter, const QPaintDevice *device) const
{
    // Measured for the device that is painted on, because font sizes in units depend on its
    // resolution.
    const ReadingStatusLayout measured = layout(device);
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                           QPainter::SmoothPixmapTransform);
    paintBackground(painter, measured);
    for (const WidgetText *text : measured.texts())
        paintText(painter, *text);
    paintIcon(painter, measured.icon, m_icon, device);
    paintBar(painter, measured.bar);
    painter.restore();
}

QImage ReadingStatusWidgetEntryView::render(qreal devicePixelRatio) const
{
    const QSizeF size = widgetFamilySize(m_family);
    // In device pixels: a 170 × 170 widget at ratio 2 needs 340 × 340. The ratio set next lets
    // paint() go on working in the 170 units.
    QImage image((size * devicePixelRatio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds uninitialised pixels, and the translucent background would blend with
    // them.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paint(painter, &image);
    // Painting ends before the image is returned, while the painter object still exists.
    painter.end();
    return image;
}
