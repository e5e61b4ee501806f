#pragma once

#include "offline/ImageLoaderBase.h"

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

/// Draws the picture of a self-loading image filling its box (cropped to keep the aspect ratio)
/// inside rounded corners. Qt Quick clips to rectangles only, and the small chapter icons of the
/// home cards sit in rounded frames; painting them through a rounded path is the cheap way there.
class RoundedImageItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ImageLoaderBase *loader READ loader WRITE setLoader NOTIFY loaderChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)

public:
    explicit RoundedImageItem(QQuickItem *parent = nullptr);

    [[nodiscard]] ImageLoaderBase *loader() const { return m_loader; }
    void setLoader(ImageLoaderBase *loader);
    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    [[nodiscard]] bool hasImage() const { return !m_image.isNull(); }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void loaderChanged();
    void radiusChanged();
    void imageChanged();

private:
    void takeImage();

    QPointer<ImageLoaderBase> m_loader;
    QMetaObject::Connection m_connection;
    QImage m_image;
    /// The picture scaled for the size last painted: icons are decoded larger than they are shown,
    /// and scaling once beats scaling every frame that repaints the card.
    QImage m_scaled;
    qreal m_radius = 0;
};
