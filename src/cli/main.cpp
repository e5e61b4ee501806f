#include "Cli.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("inkvale-cli"));
    Cli cli;
    return cli.run(QCoreApplication::arguments().mid(1));
}
