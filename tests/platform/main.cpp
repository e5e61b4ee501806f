#include "PlatformTest.h"

#include "platform/UserDefaults.h"
#include "platform/WidgetCenter.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

QString runHelper(const QStringList &arguments)
{
    QProcess process;
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

namespace {

// The other side of the cross-process defaults test: picks up what the test process wrote, answers
// with the counter it saw, and writes back.
int defaultsHelper(const QString &file)
{
    UserDefaults defaults(file);
    defaults.synchronize();
    const qint64 counter = defaults.integer(u"counter"_s).value_or(-1);
    std::printf("%lld", static_cast<long long>(counter));
    defaults.setInteger(u"counter"_s, counter + 1);
    defaults.setString(u"writtenBy"_s, u"helper"_s);
    defaults.synchronize();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Run by hand rather than by CTest, the tests still keep out of the user's own files.
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(u"data"_s)));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"config"_s)));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(u"cache"_s)));
    }

    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], defaultsHelperArgument) == 0)
        return defaultsHelper(QString::fromLocal8Bit(argv[2]));
    if (argc == 2 && std::strcmp(argv[1], reloadHelperArgument) == 0)
        return WidgetCenter::reloadAllTimelines() ? 0 : 1;

    int status = 0;
    status |= runUserDefaultsTests(argc, argv);
    status |= runEntitlementsTests(argc, argv);
    status |= runWidgetCenterTests(argc, argv);
    status |= runQuickActionsTests(argc, argv);
    status |= runSingleInstanceTests(argc, argv);
    return status;
}
