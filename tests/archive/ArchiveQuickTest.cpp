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
class ArchiveFixture : public QObject
{
    Q_OBJECT
public:
    explicit ArchiveFixture(ReaderTracker &tracker)
        : m_tracker(tracker)
    {}
    Q_INVOKABLE void forget() { m_tracker.clearAllData(); }
    Q_INVOKABLE void visit(const QString &chapter, int page)
    {
        m_tracker.recordPageVisit(PageKey(chapter, page), QString());
    }

private:
    ReaderTracker &m_tracker;
};

// The app's module is linked in; its qmldir is found among the resources. The services work on files
// in a folder of the run's own, with a small catalogue of four chapters.
class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        // Icons and the reader's pages are fetched from a port nothing listens on, so they fail at
        // once and nothing leaves the machine.
        m_scratch.start(R"([
            {"id":"1","title":"Quiet Mornings","pages":24},
            {"id":"2","title":"Paper Boats","pages":20},
            {"id":"3","title":"Lanterns","pages":18,"summary":"The night market opens."},
            {"id":"12","title":"Tidewater","pages":30}
        ])");
        m_fixture = std::make_unique<ArchiveFixture>(m_scratch.core().tracker());
        qmlRegisterSingletonInstance("ArchiveTest", 1, 0, "ArchiveFixture", m_fixture.get());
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
    std::unique_ptr<ArchiveFixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(archive, Setup)
#include "ArchiveQuickTest.moc"
