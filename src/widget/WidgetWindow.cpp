/*
 * Shows one entry in a window of fixed size and turns mouse input into either a move or the
 * opening of a link. m_pressedAt carries the gesture: a left press sets it, a drag clears it, and
 * a release opens the link only while it is still set.
 */
#include "WidgetWindow.h"

#include "AppLauncher.h"
#include "ReadingStatusWidget.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QSurfaceFormat>

WidgetWindow::WidgetWindow(const ReadingStatusEntry &entry, WidgetFamily family, const WidgetBundle &bundle)
    : m_bundle(bundle)
    , m_view(entry, family, bundle)
{
    // The corners outside the rounded shape, and the background's own translucency, show the desktop.
    QSurfaceFormat format = requestedFormat();
    // Has to be requested before the window's surface is created, or there is no transparency to
    // show.
    format.setAlphaBufferSize(8);
    setFormat(format);
    setFlags(Qt::FramelessWindowHint | Qt::Tool);
    setTitle(ReadingStatusWidget::displayName);
    const QSize size = widgetFamilySize(family).toSize();
    resize(size);
    // Equal minimum and maximum sizes keep the window from being resized.
    setMinimumSize(size);
    setMaximumSize(size);
    updateCursor();
}

void WidgetWindow::setEntry(const ReadingStatusEntry &entry)
{
    // Building a new view looks up the icon of the new entry's chapter; family and bundle stay.
    m_view = ReadingStatusWidgetEntryView(entry, m_view.family(), m_bundle);
    updateCursor();
    update();
}

void WidgetWindow::updateCursor()
{
    if (m_view.entry().data.widgetURL())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void WidgetWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Source mode replaces the last frame's pixels. Blending a transparent colour over them would
    // change nothing, and the translucent background would grow denser with each repaint.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(), size()), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_view.paint(painter, this);
}

void WidgetWindow::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_pressedAt = event->position();
}

void WidgetWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressedAt || !(event->buttons() & Qt::LeftButton))
        return;
    const qreal distance = (event->position() - *m_pressedAt).manhattanLength();
    if (distance >= QGuiApplication::styleHints()->startDragDistance()) {
        // A drag moves the widget and is no click.
        m_pressedAt.reset();
        startSystemMove();
    }
}

void WidgetWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressedAt)
        return;
    // Cleared first, so each press opens at most one link.
    m_pressedAt.reset();
    if (const auto link = m_view.entry().data.widgetURL())
        AppLauncher::open(*link);
}

void WidgetWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        close();
}
