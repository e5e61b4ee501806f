#include "Cli.h"
#include "core/InkvaleCore.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("inkvale-cli"));
    InkvaleCore core;
    Cli cli(core);
    return cli.run(QCoreApplication::arguments().mid(1));
}
