#include "CoreAccess.h"
#include "core/InkvaleCore.h"
#include "model/Config.h"
#include "offline/DownloadManager.h"
#include "platform/AtomicFile.h"
#include "platform/UserDefaults.h"

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(InkvalePlugin)

// The app's module is linked in; its qmldir is found among the resources. The services work on files
// in a folder of the run's own, with a catalogue of three chapters of which chapter 1 is downloaded,
// written before the core starts so that the download manager reads it as a stored download.
class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        // Nothing listens here, so nothing leaves the machine.
        Config::setSiteBase(QStringLiteral("http://127.0.0.1:9"));
        Config::setAssetBase(QStringLiteral("http://127.0.0.1:9"));
        AtomicFile::write(m_dir.filePath(QStringLiteral("chapters.json")), R"([
            {"id":"1","title":"Quiet Mornings","pages":24},
            {"id":"2","title":"Harbour Lights","pages":40},
            {"id":"3","title":"Lanterns","pages":20}
        ])");
        {
            UserDefaults defaults(m_dir.filePath(QStringLiteral("defaults.ini")));
            defaults.setStringList(DownloadManager::userDefaultsKey, {QStringLiteral("1")});
            defaults.synchronize();
        }
        InkvaleCore::Options options;
        options.settingsPath = m_dir.filePath(QStringLiteral("defaults.ini"));
        options.statePath = m_dir.filePath(QStringLiteral("state.json"));
        options.catalogueFiles = {m_dir.filePath(QStringLiteral("chapters.json"))};
        options.catalogueFolder = m_dir.filePath(QStringLiteral("none"));
        options.cacheDir = m_dir.filePath(QStringLiteral("cache"));
        options.watchFiles = false;
        m_core = std::make_unique<InkvaleCore>(std::move(options));
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        CoreAccess::attach(*engine, *m_core);
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
    // The services go while the application still runs: their saves use its timers.
    void cleanupTestCase() { m_core.reset(); }

private:
    // Declared first so that it goes last: the core writes its files into it when it goes.
    QTemporaryDir m_dir;
    std::unique_ptr<InkvaleCore> m_core;
};

QUICK_TEST_MAIN_WITH_SETUP(settings, Setup)
#include "SettingsQuickTest.moc"
