#pragma once

#include "offline/ImageLoaderBase.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <atomic>

/// Draws the picture a self-loading image holds, scaled to fit its own box with the aspect ratio kept
/// (or to fill it, cropped). The picture reaches the scene graph directly as a texture: no image
/// provider, no copy, no second decode.
class LoadedImageItem : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ImageLoaderBase *loader READ loader WRITE setLoader NOTIFY loaderChanged)
    Q_PROPERTY(bool fill READ fill WRITE setFill NOTIFY fillChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)
    /// The picture's own size; zero without one.
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY imageChanged)
    /// The painted rectangle inside the item.
    Q_PROPERTY(QRectF paintedRect READ paintedRect NOTIFY paintedRectChanged)

public:
    explicit LoadedImageItem(QQuickItem *parent = nullptr);

    [[nodiscard]] ImageLoaderBase *loader() const { return m_loader; }
    void setLoader(ImageLoaderBase *loader);
    [[nodiscard]] bool fill() const { return m_fill; }
    void setFill(bool fill);
    [[nodiscard]] bool hasImage() const { return !m_image.isNull(); }
    [[nodiscard]] QSize imageSize() const { return m_image.size(); }
    [[nodiscard]] QRectF paintedRect() const;

Q_SIGNALS:
    void loaderChanged();
    void fillChanged();
    void imageChanged();
    void paintedRectChanged();
    /// The frame holding the current picture has been handed to the window.
    void imagePresented();

protected:
    QSGNode *updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void takeImage();

    QPointer<ImageLoaderBase> m_loader;
    QMetaObject::Connection m_connection;
    QImage m_image;
    bool m_fill = false;
    bool m_imageDirty = false;
    /// Set when a new picture went into the scene; cleared, with imagePresented, once its frame is out.
    std::atomic<bool> m_presentPending = false;
    QMetaObject::Connection m_swapConnection;
};
