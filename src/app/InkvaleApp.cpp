#include "InkvaleApp.h"

#include "CoreAccess.h"
#include "RootViewModel.h"
#include "ScreenshotRunner.h"
#include "cloud/CloudSyncManager.h"
#include "core/InkvaleCore.h"
#include "integration/QuickActionSceneDelegate.h"
#include "model/Config.h"
#include "platform/AtomicFile.h"
#include "platform/SingleInstance.h"
#include "tracker/ReaderTracker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSettings>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

using namespace Qt::StringLiterals;

namespace {

// Quitting sends a pending push, but never waits longer than this for the network.
constexpr auto pushLimitAtQuit = std::chrono::seconds(3);

QString windowSettingsPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(u"inkvale/window.ini"_s);
}

/// Nanoseconds on the wall clock, comparable between processes.
qint64 wallClockNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

InkvaleApp::Launch InkvaleApp::parse(const QStringList &arguments)
{
    Launch launch;
    launch.shortcut = QuickActions::fromArguments(arguments);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == "--shortcut"_L1 || argument == "--chapter"_L1 || argument == "--page"_L1) {
            ++i; // its value belongs to the quick action
        } else if (argument == "--screenshots"_L1 && i + 1 < arguments.size()) {
            launch.screenshotsDirectory = arguments.at(++i);
        } else if (argument == "--exit-after-first-frame"_L1) {
            launch.exitAfterFirstFrame = true;
        } else if (argument == "--help"_L1 || argument == "-h"_L1) {
            launch.help = true;
        } else if (argument == "--version"_L1) {
            launch.version = true;
        } else if (!argument.startsWith(u'-')) {
            if (QUrl(argument, QUrl::StrictMode).isValid())
                launch.links.append(argument);
        }
    }
    return launch;
}

QString InkvaleApp::usage()
{
    // Shaped as help2man reads it: the manual page lists the same options in the same words.
    return u"Usage: inkvale [OPTION]... [LINK]...\n"
           "Read the web comic \"Velvet Orchid Saga\" page by page. A LINK such as\n"
           "inkvale://reader?chapter=C&page=P opens the reader there; when the app already runs,\n"
           "the links and the quick action go to it and this one exits.\n"
           "\n"
           "Options:\n"
           "  --shortcut TYPE            run the launcher's quick action TYPE\n"
           "  --chapter C                with --shortcut: the chapter to open\n"
           "  --page P                   with --shortcut: the page to open\n"
           "  --screenshots DIR          draw every screen offscreen into DIR as PNG files and exit\n"
           "  --exit-after-first-frame   quit once the first frame is drawn (start-up measurements)\n"
           "  -h, --help                 print this help and exit\n"
           "  --version                  print the version and exit\n"
           "\n"
           "Home page: "_s +
           Config::projectUrl() + u'\n';
}

InkvaleApp::InkvaleApp() = default;
InkvaleApp::~InkvaleApp() = default;

bool InkvaleApp::handOverToRunningInstance(const QStringList &arguments)
{
    const Launch launch = parse(arguments);
    if (launch.help || launch.version || !launch.screenshotsDirectory.isEmpty() || launch.exitAfterFirstFrame)
        return false;
    return SingleInstance(Config::bundleId()).sendToRunning(arguments);
}

int InkvaleApp::exec(const QStringList &arguments)
{
    const Launch launch = parse(arguments);
    if (launch.help) {
        QTextStream(stdout) << usage();
        return 0;
    }
    if (launch.version) {
        QTextStream(stdout) << Config::appVersionText() << u'\n';
        return 0;
    }
    const bool screenshots = !launch.screenshotsDirectory.isEmpty();
    if (!screenshots && !launch.exitAfterFirstFrame) {
        // A second launch hands its link or quick action to the running app and leaves.
        m_instance = std::make_unique<SingleInstance>(Config::bundleId());
        // Two launches at the same moment: the one that lost the socket hands over to the winner.
        if (!m_instance->listen() && m_instance->sendToRunning(arguments))
            return 0;
        connect(m_instance.get(), &SingleInstance::argumentsReceived, this, &InkvaleApp::handleLaterLaunch);
    }

    if (!createWindow(launch))
        return 1;

    if (screenshots) {
        ScreenshotRunner runner(m_window, launch.screenshotsDirectory);
        return runner.run();
    }
    // The sync manager comes up with the app (with automatic sync on, it runs one full sync) and from
    // then on every local change of the tracker asks it for a push; it waits for the first frame.
    connect(
        m_window, &QQuickWindow::frameSwapped, this,
        [this] { QTimer::singleShot(0, this, [this] { (void)m_core->sync(); }); }, Qt::SingleShotConnection);
    const int status = QGuiApplication::exec();
    // A launch from now on starts on its own: this app will not show its link any more.
    if (m_instance)
        m_instance->close();
    // Every way out ends here: the window manager's close (the window is hidden by now), the quit
    // key, a signal, the session's end.
    saveWindowSize();
    if (!m_core->finishBeforeExit(pushLimitAtQuit)) {
        // Every file is written; only the network has not answered. Tearing down the services under a
        // reply still in flight gains nothing, and quitting must not wait for the network.
        std::fflush(stdout);
        std::_Exit(status);
    }
    return status;
}

bool InkvaleApp::createWindow(const Launch &launch)
{
    InkvaleCore::Options options;
    options.syncAtLaunch = true;
    m_core = std::make_unique<InkvaleCore>(std::move(options));
    ReaderTracker &tracker = m_core->tracker();
    // A launch by the quick action: the application delegate stores the page while the scene is
    // configured, and the scene delegate does so again when it connects.
    AppDelegate::configurationForConnecting(tracker, launch.shortcut);
    m_sceneDelegate = std::make_unique<QuickActionSceneDelegate>(tracker);
    m_sceneDelegate->sceneWillConnect(launch.shortcut);

    m_rootModel = std::make_unique<RootViewModel>(tracker, [this] { m_core->enterBackground(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, m_rootModel.get(),
            &RootViewModel::applicationStateChanged);

    QSize size(430, 860);
    restoreWindowSize(size);
    m_engine = std::make_unique<QQmlApplicationEngine>();
    CoreAccess::attach(*m_engine, *m_core);
    m_engine->addImportPath(u"qrc:/qt/qml"_s);
    m_engine->setInitialProperties({{u"rootModel"_s, QVariant::fromValue(m_rootModel.get())},
                                    {u"width"_s, size.width()},
                                    {u"height"_s, size.height()}});
    if (launch.exitAfterFirstFrame) {
        // Measures a cold start: from the moment the caller started this process to the first frame.
        const qint64 startedAt = qEnvironmentVariable("INKVALE_BENCH_T0_NS").toLongLong();
        connect(m_engine.get(), &QQmlApplicationEngine::objectCreated, this, [startedAt](QObject *object) {
            auto *window = qobject_cast<QQuickWindow *>(object);
            if (!window)
                return;
            connect(
                window, &QQuickWindow::frameSwapped, qGuiApp,
                [startedAt] {
                    const double ms = double(wallClockNanoseconds() - startedAt) / 1e6;
                    std::printf("first-frame-ms %.2f\n", startedAt > 0 ? ms : -1.0);
                    std::fflush(stdout);
                    QTimer::singleShot(0, qGuiApp, &QGuiApplication::quit);
                },
                Qt::SingleShotConnection);
        });
    }
    m_engine->load(QUrl(u"qrc:/qt/qml/Inkvale/AppWindow.qml"_s));
    const QList<QObject *> roots = m_engine->rootObjects();
    m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!m_window)
        return false;
    if (launch.screenshotsDirectory.isEmpty() && !launch.exitAfterFirstFrame) {
        followWindowSize();
        const QString steps = qEnvironmentVariable("INKVALE_TEST_WINDOW");
        if (!steps.isEmpty()) {
            connect(
                m_window, &QQuickWindow::frameSwapped, this,
                [this, steps] { runTestWindowSteps(steps.split(u';', Qt::SkipEmptyParts)); },
                Qt::SingleShotConnection);
        }
    }

    for (const QString &link : launch.links)
        m_rootModel->handleDeepLink(link);
    // The launcher finds the icon its entry names in the user's icon theme folder; putting it
    // there waits until the first frame is out.
    QTimer::singleShot(500, this, &InkvaleApp::installIcon);
    return true;
}

void InkvaleApp::installIcon()
{
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                             .filePath(u"icons/hicolor/scalable/apps/inkvale.svg"_s);
    QFile bundled(u":/icons/inkvale.svg"_s);
    if (!bundled.open(QIODevice::ReadOnly))
        return;
    const QByteArray icon = bundled.readAll();
    QFile current(path);
    if (current.open(QIODevice::ReadOnly) && current.readAll() == icon)
        return;
    AtomicFile::write(path, icon);
}

void InkvaleApp::handleLaterLaunch(const QStringList &arguments)
{
    const Launch launch = parse(arguments);
    if (launch.shortcut)
        m_sceneDelegate->performActionFor(*launch.shortcut);
    for (const QString &link : launch.links)
        m_rootModel->handleDeepLink(link);
    if (m_window) {
        if (m_window->visibility() == QWindow::Minimized || m_window->visibility() == QWindow::Hidden)
            m_window->showNormal();
        // Offscreen runs (tests, scripts) have no window manager to ask.
        if (QGuiApplication::platformName() != "offscreen"_L1) {
            m_window->raise();
            m_window->requestActivate();
        }
    }
}

void InkvaleApp::restoreWindowSize(QSize &size) const
{
    const QSettings settings(windowSettingsPath(), QSettings::IniFormat);
    const QSize stored = settings.value(u"window/size"_s).toSize();
    // A size from another screen may not fit this one; keep it within sensible bounds.
    if (stored.width() >= 320 && stored.height() >= 480 && stored.width() <= 10000 &&
        stored.height() <= 10000)
        size = stored;
}

void InkvaleApp::followWindowSize()
{
    m_windowedSize = m_window->size();
    m_previousWindowedSize = m_windowedSize;
    connect(m_window, &QWindow::widthChanged, this, &InkvaleApp::noteWindowSize);
    connect(m_window, &QWindow::heightChanged, this, &InkvaleApp::noteWindowSize);
    connect(m_window, &QWindow::windowStateChanged, this, &InkvaleApp::noteWindowSize);
}

void InkvaleApp::noteWindowSize()
{
    if (!m_window)
        return;
    if (m_window->windowStates() == Qt::WindowNoState) {
        if (m_window->size() != m_windowedSize) {
            m_previousWindowedSize = m_windowedSize;
            m_windowedSize = m_window->size();
        }
        return;
    }
    // Window managers may send a maximised window's new size before its new state; that size was
    // never the window's own.
    if (m_windowedSize == m_window->size())
        m_windowedSize = m_previousWindowedSize;
}

void InkvaleApp::saveWindowSize() const
{
    if (!m_windowedSize.isValid() || m_windowedSize.isEmpty())
        return;
    QSettings settings(windowSettingsPath(), QSettings::IniFormat);
    settings.setValue(u"window/size"_s, m_windowedSize);
}

// Tests drive the window as a user and a window manager would, one step at a time after the first
// frame: "resize WxH", "maximize", "fullscreen", "normal", "close", "print" (the size, on standard
// output).
void InkvaleApp::runTestWindowSteps(QStringList steps)
{
    if (steps.isEmpty() || !m_window)
        return;
    const QString step = steps.takeFirst().trimmed();
    if (step.startsWith("resize "_L1)) {
        const QStringList size = step.sliced(7).split(u'x');
        if (size.size() == 2)
            m_window->resize(size.at(0).toInt(), size.at(1).toInt());
    } else if (step == "maximize"_L1) {
        m_window->showMaximized();
    } else if (step == "fullscreen"_L1) {
        m_window->showFullScreen();
    } else if (step == "normal"_L1) {
        m_window->showNormal();
    } else if (step == "close"_L1) {
        m_window->close();
    } else if (step == "print"_L1) {
        std::printf("window %dx%d\n", m_window->width(), m_window->height());
        std::fflush(stdout);
    }
    // The window system answers each step with events of its own; the next step waits for them.
    QTimer::singleShot(100, this, [this, steps] { runTestWindowSteps(steps); });
}
