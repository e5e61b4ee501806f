/*
 * Checks that a reload request made through WidgetCenter, in this process or another, reaches a
 * WidgetReloadWatcher as a signal. init() deletes the group's container before each test, so no
 * earlier request is left over. Tests start the watcher and its spy before the request they expect
 * to see, then wait in the event loop. Where the number of signals matters, they wait a little
 * longer to catch a late one.
 */
#include "PlatformTest.h"

#include "platform/AppGroup.h"
#include "platform/AtomicFile.h"
#include "platform/WidgetCenter.h"
#include "platform/WidgetReloadWatcher.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class WidgetCenterTest : public QObject
{
    Q_OBJECT

    QString container() const
    {
        return AppGroup::containerDirectory(WidgetCenter::defaultAppGroupId()).value();
    }

private Q_SLOTS:
    void init() { QVERIFY(QDir(container()).removeRecursively()); }

    void requestReachesWatcher()
    {
        WidgetReloadWatcher watcher;
        QSignalSpy spy(&watcher, &WidgetReloadWatcher::reloadRequested);
        QVERIFY(WidgetCenter::reloadAllTimelines());
        QVERIFY(spy.wait(5000));
        QTest::qWait(300);
        QCOMPARE(spy.count(), 1);
    }

    void requestFromAnotherProcess()
    {
        WidgetReloadWatcher watcher;
        QSignalSpy spy(&watcher, &WidgetReloadWatcher::reloadRequested);
        QCOMPARE(runHelper({QString::fromLatin1(reloadHelperArgument)}), QString());
        // The count is checked first because wait() looks for a new signal and would time out if
        // the only one had already arrived.
        QVERIFY(spy.count() == 1 || spy.wait(1000));
    }

    void quickRequestsGiveAtLeastOneSignal()
    {
        WidgetReloadWatcher watcher;
        QSignalSpy spy(&watcher, &WidgetReloadWatcher::reloadRequested);
        QVERIFY(WidgetCenter::reloadAllTimelines());
        QVERIFY(WidgetCenter::reloadAllTimelines());
        QVERIFY(spy.wait(1000));
        QTest::qWait(300);
        // Two quick requests may merge into one signal or give one each.
        QCOMPARE_LE(spy.count(), 2);

        // And the watch is still there for the next one.
        spy.clear();
        QVERIFY(WidgetCenter::reloadAllTimelines());
        QVERIFY(spy.wait(1000));
    }

    void otherFilesDoNotSignal()
    {
        QVERIFY(WidgetCenter::reloadAllTimelines()); // a stamp from before the watcher: not a request
        WidgetReloadWatcher watcher;
        QSignalSpy spy(&watcher, &WidgetReloadWatcher::reloadRequested);
        QVERIFY(AtomicFile::write(container() + u"/reading_widget_data.json"_s, "{}"));
        QFile other(container() + u"/defaults.ini"_s);
        QVERIFY(other.open(QIODevice::Append));
        other.write("[General]\n");
        other.close();
        QVERIFY(QFile::remove(container() + u"/reading_widget_data.json"_s));
        QTest::qWait(600);
        QCOMPARE(spy.count(), 0);
    }

    // The container may vanish under the widget (cleaned up, reinstalled): the watcher keeps working.
    void containerRemovedAndMadeAgain()
    {
        WidgetReloadWatcher watcher;
        QSignalSpy spy(&watcher, &WidgetReloadWatcher::reloadRequested);
        QVERIFY(QDir(container()).removeRecursively());
        // Gives the watcher time to notice the removal before the request makes the container
        // again, so it has to pick up a new directory.
        QTest::qWait(300);
        QVERIFY(WidgetCenter::reloadAllTimelines());
        QVERIFY(spy.wait(1000));
    }
};

int runWidgetCenterTests(int argc, char **argv)
{
    WidgetCenterTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WidgetCenterTest.moc"
