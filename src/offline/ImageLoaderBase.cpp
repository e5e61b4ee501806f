/*
 * Keeps the picture and loading flag, signalling changes, and queues the subclass's loads.
 */
#include "ImageLoaderBase.h"

void ImageLoaderBase::setImage(const QImage &image)
{
    // Only null over null is skipped; pictures are never compared.
    if (image.isNull() && m_image.isNull())
        return;
    m_image = image;
    Q_EMIT imageChanged();
}

void ImageLoaderBase::setLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void ImageLoaderBase::scheduleLoad()
{
    if (m_loadScheduled)
        return;
    m_loadScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared first, so a request made during the load queues another.
            m_loadScheduled = false;
            startScheduledLoad();
        },
        Qt::QueuedConnection);
}
