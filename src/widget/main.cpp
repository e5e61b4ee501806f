#include "InkvaleWidgetsBundle.h"
#include "model/Config.h"

#include <QFont>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    // The version needs no window system, so it is answered before one is asked for. An option's
    // value that happens to read "--version" is the option's.
    for (int i = 1; i < argc; ++i) {
        const bool takesValue = std::strcmp(argv[i], "--family") == 0 ||
                                std::strcmp(argv[i], "--render") == 0 || std::strcmp(argv[i], "--scale") == 0;
        if (takesValue) {
            ++i;
        } else if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs(qPrintable(Config::appVersionText() + u'\n'), stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ||
                   std::strcmp(argv[i], "--help-all") == 0) {
            // The help is printed by the option parser, which needs the application object; it draws
            // nothing, so it gets no window system. Its usage line names the program as typed on a
            // command line, not by the path it was started with.
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            static char programName[] = "inkvale-widget";
            argv[0] = programName;
            break;
        }
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(u"inkvale-widget"_s);
    QGuiApplication::setApplicationDisplayName(u"Reading Status"_s);
    QGuiApplication::setDesktopFileName(u"inkvale-widget"_s);
    QGuiApplication::setFont(QFont(u"Inter"_s));
    return InkvaleWidgetsBundle::run(QGuiApplication::arguments());
}
