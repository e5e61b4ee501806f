#include "PlatformTest.h"

#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <thread>

using namespace Qt::StringLiterals;

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The running app may be busy for a while (building its window at start, writing its files at
    // quit). A later launch still gets its answer at once, and the link reaches the app when it is free
    // again, rather than the launch waiting out its time limits and opening a second window.
    void answersWhileTheAppIsBusy()
    {
        SingleInstance running(u"single-instance-test"_s);
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstance::argumentsReceived);
        const QStringList arguments{u"inkvale://reader?chapter=12.5&page=3"_s};

        bool taken = false;
        // This thread, the app's, stays blocked until the later launch has its answer or gives up.
        std::thread later([&taken, &arguments] {
            taken = SingleInstance(u"single-instance-test"_s).sendToRunning(arguments);
        });
        later.join();
        QVERIFY(taken);
        QVERIFY(received.wait(5000));
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toStringList(), arguments);
    }

    // Once the app has stopped answering (it is quitting), a later launch hears so and starts on its
    // own rather than handing its link to an app that will never show it.
    void stopsAnsweringWhenClosed()
    {
        SingleInstance running(u"single-instance-test"_s);
        QVERIFY(running.listen());
        running.close();
        QVERIFY(!SingleInstance(u"single-instance-test"_s).sendToRunning({u"x"_s}));
        SingleInstance next(u"single-instance-test"_s);
        QVERIFY(next.listen());
    }

    // A runtime directory too deep for a socket's path (build trees, long home paths) still gives one
    // running app, through a private directory of the user's in the temporary folder. The rows sit
    // around the longest path a socket takes, where one byte decides between the two places.
    void listensFromADeepRuntimeDirectory_data()
    {
        QTest::addColumn<int>("socketPathBytes");
        for (const int bytes : {104, 105, 106, 107, 108, 109, 160})
            QTest::addRow("%d bytes", bytes) << bytes;
    }

    void listensFromADeepRuntimeDirectory()
    {
        QFETCH(int, socketPathBytes);
        // Short enough that the deep folder can be grown to any of the rows' lengths.
        QTemporaryDir scratch(u"/tmp/inkvale-si-XXXXXX"_s);
        QVERIFY(scratch.isValid());
        const QString fileName = QFileInfo(SingleInstance(u"single-instance-test"_s).socketPath()).fileName();
        const qsizetype depth = socketPathBytes - fileName.size() - 1 - scratch.path().size() - 1;
        QVERIFY(depth > 0);
        const QString deep = scratch.filePath(QString(depth, u'r'));
        QVERIFY(QDir().mkpath(deep));
        QVERIFY(QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const std::optional<QByteArray> previous = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")
                                                       ? std::optional(qgetenv("XDG_RUNTIME_DIR"))
                                                       : std::nullopt;
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));
        const auto restore = qScopeGuard([&previous] {
            if (previous)
                qputenv("XDG_RUNTIME_DIR", *previous);
            else
                qunsetenv("XDG_RUNTIME_DIR");
        });

        SingleInstance running(u"single-instance-test"_s);
        QCOMPARE(running.socketPath().startsWith(deep), socketPathBytes < 107);
        QVERIFY(running.listen());
        QSignalSpy received(&running, &SingleInstance::argumentsReceived);
        QVERIFY(SingleInstance(u"single-instance-test"_s).sendToRunning({u"inkvale://reader?chapter=3"_s}));
        QVERIFY(received.wait(5000));
        QVERIFY((QFileInfo(QFileInfo(running.socketPath()).path()).permissions() &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                  QFile::WriteOther | QFile::ExeOther)) == 0);
    }
};

int runSingleInstanceTests(int argc, char **argv)
{
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SingleInstanceTest.moc"
