#include "WidgetTest.h"

#include "catalogue/ChapterRepository.h"
#include "core/InkvaleCore.h"
#include "integration/WidgetStorage.h"
#include "platform/UserDefaults.h"
#include "tracker/ReaderTracker.h"

#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What the widget would show now, read from the files as another process finds them.
std::optional<ReadingWidgetData> shown()
{
    UserDefaults standard(UserDefaults::standardPath());
    return WidgetStorage::loadNewest(WidgetStorage::candidateAppGroupIDs(), standard);
}

} // namespace

// The app and the command line both publish the reading position; the widget's total must not
// depend on which of them wrote last.
class TotalTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { clearStores(); }

    void sameTotalAfterTheAppAndTheCommandLine()
    {
        // Chapter 120 is still being published: 36 pages, 22 out.
        {
            InkvaleCore app;
            const std::optional<ChapterInfo> chapter = app.catalogue().chapterFor(u"120"_s);
            QVERIFY(chapter);
            QCOMPARE(chapter->availablePages(), 22);
            // The reader was served a page past the catalogue's count, which raises it in the app only.
            QVERIFY(app.catalogue().notePageServed(u"120"_s, 36));
            app.tracker().recordPageVisit(PageKey(u"120"_s, 5), u"The Long Table"_s);
            app.flush();
        }
        const std::optional<ReadingWidgetData> afterVisit = shown();
        QVERIFY(afterVisit);
        QCOMPARE(afterVisit->chapterID, u"120"_s);
        QCOMPARE(afterVisit->currentPage, 5);
        QCOMPARE(afterVisit->totalPages, 22);

        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"INKVALE_SITE_BASE"_s, u"http://127.0.0.1:9"_s);
        env.insert(u"INKVALE_ASSET_BASE"_s, u"http://127.0.0.1:9"_s);
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(INKVALE_CLI_EXE), {u"stats"_s});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        const std::optional<ReadingWidgetData> afterCommandLine = shown();
        QVERIFY(afterCommandLine);
        // The command line wrote it anew.
        QVERIFY(afterCommandLine->lastUpdated > afterVisit->lastUpdated);
        QCOMPARE(afterCommandLine->currentPage, 5);
        QCOMPARE(afterCommandLine->totalPages, afterVisit->totalPages);
    }
};

int runTotalTests(int argc, char **argv)
{
    TotalTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "TotalTest.moc"
