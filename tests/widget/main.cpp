/*
 * Runs the widget test suites one after another in a single process and holds the helpers they
 * share. main() picks private directories and a platform before it creates the application, then
 * adds up the failures of the suites. The record helpers build on one fixed instant, so expected
 * and actual values compare exactly. clearStores() and storedFiles() walk the same two root
 * directories, so what one empties is what the other lists.
 */
#include "WidgetTest.h"

#include "integration/WidgetStorage.h"
#include "model/ReferenceDate.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

QDateTime testNow()
{
    return QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::UTC);
}

ReadingWidgetData testRecord(const QString &chapterID, qint64 currentPage, qint64 totalPages,
                             qint64 secondsLater)
{
    return ReadingWidgetData(chapterID, u"Title "_s + chapterID, u"About "_s + chapterID, currentPage,
                             totalPages, testNow().addSecs(secondsLater));
}

// Goes through JSON text and fromJson(), the path a stored record takes, instead of calling the
// constructor as testRecord() does.
ReadingWidgetData decodedRecord(const QString &chapterID, qint64 currentPage, qint64 totalPages)
{
    const QString json =
        uR"({"chapterID":"%1","chapterTitle":"Title","chapterDisc":"","currentPage":%2,"totalPages":%3,"lastUpdated":%4})"_s
            .arg(chapterID)
            .arg(currentPage)
            .arg(totalPages)
            .arg(ReferenceDate::toSeconds(testNow()));
    return ReadingWidgetData::fromJson(json.toUtf8()).value();
}

namespace {

QStringList storeRoots()
{
    return {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)};
}

} // namespace

void clearStores()
{
    // The standard store stays open for the whole run and keeps what it read.
    UserDefaults &standard = UserDefaults::standard();
    // The keys are removed through the open store first and synchronized, so the old values are
    // gone from memory as well. The files go afterwards, which also sweeps away whatever
    // synchronizing wrote.
    standard.remove(WidgetStorage::widgetDataKey);
    standard.remove(WidgetStorage::storageKey);
    standard.synchronize();
    for (const QString &root : storeRoots()) {
        QDir(root).removeRecursively();
        // The root itself was removed too, so it is made again, empty.
        QDir().mkpath(root);
    }
}

QStringList storedFiles()
{
    QStringList files;
    for (const QString &root : storeRoots()) {
        // Hidden and system entries are listed as well, so a stray dot file or lock also counts as
        // something written.
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            files.append(u"%1 %2 %3"_s.arg(QDir(root).relativeFilePath(info.filePath()))
                             .arg(info.size())
                             .arg(info.lastModified().toMSecsSinceEpoch()));
        }
    }
    // A directory iterator promises no order, so sorting is what makes two listings comparable.
    files.sort();
    return files;
}

int main(int argc, char **argv)
{
    // Run by hand rather than by CTest, the tests still keep out of the user's own files.
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("XDG_DATA_HOME")) {
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(u"data"_s)));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"config"_s)));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(u"cache"_s)));
    }
    // The platform is read when QGuiApplication is constructed, so it must be set before that. A
    // value given from outside wins, which lets the tests run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The sum is the exit code, so it is zero only when every suite passes.
    int failures = 0;
    failures += runLoadTests(argc, argv);
    failures += runDrawingTests(argc, argv);
    failures += runProgramTests(argc, argv);
    failures += runTotalTests(argc, argv);
    failures += runNewPagesTests(argc, argv);
    return failures;
}
