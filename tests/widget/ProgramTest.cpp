/*
 * Tests the widget from its data source out to the finished program. The provider and the host are
 * checked in this process against records saved through WidgetStorage, and the window is clicked
 * and dragged to see which link it opens and by which route. The last two tests start the built
 * program as a child and judge it by its exit code, its image files and the stored files it leaves
 * behind. The tests share one set of stores on disk, so init() clears them before each test.
 */
#include "WidgetTest.h"

#include "ReadingStatusProvider.h"
#include "WidgetHost.h"
#include "WidgetWindow.h"
#include "integration/WidgetStorage.h"
#include "platform/QuickActions.h"
#include "platform/WidgetCenter.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the app's URL handler: takes the links the desktop would hand it.
class LinkCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    // setUrlHandler() finds this slot by the name "open", so the name and the single QUrl
    // parameter must stay as they are.
    void open(const QUrl &url) { opened.append(url); }
};

// Runs the widget program to its end and returns its exit code, or -1 when it cannot start,
// crashes or takes over 30 seconds. In the start and timeout cases the errors string is left
// untouched.
int runWidget(const QStringList &arguments, QString *errors = nullptr)
{
    QProcess process;
    // The child inherits this process's environment, including the XDG directories and platform
    // that main() may have set, so it works on the same stores as the test.
    process.start(QStringLiteral(INKVALE_WIDGET_PROGRAM), arguments);
    if (!process.waitForFinished(30000))
        return -1;
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

class ProgramTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before each test function, so a record saved by one test cannot reach
    // the next.
    void init() { clearStores(); }

    void timeline()
    {
        WidgetStorage::save(testRecord(u"40"_s, 7, 20));
        // The clock is passed in, so the dates below can be compared exactly instead of within a
        // tolerance.
        const ReadingStatusProvider provider([] { return testNow(); });
        const ReadingStatusTimeline timeline = provider.timeline();
        QCOMPARE(timeline.entries.size(), 1);
        QCOMPARE(timeline.entries[0].date, testNow());
        QCOMPARE(timeline.entries[0].data, testRecord(u"40"_s, 7, 20));
        // 900 seconds is a quarter of an hour: from 09:26:53 the next reload falls at 09:41:53.
        QCOMPARE(timeline.reloadAfter, testNow().addSecs(900));
        const ReadingStatusEntry snapshot = provider.snapshot();
        QCOMPARE(snapshot.date, testNow());
        QCOMPARE(snapshot.data, testRecord(u"40"_s, 7, 20));
    }

    // The app's save and reload request reach the widget within a second; without one, the host
    // asks again in a quarter of an hour.
    void hostFollowsTheApp()
    {
        WidgetHost host;
        // Nothing is stored yet, so this is the entry the host falls back on.
        QCOMPARE(host.entry().data.chapterTitle, u"Quiet Mornings"_s);
        QCOMPARE(host.entry().data.currentPage, 1);
        // The countdown is already running, so the check allows up to five seconds to have passed
        // since the host was made.
        QVERIFY(host.msecsToReload() > 895 * 1000 && host.msecsToReload() <= 900 * 1000);

        // The spy is attached before the save, so no change can slip by unseen; spy.wait() then
        // runs the event loop in which the host gets the reload request.
        QSignalSpy spy(&host, &WidgetHost::entryChanged);
        WidgetStorage::save(testRecord(u"40"_s, 7, 20));
        QVERIFY(WidgetCenter::reloadAllTimelines());
        QVERIFY(spy.wait(5000));
        QCOMPARE(host.entry().data, testRecord(u"40"_s, 7, 20));
        // The signal carries the new entry itself, so a listener need not ask the host for it.
        QCOMPARE(spy.last().at(0).value<ReadingStatusEntry>().data.chapterID, u"40"_s);
    }

    void clickOpensTheLink()
    {
        LinkCatcher catcher;
        QDesktopServices::setUrlHandler(u"inkvale"_s, &catcher, "open");
        WidgetWindow window({testNow(), testRecord(u"40"_s, 7, 20)}, WidgetFamily::systemSmall);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(170, 170));

        // The link takes both values from the record: chapter 40 and page 7 become
        // chapter=40&page=7.
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(80, 80));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl(u"inkvale://reader?chapter=40&page=7"_s)});

        // A drag moves the widget and opens nothing.
        QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(20, 20));
        // The pointer travels 70 pixels each way between press and release, far more than the
        // jitter of a click. The count staying at 1 shows that the release opened no second link.
        QTest::mouseMove(&window, QPoint(90, 90));
        QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(90, 90));
        QCOMPARE(catcher.opened.size(), 1);

        // A link text that is no URL: no tap target.
        window.setEntry({testNow(), testRecord(u"a b"_s, 7, 20)});
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(80, 80));
        QCOMPARE(catcher.opened.size(), 1);
        // The handler is registered for the whole process, so it is taken away before the next
        // test sets its own.
        QDesktopServices::unsetUrlHandler(u"inkvale"_s);
    }

    // With the app's desktop entry written, a click starts the program the entry names, with the link,
    // wherever that program lives and whatever its path holds; the desktop's link handlers are not
    // asked.
    void clickStartsTheAppsEntry()
    {
        QTemporaryDir dir;
        // Spaces, both kinds of quotes and the percent sign all have a special meaning in the
        // command line of a desktop entry, so the path survives only if it is escaped on writing
        // and unescaped on reading.
        const QString folder = dir.filePath(u"build tree 'of' \"mine\" 100%"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString app = QDir(folder).filePath(u"inkvale"_s);
        QFile script(app);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes its arguments one to a line into a file beside itself. It writes under
        // a temporary name and renames it at the end, so the wait below cannot find a half-written
        // file.
        script.write(
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.part\" && mv \"$0.args.part\" \"$0.args\"\n");
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The executable is set just while the entry is written, then set back to an empty string
        // so that this temporary path does not carry over into later tests.
        QuickActions::setAppExecutable(app);
        QVERIFY(QuickActions::setShortcutItems({}));
        QuickActions::setAppExecutable(QString());

        LinkCatcher catcher;
        // The catcher is there to prove a negative: had the click gone through the desktop's link
        // handling, the link would land here.
        QDesktopServices::setUrlHandler(u"inkvale"_s, &catcher, "open");
        WidgetWindow window({testNow(), testRecord(u"12.5"_s, 3, 20)}, WidgetFamily::systemSmall);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(80, 80));
        QDesktopServices::unsetUrlHandler(u"inkvale"_s);

        QFile arguments(app + u".args"_s);
        // The program starts on its own and the click does not wait for it, so the test polls for
        // the file for up to ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(arguments.exists(), 10000);
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        // A single line means the program got exactly one argument, the whole link, not split at
        // the ampersand or anywhere else.
        QCOMPARE(arguments.readAll(), QByteArray("inkvale://reader?chapter=12.5&page=3\n"));
        QCOMPARE(catcher.opened, QList<QUrl>());
    }

    // The program itself: drawn headless at a pixel ratio, it leaves every stored file as it was.
    void programRenders()
    {
        WidgetStorage::save(testRecord(u"40"_s, 7, 20));
        const QStringList before = storedFiles();
        QTemporaryDir out;
        const QString png = out.filePath(u"medium.png"_s);
        QString errors;
        QCOMPARE(runWidget({u"--render"_s, u"medium"_s, png, u"--scale"_s, u"2"_s}, &errors), 0);
        // The medium widget is 364 by 170, so a scale of 2 gives 728 by 340. The small one below
        // has no scale and keeps its 170 by 170.
        QCOMPARE(QImageReader(png).size(), QSize(728, 340));
        QCOMPARE(runWidget({u"--render"_s, u"small"_s, out.filePath(u"small.png"_s)}), 0);
        QCOMPARE(QImageReader(out.filePath(u"small.png"_s)).size(), QSize(170, 170));
        QCOMPARE(storedFiles(), before);

        // Exit code 2 stands for arguments the program cannot use, here an unknown size and then a
        // missing file name. Code 1 means the arguments were fine but the image could not be
        // written, as its folder does not exist.
        QCOMPARE(runWidget({u"--render"_s, u"large"_s, png}, &errors), 2);
        QVERIFY(errors.contains(u"small or medium"_s));
        QCOMPARE(runWidget({u"--render"_s, u"small"_s}), 2);
        QCOMPARE(runWidget({u"--render"_s, u"small"_s, out.filePath(u"missing/dir/x.png"_s)}), 1);
    }

    // On the desktop, with nothing stored yet, it reads and watches but writes nothing.
    void programOnTheDesktopWritesNothing()
    {
        QProcess process;
        process.start(QStringLiteral(INKVALE_WIDGET_PROGRAM), {u"--family"_s, u"medium"_s});
        QVERIFY(process.waitForStarted());
        // A false result is the good one here: the program is still running after 1.5 seconds,
        // which gives it time to start up and read.
        QVERIFY(!process.waitForFinished(1500));
        process.kill();
        // The program must be gone before the files are listed, or it could still write after the
        // check.
        process.waitForFinished();
        QCOMPARE(storedFiles(), QStringList());
    }
};

int runProgramTests(int argc, char **argv)
{
    ProgramTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ProgramTest.moc"
