#include "CoreAccess.h"
#include "MemoryKeyring.h"
#include "WebDavTestServer.h"
#include "cloud/CloudAccount.h"
#include "core/InkvaleCore.h"
#include "model/Config.h"

#include <QHash>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(InkvalePlugin)

/// What the QML tests know of the server and the keyring: where the server is, the account it takes,
/// and the passwords the keyring holds.
class CloudControl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString baseUrl READ baseUrl CONSTANT)
    Q_PROPERTY(QString user READ user CONSTANT)
    Q_PROPERTY(QString password READ password CONSTANT)
public:
    CloudControl(WebDavTestServer &server, MemoryKeyring &keyring, QObject *parent)
        : QObject(parent)
        , m_server(server)
        , m_keyring(keyring)
    {}
    QString baseUrl() const { return m_server.baseUrl().toString(); }
    QString user() const { return QStringLiteral("reader"); }
    QString password() const { return QStringLiteral("secret"); }
    Q_INVOKABLE QStringList keyringPasswords() const { return m_keyring.entries.values(); }
    Q_INVOKABLE void forgetKeyring() { m_keyring.entries.clear(); }

private:
    WebDavTestServer &m_server;
    MemoryKeyring &m_keyring;
};

// The app's module is linked in; its qmldir is found among the resources. The WebDAV server runs in
// this process for the whole run, the settings live in a folder of the run's own, and every password
// goes to the memory keyring.
class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        // No password from the environment, and no way to reach a real keyring even on a desktop
        // that runs one.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv(CloudAccount::passwordVariable);
        CloudAccount::replaceKeyringForTests(&m_keyring);
        // Nothing the core fetches leaves the machine.
        Config::setSiteBase(QStringLiteral("http://127.0.0.1:9"));
        Config::setAssetBase(QStringLiteral("http://127.0.0.1:9"));
        m_server = std::make_unique<WebDavTestServer>();
        m_server->setCredentials(QStringLiteral("reader"), QStringLiteral("secret"));
        if (!m_server->listen())
            qFatal("the WebDAV test server could not listen");
        InkvaleCore::Options options;
        options.settingsPath = m_dir.filePath(QStringLiteral("defaults.ini"));
        options.statePath = m_dir.filePath(QStringLiteral("state.json"));
        options.catalogueFiles = {};
        options.catalogueFolder = m_dir.filePath(QStringLiteral("none"));
        options.cacheDir = m_dir.filePath(QStringLiteral("cache"));
        options.watchFiles = false;
        m_core = std::make_unique<InkvaleCore>(std::move(options));
        m_control = new CloudControl(*m_server, m_keyring, this);
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        CoreAccess::attach(*engine, *m_core);
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("cloud"), m_control);
    }
    // The services go while the application still runs: their saves use its timers.
    void cleanupTestCase()
    {
        m_core.reset();
        m_server.reset();
        CloudAccount::replaceKeyringForTests(nullptr);
    }

private:
    // Declared first so that it goes last: the core writes its files into it when it goes.
    QTemporaryDir m_dir;
    MemoryKeyring m_keyring;
    std::unique_ptr<WebDavTestServer> m_server;
    std::unique_ptr<InkvaleCore> m_core;
    CloudControl *m_control = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(cloud_account, Setup)
#include "CloudAccountQuickTest.moc"
