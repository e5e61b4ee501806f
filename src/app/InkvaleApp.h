#pragma once

#include "platform/QuickActions.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class InkvaleCore;
class QQmlApplicationEngine;
class QQuickWindow;
class QuickActionSceneDelegate;
class RootViewModel;
class SingleInstance;

/// The application: one window with the root screen, one running instance, links and quick actions
/// from the command line of this launch or of any later one.
class InkvaleApp : public QObject
{
    Q_OBJECT
public:
    /// What a command line asks for.
    struct Launch
    {
        QStringList links;
        std::optional<ShortcutItem> shortcut;
        QString screenshotsDirectory;
        bool exitAfterFirstFrame = false;
        bool help = false;
        bool version = false;
    };
    /// Reads a command line without the program name. Arguments that are not options are links.
    [[nodiscard]] static Launch parse(const QStringList &arguments);
    [[nodiscard]] static QString usage();

    /// A later launch gives its command line to the app that runs already; true when it was taken.
    /// Needs only a core application, so handing over never waits for the display.
    static bool handOverToRunningInstance(const QStringList &arguments);

    InkvaleApp();
    ~InkvaleApp() override;

    /// Runs the app for the command line (without the program name); returns the exit code.
    int exec(const QStringList &arguments);

private:
    bool createWindow(const Launch &launch);
    void handleLaterLaunch(const QStringList &arguments);
    void installIcon();
    void restoreWindowSize(QSize &size) const;
    void followWindowSize();
    void noteWindowSize();
    void saveWindowSize() const;
    void runTestWindowSteps(QStringList steps);

    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<InkvaleCore> m_core;
    std::unique_ptr<QuickActionSceneDelegate> m_sceneDelegate;
    std::unique_ptr<RootViewModel> m_rootModel;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    // The size of the window when last neither maximised, full screen nor minimised: what the next
    // launch opens with. The one before it is kept for a maximise whose new size arrives first.
    QSize m_windowedSize;
    QSize m_previousWindowedSize;
};
