#include "CoreAccess.h"
#include "ScratchCore.h"
#include "core/InkvaleCore.h"
#include "offline/DownloadManager.h"
#include "platform/UserDefaults.h"

#include <QQmlEngine>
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
        {
            UserDefaults defaults(m_scratch.path(QStringLiteral("defaults.ini")));
            defaults.setStringList(DownloadManager::userDefaultsKey, {QStringLiteral("1")});
            defaults.synchronize();
        }
        m_scratch.start(R"([
            {"id":"1","title":"Quiet Mornings","pages":24},
            {"id":"2","title":"Harbour Lights","pages":40},
            {"id":"3","title":"Lanterns","pages":20}
        ])");
    }
    void qmlEngineAvailable(QQmlEngine *engine) { m_scratch.attach(*engine); }
    // The services go while the application still runs: their saves use its timers.
    void cleanupTestCase() { m_scratch.stop(); }

private:
    ScratchCore m_scratch;
};

QUICK_TEST_MAIN_WITH_SETUP(settings, Setup)
#include "SettingsQuickTest.moc"
