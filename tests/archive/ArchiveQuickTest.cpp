#include "CoreAccess.h"
#include "core/InkvaleCore.h"
#include "model/Config.h"
#include "platform/AtomicFile.h"
#include "tracker/ReaderTracker.h"

#include <QQmlEngine>
#include <QTemporaryDir>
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
        Config::setSiteBase(QStringLiteral("http://127.0.0.1:9"));
        Config::setAssetBase(QStringLiteral("http://127.0.0.1:9"));
        AtomicFile::write(m_dir.filePath(QStringLiteral("chapters.json")), R"([
            {"id":"1","title":"Quiet Mornings","pages":24},
            {"id":"2","title":"Paper Boats","pages":20},
            {"id":"3","title":"Lanterns","pages":18,"summary":"The night market opens."},
            {"id":"12","title":"Tidewater","pages":30}
        ])");
        InkvaleCore::Options options;
        options.settingsPath = m_dir.filePath(QStringLiteral("defaults.ini"));
        options.statePath = m_dir.filePath(QStringLiteral("state.json"));
        options.catalogueFiles = {m_dir.filePath(QStringLiteral("chapters.json"))};
        options.catalogueFolder = m_dir.filePath(QStringLiteral("none"));
        options.cacheDir = m_dir.filePath(QStringLiteral("cache"));
        options.watchFiles = false;
        m_core = std::make_unique<InkvaleCore>(std::move(options));
        m_fixture = std::make_unique<ArchiveFixture>(m_core->tracker());
        qmlRegisterSingletonInstance("ArchiveTest", 1, 0, "ArchiveFixture", m_fixture.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        CoreAccess::attach(*engine, *m_core);
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    // The services go while the application still runs: their saves use its timers.
    void cleanupTestCase()
    {
        m_fixture.reset();
        m_core.reset();
    }

private:
    // Declared first so that it goes last: the core writes its files into it when it goes.
    QTemporaryDir m_dir;
    std::unique_ptr<InkvaleCore> m_core;
    std::unique_ptr<ArchiveFixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(archive, Setup)
#include "ArchiveQuickTest.moc"
