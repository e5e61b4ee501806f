/*
 * Photographs each scene the root screen lists, in two window sizes and two colour presets, and
 * saves the pictures as PNG files. It drives the QML side by calling functions by name: choose a
 * preset, ask for the scenes, prepare one, poll until it is ready, then grab the window. Failed
 * saves are counted and reported without ending the run, and they decide the exit code.
 */
#include "ScreenshotRunner.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Runs a nested event loop instead of sleeping, so loading, timers and drawing go on while the
// runner waits.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// QML functions take and return QVariant, hence the types here. An invalid argument selects the
// call without parameters, and the result stays invalid when the call fails, which reads as false
// or as an empty list.
QVariant call(QObject *object, const char *function, const QVariant &argument = {})
{
    QVariant result;
    if (argument.isValid())
        QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result),
                                  Q_ARG(QVariant, argument));
    else
        QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result));
    return result;
}

struct Size
{
    QString name;
    QSize points;
};

} // namespace

ScreenshotRunner::ScreenshotRunner(QQuickWindow *window, QString directory)
    : m_window(window)
    , m_directory(std::move(directory))
{}

int ScreenshotRunner::run()
{
    QTextStream err(stderr);
    QTextStream out(stdout);
    if (!QDir().mkpath(m_directory)) {
        err << "Cannot create " << m_directory << "\n";
        return 1;
    }
    QObject *root = m_window ? m_window->findChild<QObject *>(u"rootView"_s) : nullptr;
    if (!root) {
        err << "The window has no root screen\n";
        return 1;
    }
    const QList<Size> sizes{{u"phone"_s, {390, 844}}, {u"desktop"_s, {1280, 800}}};
    const QStringList presets{u"vosLight"_s, u"vosDark"_s};
    int written = 0;
    int failed = 0;
    for (const Size &size : sizes) {
        m_window->resize(size.points);
        for (const QString &preset : presets) {
            call(m_window, "setPreset", preset);
            // Asked again for each size and preset; with five scenes, the two sizes and two
            // presets would give 20 pictures.
            const QStringList scenes = call(root, "screenshotScenes").toStringList();
            for (const QString &scene : scenes) {
                call(root, "prepareScene", scene);
                // Scenes that load pictures say when they are ready; none may hold the run forever.
                const QDeadlineTimer deadline(10000);
                // The pause comes first so the scene gets event-loop time before it is asked.
                // After ten seconds the picture is taken as it is.
                do {
                    pause(30);
                } while (!call(root, "sceneReady").toBool() && !deadline.hasExpired());
                pause(60);
                const QImage image = m_window->grabWindow();
                const QString path =
                    QDir(m_directory).filePath(scene + u'-' + size.name + u'-' + preset + u".png"_s);
                if (!image.isNull() && image.save(path)) {
                    ++written;
                } else {
                    ++failed;
                    err << "Could not write " << path << "\n";
                }
            }
        }
    }
    call(m_window, "setPreset", QString());
    out << "Wrote " << written << " screenshots to " << QDir(m_directory).absolutePath() << "\n";
    return failed == 0 ? 0 : 1;
}
