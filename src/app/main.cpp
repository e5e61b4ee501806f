#include "InkvaleApp.h"
#include "ScreenshotHome.h"
#include "model/Config.h"
#include "platform/AppIcons.h"
#include "platform/QuickActions.h"
#include "platform/QuitSignals.h"

#include <QFont>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstring>

Q_IMPORT_QML_PLUGIN(InkvalePlugin)

int main(int argc, char *argv[])
{
    // Screenshots and start-up measurements draw without a display.
    for (int i = 1; i < argc; ++i) {
        if ((std::strcmp(argv[i], "--screenshots") == 0 ||
             std::strcmp(argv[i], "--exit-after-first-frame") == 0) &&
            qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The screenshot mode draws from a home of its own, never from (or into) the user's files.
    std::unique_ptr<QTemporaryDir> screenshotHome;
    {
        QCoreApplication handover(argc, argv);
        QStringList arguments = QCoreApplication::arguments();
        arguments.removeFirst();
        // Answered before any window system is asked for, so they work on a machine without a display.
        const InkvaleApp::Launch launch = InkvaleApp::parse(arguments);
        if (launch.help) {
            std::fputs(qPrintable(InkvaleApp::usage()), stdout);
            return 0;
        }
        if (launch.version) {
            std::fputs(qPrintable(Config::appVersionText() + u'\n'), stdout);
            return 0;
        }
        if (!launch.screenshotsDirectory.isEmpty()) {
            screenshotHome =
                ScreenshotHome::enter(qEnvironmentVariableIntValue("INKVALE_SCREENSHOTS_FROM_PROFILE") != 0);
            if (!screenshotHome->isValid()) {
                std::fputs("inkvale: no temporary folder for the screenshot mode's own files\n", stderr);
                return 1;
            }
        }
        if (InkvaleApp::handOverToRunningInstance(arguments))
            return 0;
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("inkvale"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("inkvale"));
    QGuiApplication::setDesktopFileName(Config::bundleId());
    // The desktop entry (the launcher's, and the widget's way back in) names this very executable.
    QuickActions::setAppExecutable(QCoreApplication::applicationFilePath());
    // The icon picked in the settings, or the default one.
    QGuiApplication::setWindowIcon(AppIcons::windowIcon());
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(15);
    QGuiApplication::setFont(font);

    QuitSignals::install();
    InkvaleApp inkvale;
    QStringList arguments = QGuiApplication::arguments();
    arguments.removeFirst();
    return inkvale.exec(arguments);
}
