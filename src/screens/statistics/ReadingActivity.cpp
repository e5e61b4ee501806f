/*
 * Reports a window's visibility, focus and input to the reading timer. The timer arrives in
 * classBegin and the window through its property, in either order, so both call report, which does
 * nothing until it has the two. Input is noted by an event filter that hands each event on to the
 * base class.
 */
#include "ReadingActivity.h"

#include "CoreAccess.h"
#include "core/InkvaleCore.h"
#include "tracker/ReadingTimerManager.h"

#include <QEvent>
#include <QQuickWindow>

ReadingActivity::ReadingActivity(QObject *parent)
    : QObject(parent)
{}

void ReadingActivity::classBegin()
{
    m_timer = &CoreAccess::of(this).timer();
    report();
}

void ReadingActivity::setWindow(QQuickWindow *window)
{
    if (window == m_window)
        return;
    // The old window must lose its filter and connections first, or its input would still reach
    // the timer after the change. A window destroyed meanwhile reads as null through the QPointer
    // and needs no detaching.
    if (m_window) {
        m_window->removeEventFilter(this);
        disconnect(m_window, nullptr, this, nullptr);
    }
    m_window = window;
    if (m_window) {
        m_window->installEventFilter(this);
        connect(m_window, &QWindow::visibilityChanged, this, &ReadingActivity::report);
        connect(m_window, &QWindow::activeChanged, this, &ReadingActivity::report);
    }
    report();
    Q_EMIT windowChanged();
}

void ReadingActivity::report()
{
    if (!m_timer || !m_window)
        return;
    const QWindow::Visibility visibility = m_window->visibility();
    m_timer->setWindowShown(visibility != QWindow::Minimized && visibility != QWindow::Hidden);
    m_timer->setWindowFocused(m_window->isActive());
}

bool ReadingActivity::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
        if (m_timer)
            m_timer->noteInput();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
