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
        }
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(u"inkvale-widget"_s);
    QGuiApplication::setApplicationDisplayName(u"Reading Status"_s);
    QGuiApplication::setDesktopFileName(u"inkvale-widget"_s);
    QGuiApplication::setFont(QFont(u"Inter"_s));
    return InkvaleWidgetsBundle::run(QGuiApplication::arguments());
}
