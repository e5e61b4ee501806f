#include "integration/PositionPublisher.h"
#include "model/Config.h"
#include "platform/QuickActions.h"
#include "platform/SingleInstance.h"
#include "tracker/ReaderTracker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLocalSocket>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The real app under a real launcher's habits: one instance runs, later launches hand over.
class AppProcessTest : public QObject
{
    Q_OBJECT

    static QProcessEnvironment environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"INKVALE_TRACE_NAVIGATION"_s, u"1"_s);
        return env;
    }

    static void start(QProcess &process, const QStringList &arguments, const QString &windowSteps = {})
    {
        QProcessEnvironment env = environment();
        if (!windowSteps.isEmpty())
            env.insert(u"INKVALE_TEST_WINDOW"_s, windowSteps);
        process.setProcessEnvironment(env);
        process.setProgram(QStringLiteral(INKVALE_APP_PATH));
        process.setArguments(arguments);
        process.start();
        QVERIFY2(process.waitForStarted(5000), qPrintable(process.errorString()));
    }

    /// Waits until the process has printed `line` on a line of its own.
    static bool waitForLine(QProcess &process, QByteArray &seen, const QByteArray &line, int ms = 10000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (seen.split('\n').contains(line))
                return true;
            process.waitForReadyRead(100);
            seen += process.readAllStandardOutput();
        }
        return seen.split('\n').contains(line);
    }

    /// Every file of the user's data, settings and cache folders with a digest of its bytes.
    static QMap<QString, QByteArray> userFiles()
    {
        QMap<QString, QByteArray> files;
        for (const char *variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const QString root = qEnvironmentVariable(variable);
            if (root.isEmpty())
                continue;
            QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile file(it.next());
                if (file.open(QIODevice::ReadOnly))
                    files.insert(file.fileName(),
                                 QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1));
            }
        }
        return files;
    }

    static void stop(QProcess &process)
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished(2000);
    }

private Q_SLOTS:
    void secondLaunchHandsOverLinksAndQuickActions()
    {
        QProcess running;
        start(running, {});
        const QString socket = SingleInstance(Config::bundleId()).socketPath();
        // A socket file alone may be a crashed run's; wait until the app answers on it.
        const auto answers = [&socket] {
            QLocalSocket probe;
            probe.connectToServer(socket);
            return probe.waitForConnected(100);
        };
        QTRY_VERIFY_WITH_TIMEOUT(answers(), 10000);
        QByteArray seen;

        QProcess second;
        start(second, {u"inkvale://reader?chapter=12.5&page=3"_s});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(waitForLine(running, seen, "navigation 1 12.5 3"), seen.constData());

        QProcess third;
        start(third, {u"--shortcut"_s, PositionPublisher::quickActionType(), u"--chapter"_s, u"40"_s,
                      u"--page"_s, u"7"_s});
        QVERIFY(third.waitForFinished(10000));
        QCOMPARE(third.exitCode(), 0);
        QVERIFY2(waitForLine(running, seen, "navigation 1 40 7"), seen.constData());

        // A quick action of another app is declined and moves nothing.
        seen.clear();
        QProcess foreign;
        start(foreign, {u"--shortcut"_s, u"org.other.resume"_s, u"--chapter"_s, u"2"_s, u"--page"_s, u"2"_s});
        QVERIFY(foreign.waitForFinished(10000));
        QVERIFY(!waitForLine(running, seen, "navigation 1 2 2", 1000));

        QCOMPARE(running.state(), QProcess::Running);
        stop(running);
    }

    // The desktop entry the app writes starts this very app, wherever it was built: the launcher and
    // the widget find it without it being on PATH, and the running app takes the link.
    void desktopEntryStartsThisApp()
    {
        QFile::remove(QuickActions::desktopEntryPath());
        QProcess running;
        start(running, {});
        const QString link = u"inkvale://reader?chapter=7&page=4"_s;
        QTRY_VERIFY_WITH_TIMEOUT(QuickActions::launchCommand({link}).has_value(), 10000);
        const QStringList command = *QuickActions::launchCommand({link});
        const QFileInfo program(command.first());
        QVERIFY2(program.isAbsolute(), qPrintable(command.first()));
        QCOMPARE(program.canonicalFilePath(),
                 QFileInfo(QStringLiteral(INKVALE_APP_PATH)).canonicalFilePath());
        QCOMPARE(command.sliced(1), QStringList{link});

        QProcess launched;
        launched.setProcessEnvironment(environment());
        launched.start(command.first(), command.sliced(1));
        QVERIFY(launched.waitForFinished(10000));
        QCOMPARE(launched.exitCode(), 0);
        QByteArray seen;
        QVERIFY2(waitForLine(running, seen, "navigation 1 7 4"), seen.constData());
        stop(running);
    }

    void windowSizeIsRemembered_data()
    {
        QTest::addColumn<QString>("steps"); // what the user and the window manager do, in turn
        QTest::addColumn<bool>("bySignal");
        QTest::addRow("closed") << u"resize 600x900;close"_s << false;
        QTest::addRow("closed while maximised") << u"resize 600x900;maximize;close"_s << false;
        QTest::addRow("closed in full screen") << u"resize 600x900;fullscreen;close"_s << false;
        QTest::addRow("maximised and back") << u"maximize;normal;resize 600x900;close"_s << false;
        QTest::addRow("ended by a signal") << u"resize 600x900;print"_s << true;
    }

    // However the app ends, the next launch opens the window at the size it last had as a window of
    // its own (never the maximised or full-screen one).
    void windowSizeIsRemembered()
    {
        QFETCH(QString, steps);
        QFETCH(bool, bySignal);
        QFile::remove(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                          .filePath(u"inkvale/window.ini"_s));
        QProcess first;
        start(first, {}, steps);
        if (bySignal) {
            QByteArray seen;
            QVERIFY2(waitForLine(first, seen, "window 600x900"), seen.constData());
            first.terminate();
        }
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);

        QProcess second;
        start(second, {}, u"print;close"_s);
        QVERIFY(second.waitForFinished(30000));
        const QByteArray printed = second.readAllStandardOutput();
        QVERIFY2(printed.split('\n').contains("window 600x900"), printed.constData());
    }

    void coldLaunchOpensTheLink()
    {
        QProcess app;
        start(app, {u"inkvale://reader?chapter=7&page=2"_s});
        QByteArray seen;
        QVERIFY2(waitForLine(app, seen, "navigation 1 7 2"), seen.constData());
        stop(app);
    }

    void screenshotsOfEveryTab()
    {
        QTemporaryDir dir;
        // A profile with reading in it: the screenshot mode must leave every byte of it as it is.
        QVERIFY(QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/inkvale"_s));
        {
            QFile settings(qEnvironmentVariable("XDG_CONFIG_HOME") + u"/inkvale/defaults.ini"_s);
            QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Append));
            settings.write("[General]\nVOSLastPageViewed=3-4\n");
        }
        const QMap<QString, QByteArray> before = userFiles();
        QProcess app;
        start(app, {u"--screenshots"_s, dir.path()});
        // Every scene of every screen, at two sizes in two presets: well over a minute on a busy machine.
        QVERIFY(app.waitForFinished(240000));
        QCOMPARE(app.exitCode(), 0);
        // Every tab, and the forms of the home, archive and settings screens a fresh profile never shows.
        for (const char *scene :
             {"home", "reader", "archive", "settings", "search", "home-first-time", "home-returning",
              "archive-volume3-unread", "archive-no-result", "archive-downloading", "settings-tracker",
              "settings-reset-alert", "settings-delete-downloads-alert", "settings-sign-in",
              "reader-caught-up", "reader-image-failed", "statistics"}) {
            for (const char *size : {"phone", "desktop"}) {
                for (const char *preset : {"vosLight", "vosDark"}) {
                    const QString name = QString::fromLatin1(scene) + u'-' + QString::fromLatin1(size) +
                                         u'-' + QString::fromLatin1(preset) + u".png"_s;
                    QImage image(dir.filePath(name));
                    QVERIFY2(!image.isNull(), qPrintable(name));
                    QCOMPARE(image.size() / image.devicePixelRatio(),
                             QString::fromLatin1(size) == "phone"_L1 ? QSize(390, 844) : QSize(1280, 800));
                }
            }
        }
        const QMap<QString, QByteArray> after = userFiles();
        QCOMPARE(after.keys(), before.keys());
        QVERIFY(after == before);
        // The dark preset draws a dark background, the light one a light background.
        const QImage light(dir.filePath(u"home-phone-vosLight.png"_s));
        const QImage dark(dir.filePath(u"home-phone-vosDark.png"_s));
        QCOMPARE(light.pixelColor(5, 5), QColor(0xF3, 0xF6, 0xF7));
        QCOMPARE(dark.pixelColor(5, 5), QColor(0x1F, 0x1D, 0x2B));
    }
};

QTEST_MAIN(AppProcessTest)
#include "AppProcessTest.moc"
