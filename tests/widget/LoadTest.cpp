/*
 * Checks which stored record the widget picks when several places hold one: the data file in a
 * group's container, the group's suite under either of two keys, and the standard store. Each test
 * begins with empty stores, writes records with chosen times and tells the winner by its chapter
 * id. The load helper passes the groups and a private standard store explicitly, while
 * nothingStored and appSavesWidgetReads also go through the default entry points.
 */
#include "WidgetTest.h"

#include "integration/WidgetStorage.h"
#include "platform/AppGroup.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString groupA = u"group.test.a"_s;
const QString groupB = u"group.test.b"_s;

// Puts raw bytes where the loader looks for the group's file, so tests can store broken content as
// well as real records.
void writeFile(const QString &group, const QByteArray &bytes)
{
    const auto container = AppGroup::containerDirectory(group);
    QVERIFY(container);
    QVERIFY(AtomicFile::write(QDir(*container).filePath(WidgetStorage::widgetDataFileName), bytes));
}

void writeFile(const QString &group, const ReadingWidgetData &record)
{
    writeFile(group, record.toJson());
}

void writeSuite(const QString &group, QLatin1StringView key, const ReadingWidgetData &record)
{
    const auto suite = UserDefaults::suite(group);
    QVERIFY(suite);
    suite->setData(key, record.toJson());
    // Written out at once, because the loader is given only the group's name and has to find the
    // value by itself.
    suite->synchronize();
}

} // namespace

class LoadTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_standardDir;

    // A standard store of the test's own, so no test sees another's records in the shared one.
    std::unique_ptr<UserDefaults> standardStore()
    {
        // Every call opens the same file anew, so a reader sees what was saved to disk and not the
        // state of an earlier object.
        return std::make_unique<UserDefaults>(m_standardDir.filePath(u"standard.ini"_s));
    }

    std::optional<ReadingWidgetData> load(const QStringList &groups)
    {
        // The temporary store lives until the end of this statement, long enough for the call that
        // borrows it.
        return WidgetStorage::loadNewest(groups, *standardStore());
    }

private Q_SLOTS:
    // Runs before every test and every data row. The standard file needs its own removal because
    // its directory lasts as long as the test object.
    void init()
    {
        clearStores();
        QFile::remove(m_standardDir.filePath(u"standard.ini"_s));
    }

    void laterRecordWins_data()
    {
        QTest::addColumn<qint64>("msecsA");
        QTest::addColumn<qint64>("msecsB");
        QTest::addColumn<QString>("expected");
        QTest::newRow("second container later") << qint64(0) << qint64(60000) << u"B"_s;
        QTest::newRow("first container later") << qint64(60000) << qint64(0) << u"A"_s;
        QTest::newRow("a millisecond later") << qint64(0) << qint64(1) << u"B"_s;
        // With equal times the group listed first wins, so a later source must be strictly newer
        // to replace an earlier one.
        QTest::newRow("tie: the first found") << qint64(30000) << qint64(30000) << u"A"_s;
    }

    void laterRecordWins()
    {
        QFETCH(qint64, msecsA);
        QFETCH(qint64, msecsB);
        QFETCH(QString, expected);
        ReadingWidgetData a = testRecord(u"A"_s, 1, 10);
        ReadingWidgetData b = testRecord(u"B"_s, 2, 10);
        // Both records start from the same time, so the offsets alone decide the order.
        a.lastUpdated = a.lastUpdated.addMSecs(msecsA);
        b.lastUpdated = b.lastUpdated.addMSecs(msecsB);
        writeFile(groupA, a);
        writeFile(groupB, b);
        QCOMPARE(load({groupA, groupB})->chapterID, expected);
    }

    // Within one group the file comes before the suite, and the suite is read under both keys.
    void suitesCount()
    {
        writeFile(groupA, testRecord(u"file"_s, 1, 10, 0));
        writeSuite(groupA, WidgetStorage::storageKey, testRecord(u"suite"_s, 1, 10, 0));
        // Both records have the same time, so the tie goes to the file, which is read first.
        QCOMPARE(load({groupA})->chapterID, u"file"_s);

        writeSuite(groupA, WidgetStorage::storageKey, testRecord(u"suite"_s, 1, 10, 5));
        QCOMPARE(load({groupA})->chapterID, u"suite"_s);

        // The offset 9 beats the 5 in the first group, so this record can win only if the second
        // key is read too.
        writeSuite(groupB, WidgetStorage::widgetDataKey, testRecord(u"app key"_s, 1, 10, 9));
        QCOMPARE(load({groupA, groupB})->chapterID, u"app key"_s);
    }

    void badSourcesAreSkipped()
    {
        // Valid JSON, but fields such as totalPages are missing, so it must not count as a record.
        writeFile(groupA, QByteArray(R"({"chapterID":"broken","currentPage":1})"));
        // The only usable record sits in the same group as a broken file, which shows that one bad
        // source does not end the search there.
        writeSuite(groupA, WidgetStorage::storageKey, testRecord(u"suite"_s, 1, 10, 0));
        writeFile(groupB, QByteArray("not json"));
        // An unsafe group name never becomes a path.
        QCOMPARE(load({u"../x"_s, groupA, groupB, u"group.missing"_s})->chapterID, u"suite"_s);
    }

    void standardStoreOnlyWhenTheGroupsHaveNothing()
    {
        {
            // The block destroys this store before load() opens the same file, so its data must
            // have reached the disk by then.
            const auto standard = standardStore();
            standard->setData(WidgetStorage::storageKey, testRecord(u"standard"_s, 1, 10, 100).toJson());
        }
        QCOMPARE(load({groupA})->chapterID, u"standard"_s);
        // This record is older than the standard one and still wins: the standard store is a
        // fallback and does not compete on time.
        writeFile(groupA, testRecord(u"older"_s, 1, 10, 0));
        QCOMPARE(load({groupA})->chapterID, u"older"_s);
    }

    // Nothing anywhere: the placeholder, and not a file or directory made by looking.
    void nothingStored()
    {
        QVERIFY(!WidgetStorage::loadNewest());
        // One time is used for both sides, since the placeholder carries it and two readings of
        // the clock could differ.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const ReadingWidgetData shown = WidgetStorage::load(now);
        QCOMPARE(shown, ReadingWidgetData::placeholder(now));
        QCOMPARE(shown.currentPage, 1);
        QCOMPARE(shown.totalPages, 10);
        // Hidden entries are included, so a lock or temporary file left behind would fail the
        // check too.
        QVERIFY(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                    .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        QVERIFY(QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                    .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    }

    // What the app saves is what the widget shows; reading it leaves every file as it was, and a
    // container without a suite file still has none afterwards.
    void appSavesWidgetReads()
    {
        const ReadingWidgetData record = testRecord(u"40"_s, 7, 20);
        WidgetStorage::save(record);
        QCOMPARE(WidgetStorage::load(), record);

        // Asked for before the list of files is taken, so anything this call creates is not
        // mistaken for a change made by reading.
        const auto container = AppGroup::containerDirectory(groupA);
        QVERIFY(container);
        const QStringList before = storedFiles();
        QVERIFY(!before.isEmpty());
        // The first group holds no record, so the search has to go on to the app's own group.
        QCOMPARE(load({groupA, WidgetStorage::defaultAppGroupID()}), record);
        QCOMPARE(WidgetStorage::load(), record);
        QCOMPARE(storedFiles(), before);
        QVERIFY(!QFile::exists(*container + u"/defaults.ini"_s));
    }
};

int runLoadTests(int argc, char **argv)
{
    LoadTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "LoadTest.moc"
