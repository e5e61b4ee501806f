#include "CoreAccess.h"
#include "ScratchCore.h"
#include "core/InkvaleCore.h"
#include "tracker/ReaderTracker.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(InkvalePlugin)

/// What the QML tests may do around the segment: forget the reading state, file reading time under a
/// chapter, ask the tracker for its cookie string, and read or replace the clipboard.
class TrackerSegmentFixture : public QObject
{
    Q_OBJECT
public:
    explicit TrackerSegmentFixture(ReaderTracker &tracker)
        : m_tracker(tracker)
    {}
    Q_INVOKABLE void forget() { m_tracker.clearAllData(); }
    Q_INVOKABLE QString cookieString() const { return m_tracker.exportCookieString(); }
    Q_INVOKABLE QString clipboardText() const { return QGuiApplication::clipboard()->text(); }
    Q_INVOKABLE void setClipboardText(const QString &text) { QGuiApplication::clipboard()->setText(text); }
    Q_INVOKABLE QString lastPageViewed() const { return m_tracker.vosLastPageViewed(); }
    Q_INVOKABLE void setChapterSeconds(const QString &chapter, double seconds)
    {
        TrackerCollections collections = m_tracker.state();
        collections.chapterReadingSeconds.insert(chapter, seconds);
        m_tracker.replaceCollections(collections);
    }

private:
    ReaderTracker &m_tracker;
};

// The app's module is linked in; its qmldir is found among the resources. The services work on files
// in a folder of the run's own, with a catalogue of three chapters.
class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        // Nothing here fetches, but nothing may leave the machine if it did.
        m_scratch.start(R"([
            {"id":"1","title":"Quiet Mornings","pages":24},
            {"id":"2","title":"Harbour Lights","pages":40},
            {"id":"3","title":"Lanterns","pages":20}
        ])");
        m_fixture = std::make_unique<TrackerSegmentFixture>(m_scratch.core().tracker());
        qmlRegisterSingletonInstance("TrackerSegmentTest", 1, 0, "TrackerSegmentFixture", m_fixture.get());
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
    std::unique_ptr<TrackerSegmentFixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(tracker_segment, Setup)
#include "TrackerSegmentQuickTest.moc"
