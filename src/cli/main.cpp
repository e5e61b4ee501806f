/*
 * Names the application before building the core, then passes Cli the arguments without the
 * program name and returns its exit code.
 */
#include "Cli.h"
#include "core/InkvaleCore.h"

#include <QCoreApplication>

#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("inkvale-cli"));
    InkvaleCore core;
    Cli cli(core);
    return static_cast<int>(cli.run(QCoreApplication::arguments().mid(1), ::isatty(STDOUT_FILENO) == 1));
}
