#pragma once

#include <QPointer>
#include <QString>

class QQuickWindow;

/// Draws every scene the root screen offers, at a phone and a desktop size, in a light and a dark
/// preset, into PNG files named scene-size-preset.png.
class ScreenshotRunner
{
public:
    ScreenshotRunner(QQuickWindow *window, QString directory);
    /// Returns the exit code: 0 when every file was written.
    int run();

private:
    QPointer<QQuickWindow> m_window;
    QString m_directory;
};
