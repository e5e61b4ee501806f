#include "CoreAccess.h"
#include "SampleSite.h"
#include "core/InkvaleCore.h"
#include "model/Config.h"
#include "site/VOSClient.h"
#include "tracker/ReaderTracker.h"
#include "tracker/SpoilerGuard.h"

#include <QDir>
#include <QTcpServer>

#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(InkvalePlugin)

/// What the QML tests may do to the sample site: slow a path down, fail it, or put it right again.
class SiteControl : public QObject
{
    Q_OBJECT
public:
    explicit SiteControl(SampleSite &site)
        : m_site(site)
    {}
    Q_INVOKABLE void delay(const QString &path, int ms) { m_site.setFault(path, {.delayMs = ms}); }
    Q_INVOKABLE void fail(const QString &path, int status) { m_site.setFault(path, {.status = status}); }
    Q_INVOKABLE void oversize(const QString &path, double bytes)
    {
        m_site.setFault(path, {.oversizeBytes = static_cast<qint64>(bytes)});
    }
    /// The image host stops answering at all: connections are refused, as with no network.
    Q_INVOKABLE void goOffline()
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        const quint16 port = closed.serverPort();
        closed.close();
        Config::setAssetBase(QStringLiteral("http://127.0.0.1:%1").arg(port));
    }
    Q_INVOKABLE void publish(const QString &chapter, int pages) { m_site.publishPages(chapter, pages); }
    Q_INVOKABLE void reset()
    {
        m_site.reset();
        Config::setAssetBase(m_site.assetBase());
    }
    Q_INVOKABLE int requests(const QString &path) const { return m_site.requestCount(path); }
    Q_INVOKABLE QString pageImagePath(const QString &chapter, int page, bool retina) const
    {
        return SampleSite::pageImagePath(chapter, page, retina);
    }

private:
    SampleSite &m_site;
};

/// What the QML tests may do to the reading state: start again from nothing read.
class ReadingControl : public QObject
{
    Q_OBJECT
public:
    explicit ReadingControl(ReaderTracker &tracker, QObject *parent)
        : QObject(parent)
        , m_tracker(tracker)
    {}
    Q_INVOKABLE void forget() { m_tracker.clearAllData(); }

private:
    ReaderTracker &m_tracker;
};

// The app's module is linked in; its qmldir is found among the resources. The sample site runs in this
// process for the whole run, and the reader reaches it through the configured bases.
class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        // Every run starts without the pages an earlier run cached, so faults reach the reader.
        QDir(VOSClient::defaultCacheDir()).removeRecursively();
        m_site = new SampleSite(this);
        if (!m_site->listen())
            qFatal("the sample site could not listen");
        Config::setSiteBase(m_site->siteBase());
        Config::setAssetBase(m_site->assetBase());
        m_control = new SiteControl(*m_site);
        m_control->setParent(this);
    }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // Each test file gets an engine of its own; the services outlive all of them.
        if (!m_core)
            m_core = new InkvaleCore(InkvaleCore::Options{}, this);
        CoreAccess::attach(*engine, *m_core);
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->rootContext()->setContextProperty(QStringLiteral("sampleSite"), m_control);
        // The tests turn spoiler-safe mode on and off as the settings screen would.
        engine->rootContext()->setContextProperty(QStringLiteral("spoilers"), &m_core->spoilers());
        engine->rootContext()->setContextProperty(QStringLiteral("reading"),
                                                  new ReadingControl(m_core->tracker(), engine));
    }

private:
    SampleSite *m_site = nullptr;
    SiteControl *m_control = nullptr;
    InkvaleCore *m_core = nullptr;
};

QUICK_TEST_MAIN_WITH_SETUP(reader, Setup)
#include "ReaderQuickTest.moc"
