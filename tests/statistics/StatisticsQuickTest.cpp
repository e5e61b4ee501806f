/*
 * Runs the statistics screen's QML tests against a scratch core. Setup starts the core and
 * registers the fixture before an engine exists, then attaches each engine it is handed. The QML
 * side calls `fill` to replace the tracker's figures with its own. The fixture refers to the
 * core's tracker, so it is torn down before the core stops.
 */
#include "CoreAccess.h"
#include "ScratchCore.h"
#include "core/InkvaleCore.h"
#include "tracker/ReaderTracker.h"

#include <QQmlEngine>
#include <QVariantList>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

// Pulls in the statically linked QML module, which the tests could not import otherwise.
Q_IMPORT_QML_PLUGIN(InkvalePlugin)

/// Puts reading figures into the test's tracker, dated back from the tracker's own today.
class StatisticsFixture : public QObject
{
    Q_OBJECT
public:
    explicit StatisticsFixture(ReaderTracker &tracker)
        : m_tracker(tracker)
    {}
    /// One [seconds, pages] pair per day, oldest first, the last one today; reading seconds by chapter;
    /// the pages read.
    Q_INVOKABLE void fill(const QVariantList &days, const QVariantMap &chapters = {},
                          const QStringList &pagesRead = {})
    {
        TrackerCollections collections;
        for (auto it = chapters.cbegin(); it != chapters.cend(); ++it)
            collections.chapterReadingSeconds.insert(it.key(), it.value().toDouble());
        collections.uniquePagesRead = QSet<QString>(pagesRead.cbegin(), pagesRead.cend());
        const QDate today = m_tracker.day();
        for (qsizetype i = 0; i < days.size(); ++i) {
            const QVariantList day = days.at(i).toList();
            // With three pairs the offsets are -2, -1 and 0, so the last pair always lands on
            // today.
            const QString key = ReadingStatistics::keyOf(today.addDays(i - days.size() + 1));
            // A pair that is too short reads as zero for what it lacks.
            collections.dailyReadingSeconds.insert(key, day.value(0).toDouble());
            collections.dailyPagesRead.insert(key, day.value(1).toLongLong());
        }
        // Replaces the collections as a whole, so figures from an earlier fill do not add up with
        // these.
        m_tracker.replaceCollections(collections);
    }

private:
    ReaderTracker &m_tracker;
};

class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        // The core must be started first, as the next line takes its tracker.
        m_scratch.start(R"([{"id":"1","title":"Quiet Mornings","pages":24}])");
        m_fixture = std::make_unique<StatisticsFixture>(m_scratch.core().tracker());
        qmlRegisterSingletonInstance("StatisticsTest", 1, 0, "StatisticsFixture", m_fixture.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine) { m_scratch.attach(*engine); }
    void cleanupTestCase()
    {
        m_fixture.reset();
        m_scratch.stop();
    }

private:
    ScratchCore m_scratch;
    // Declared after the core, so it is also destroyed before it.
    std::unique_ptr<StatisticsFixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(statistics, Setup)
#include "StatisticsQuickTest.moc"
