#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

class ReadingTimerManager;

/// Tells the reading timer what the window is doing: shown or minimised, focused or not, and each key,
/// pointer or wheel event, so honest timing knows when the reader is really there. Declared once, in
/// the app's window.
class ReadingActivity : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)

public:
    explicit ReadingActivity(QObject *parent = nullptr);
    void classBegin() override;
    void componentComplete() override {}

    [[nodiscard]] QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);

Q_SIGNALS:
    void windowChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void report();

    QPointer<QQuickWindow> m_window;
    ReadingTimerManager *m_timer = nullptr;
};
