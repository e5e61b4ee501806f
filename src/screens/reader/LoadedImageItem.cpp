/*
 * Carries a loader's picture into the scene graph and reports when its frame has been swapped. The
 * item stores the picture, marks it dirty and asks for an update; updatePaintNode then uploads it
 * as a texture and works out which part is drawn where. An upload also raises m_presentPending,
 * which the frameSwapped handler trades for one queued imagePresented. Resizing or switching the
 * fill mode keeps the texture and changes only the rectangles.
 */
#include "LoadedImageItem.h"

#include <QQuickWindow>
#include <QSGSimpleTextureNode>
#include <QSGTexture>

#include <memory>

namespace {

/// A texture node that deletes the texture it replaces and the one it holds when it goes, so pages
/// turned never pile up on the graphics side.
class PictureNode : public QSGSimpleTextureNode
{
public:
    void replaceTexture(QSGTexture *texture)
    {
        // The node must point at the new texture before the reset deletes the old one; setTexture
        // by itself does not take ownership.
        setTexture(texture);
        m_texture.reset(texture);
    }

private:
    std::unique_ptr<QSGTexture> m_texture;
};

} // namespace

LoadedImageItem::LoadedImageItem(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void LoadedImageItem::setLoader(ImageLoaderBase *loader)
{
    if (loader == m_loader)
        return;
    disconnect(m_connection);
    m_loader = loader;
    if (m_loader)
        m_connection = connect(m_loader, &ImageLoaderBase::imageChanged, this, &LoadedImageItem::takeImage);
    Q_EMIT loaderChanged();
    takeImage();
}

void LoadedImageItem::setFill(bool fill)
{
    if (fill == m_fill)
        return;
    m_fill = fill;
    Q_EMIT fillChanged();
    Q_EMIT paintedRectChanged();
    update();
}

void LoadedImageItem::takeImage()
{
    const QImage next = m_loader ? m_loader->image() : QImage();
    if (next.isNull() && m_image.isNull())
        return;
    m_image = next;
    m_imageDirty = true;
    Q_EMIT imageChanged();
    Q_EMIT paintedRectChanged();
    update();
}

QRectF LoadedImageItem::paintedRect() const
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return {};
    QSizeF size =
        QSizeF(m_image.size())
            .scaled(QSizeF(width(), height()), m_fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    // A 100x200 picture in a 100x100 box gives 50x100 at x 25 when fitted, and 100x200 at y -50
    // when filling, so the rectangle can reach outside the item.
    return QRectF((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
}

void LoadedImageItem::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change != ItemSceneChange)
        return;
    // Drops the link to the window being left, whose frames would otherwise still report this
    // item's picture as presented.
    disconnect(m_swapConnection);
    if (!value.window)
        return;
    // Emitted on the render thread once a frame is out; the news goes to the main thread.
    m_swapConnection = connect(
        value.window, &QQuickWindow::frameSwapped, this,
        [this] {
            // The exchange reads and clears the flag in one step, so frames without a new upload
            // announce nothing.
            if (m_presentPending.exchange(false))
                QMetaObject::invokeMethod(this, &LoadedImageItem::imagePresented, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

void LoadedImageItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        Q_EMIT paintedRectChanged();
        update();
    }
}

// Qt Quick calls this on the render thread while the main thread is blocked, which is why m_image
// and the geometry can be read without a lock.
QSGNode *LoadedImageItem::updatePaintNode(QSGNode *oldNode, UpdatePaintNodeData *)
{
    auto *node = static_cast<PictureNode *>(oldNode);
    const QRectF target = paintedRect();
    if (m_image.isNull() || target.isEmpty() || !window()) {
        delete node;
        // The texture goes with the node, so a later node has to upload the picture again even if
        // it has not changed.
        m_imageDirty = true;
        return nullptr;
    }
    if (!node) {
        node = new PictureNode;
        m_imageDirty = true;
    }
    if (m_imageDirty) {
        node->replaceTexture(window()->createTextureFromImage(m_image));
        m_imageDirty = false;
        m_presentPending = true;
    }
    node->setFiltering(QSGTexture::Linear);
    const QRectF clip = QRectF(0, 0, width(), height()).intersected(target);
    // Filling crops the picture: draw the part of the texture that falls inside the item.
    const QSizeF imageSize = m_image.size();
    // Maps the visible part back to picture pixels: for 100x200 filling 100x100, target y is -50
    // and the source is the 100 rows from row 50.
    const QRectF source((clip.x() - target.x()) / target.width() * imageSize.width(),
                        (clip.y() - target.y()) / target.height() * imageSize.height(),
                        clip.width() / target.width() * imageSize.width(),
                        clip.height() / target.height() * imageSize.height());
    node->setRect(clip);
    node->setSourceRect(source);
    return node;
}
