#pragma once

#include <QImage>
#include <QObject>

/// What both self-loading image views show: the decoded picture and whether a load is running.
class ImageLoaderBase : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    using QObject::QObject;

    [[nodiscard]] const QImage &image() const { return m_image; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }

Q_SIGNALS:
    void imageChanged();
    void isLoadingChanged();

protected:
    void setImage(const QImage &image);
    void setLoading(bool loading);
    /// Starts one load on the next turn of the event loop, however many properties a binding pass
    /// sets before it.
    void scheduleLoad();
    /// What a scheduled load does.
    virtual void startScheduledLoad() = 0;

private:
    QImage m_image;
    bool m_isLoading = false;
    bool m_loadScheduled = false;
};
