/*
 * Takes the loader's current picture when it announces a change, scales it to cover the box in
 * device pixels and paints it through a rounded clip path. The setters and takeImage only store
 * state and request a repaint; paint makes the scaled copy when the needed size differs from the
 * one it holds.
 */
#include "RoundedImageItem.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

RoundedImageItem::RoundedImageItem(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RoundedImageItem::setLoader(ImageLoaderBase *loader)
{
    if (loader == m_loader)
        return;
    disconnect(m_connection);
    m_loader = loader;
    if (m_loader)
        m_connection = connect(m_loader, &ImageLoaderBase::imageChanged, this, &RoundedImageItem::takeImage);
    Q_EMIT loaderChanged();
    takeImage();
}

void RoundedImageItem::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    Q_EMIT radiusChanged();
    update();
}

void RoundedImageItem::takeImage()
{
    const QImage next = m_loader ? m_loader->image() : QImage();
    if (next.isNull() && m_image.isNull())
        return;
    m_image = next;
    // A new picture with the old one's dimensions needs the same cover size, so without this reset
    // paint would go on drawing the old picture.
    m_scaled = QImage();
    Q_EMIT imageChanged();
    update();
}

void RoundedImageItem::paint(QPainter *painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize target = (QSizeF(width(), height()) * ratio).toSize();
    // A 200x100 picture in a 50x50 box at ratio 2 has a 100x100 target and a 200x100 cover; shown
    // is then 100x50, placed at x -25.
    const QSize cover = m_image.size().scaled(target, Qt::KeepAspectRatioByExpanding);
    if (m_scaled.size() != cover)
        m_scaled = m_image.scaled(cover, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    QPainterPath frame;
    frame.addRoundedRect(QRectF(0, 0, width(), height()), m_radius, m_radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(frame);
    // Centred, so cropping takes the same from both sides.
    const QSizeF shown = QSizeF(cover) / ratio;
    const QRectF place((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(),
                       shown.height());
    painter->drawImage(place, m_scaled);
}
