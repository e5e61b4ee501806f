/*
 * Checks which file names count as leftover temporary copies and which files a sweep of a folder
 * removes. The first test feeds names alone to the check. The second fills a scratch directory
 * with real files and locks whose modification times are set back, then compares both the count
 * the sweep returns and the names that remain. One fixed instant serves for dating the files and
 * for the sweep, so the ages are exact.
 */
#include "platform/StaleFiles.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class StaleFilesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void namesOfTemporaryCopies_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("leftover");
        QTest::addRow("state file's copy") << u"reader-state.json.aB3xZ9"_s << true;
        QTest::addRow("settings copy") << u"inkvale.ini.Qw12Er"_s << true;
        // Six digits serve as a suffix just as well as mixed letters.
        QTest::addRow("picture's copy") << u"4@2x.png.000000"_s << true;
        QTest::addRow("the file itself") << u"reader-state.json"_s << false;
        // The suffix must have six characters; with five the name is left alone.
        QTest::addRow("five letters") << u"reader-state.json.aB3xZ"_s << false;
        QTest::addRow("a kind we never write") << u"notes.txt.aB3xZ9"_s << false;
        QTest::addRow("someone's backup") << u"notes.backup"_s << false;
    }
    void namesOfTemporaryCopies()
    {
        QFETCH(QString, name);
        QFETCH(bool, leftover);
        QCOMPARE(StaleFiles::isLeftoverTemporary(name), leftover);
    }

    void onlyOldLeftoversGo()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Taken once: 7200 s is twice the one-hour limit passed to the sweep and 60 s is well
        // inside it, however long the test runs.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const auto make = [&](const QString &name, qint64 ageSeconds) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
            // Flushed before the time is set, because a buffered byte written on closing would
            // make the file new again.
            file.flush();
            file.setFileTime(now.addSecs(-ageSeconds).toLocalTime(), QFileDevice::FileModificationTime);
        };
        make(u"reader-state.json.aB3xZ9"_s, 7200);
        make(u"reader-state.json.cD4yW8"_s, 60); // a writer may still be at it
        make(u"reader-state.json"_s, 7200);      // the real file
        make(u"notes.backup"_s, 7200);           // not ours

        // A lock of a process that is gone, and one held right now by this process.
        {
            QFile dead(dir.filePath(u"reader-state.json.lock"_s));
            QVERIFY(dead.open(QIODevice::WriteOnly));
            // The format QLockFile writes: pid, application name, host name.
            dead.write("999999\nnobody\n" + QSysInfo::machineHostName().toUtf8() + "\n");
            dead.flush();
            dead.setFileTime(now.addSecs(-7200).toLocalTime(), QFileDevice::FileModificationTime);
        }
        QLockFile held(dir.filePath(u"settings.ini.lock"_s));
        // A wait of zero makes a lock that cannot be had fail at once.
        QVERIFY(held.tryLock(0));
        {
            // ReadWrite keeps the lock's contents, where WriteOnly would empty the file. Its age
            // is then past the limit, so only its living holder can save it.
            QFile heldFile(dir.filePath(u"settings.ini.lock"_s));
            QVERIFY(heldFile.open(QIODevice::ReadWrite));
            heldFile.setFileTime(now.addSecs(-7200).toLocalTime(), QFileDevice::FileModificationTime);
        }

        // Two go: the older temporary copy and the lock of the process that is gone.
        QCOMPARE(StaleFiles::sweep({dir.path()}, 1h, now), 2);
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QCOMPARE(left, (QStringList{u"notes.backup"_s, u"reader-state.json"_s, u"reader-state.json.cD4yW8"_s,
                                    u"settings.ini.lock"_s}));
        QVERIFY(held.isLocked());
    }
};

QTEST_GUILESS_MAIN(StaleFilesTest)
#include "StaleFilesTest.moc"
