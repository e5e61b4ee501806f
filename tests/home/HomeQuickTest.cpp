#include "CoreAccess.h"
#include "ScratchCore.h"
#include "core/InkvaleCore.h"
#include "tracker/ReaderTracker.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(InkvalePlugin)

/// What the QML tests may do to the reading state: forget it, or read a page as the reader would.
class HomeFixture : public QObject
{
    Q_OBJECT
public:
    explicit HomeFixture(ReaderTracker &tracker)
        : m_tracker(tracker)
    {}
    Q_INVOKABLE void forget() { m_tracker.clearAllData(); }
    Q_INVOKABLE void visit(const QString &chapter, int page)
    {
        m_tracker.recordPageVisit(PageKey(chapter, page), QString());
    }
    Q_INVOKABLE void setLastPage(const QString &text) { m_tracker.setVosLastPageViewed(text); }
    /// A newer state from another device, at `lastPage` and otherwise what this one holds.
    Q_INVOKABLE void mergeFromAnotherDevice(const QString &lastPage)
    {
        TrackerState other = m_tracker.state();
        other.vosLastPageViewed = lastPage;
        const QDateTime newer =
            QDateTime::fromMSecsSinceEpoch(qint64(m_tracker.localStateUpdatedAt() * 1000) + 60000, Qt::UTC);
        m_tracker.mergeFromOtherDevice(other, newer);
    }

private:
    ReaderTracker &m_tracker;
};

// The app's module is linked in; its qmldir is found among the resources. The services work on files
// in a folder of the run's own, with a catalogue whose newest chapter is 80.
class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        // The reader the buttons open fetches its page; nothing listens here, so it fails at once
        // instead of waiting on a name lookup, and nothing leaves the machine.
        m_scratch.start(R"([
            {"id":"1","title":"Quiet Mornings","pages":24},
            {"id":"75","title":"Harbour Lights","pages":40},
            {"id":"80","title":"Lanterns","pages":20,"summary":"The night market opens."}
        ])");
        m_fixture = std::make_unique<HomeFixture>(m_scratch.core().tracker());
        qmlRegisterSingletonInstance("HomeTest", 1, 0, "HomeFixture", m_fixture.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine) { m_scratch.attach(*engine); }
    // The services go while the application still runs: their saves use its timers.
    void cleanupTestCase()
    {
        m_fixture.reset();
        m_scratch.stop();
    }

private:
    ScratchCore m_scratch;
    std::unique_ptr<HomeFixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(home, Setup)
#include "HomeQuickTest.moc"
