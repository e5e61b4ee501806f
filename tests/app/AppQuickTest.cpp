#include "CoreAccess.h"
#include "core/InkvaleCore.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(InkvalePlugin)

// The app's module is linked in; its qmldir is found among the resources.
class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // Each test file gets an engine of its own; the services outlive all of them.
        if (!m_core)
            m_core = new InkvaleCore(InkvaleCore::Options{}, this);
        CoreAccess::attach(*engine, *m_core);
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

private:
    InkvaleCore *m_core = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(app, Setup)
#include "AppQuickTest.moc"
