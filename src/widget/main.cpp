#include "InkvaleWidgetsBundle.h"

#include <QFont>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(u"inkvale-widget"_s);
    QGuiApplication::setApplicationDisplayName(u"Reading Status"_s);
    QGuiApplication::setDesktopFileName(u"inkvale-widget"_s);
    QGuiApplication::setFont(QFont(u"Inter"_s));
    return InkvaleWidgetsBundle::run(QGuiApplication::arguments());
}
