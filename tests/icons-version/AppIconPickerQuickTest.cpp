/*
 * Runs the picker's QML tests on a core that is created when the first engine appears, so the QML
 * finds its services attached and its modules on the resource path.
 */
#include "CoreAccess.h"
#include "core/InkvaleCore.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(InkvalePlugin)

// The picker's colours come from the theme, which reads the core's tracker.
class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // A later engine shares this core.
        if (!m_core)
            m_core = new InkvaleCore(InkvaleCore::Options{}, this);
        CoreAccess::attach(*engine, *m_core);
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

private:
    InkvaleCore *m_core = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(app_icon_picker, Setup)
#include "AppIconPickerQuickTest.moc"
