#pragma once

#include "ReadingStatusWidgetEntryView.h"

#include <QPointF>
#include <QRasterWindow>

/// The widget on the desktop: a frameless, translucent window of the family's size. A click opens the
/// entry's link; dragging moves the window; Escape closes it.
class WidgetWindow : public QRasterWindow
{
    Q_OBJECT

public:
    explicit WidgetWindow(const ReadingStatusEntry &entry, WidgetFamily family,
                          const WidgetBundle &bundle = WidgetBundle());

    void setEntry(const ReadingStatusEntry &entry);
    [[nodiscard]] const ReadingStatusWidgetEntryView &view() const { return m_view; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateCursor();

    WidgetBundle m_bundle;
    ReadingStatusWidgetEntryView m_view;
    std::optional<QPointF> m_pressedAt;
};
