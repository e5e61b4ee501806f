#include "CoreAccess.h"
#include "SampleSite.h"
#include "ScratchCore.h"
#include "core/InkvaleCore.h"
#include "offline/DownloadManager.h"

#include <QDir>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(InkvalePlugin)

/// What the QML tests may do to the sample site and ask of the downloads behind the screen.
class DownloadFixture : public QObject
{
    Q_OBJECT
public:
    DownloadFixture(SampleSite &site, InkvaleCore &core, QString cacheDir)
        : m_site(site)
        , m_core(core)
        , m_cacheDir(std::move(cacheDir))
    {}
    /// Holds back the answer to one request path, such as a page's record "/c7/p10".
    Q_INVOKABLE void delay(const QString &path, int ms) { m_site.setFault(path, {.delayMs = ms}); }
    /// Answers one request path with an error status from now on.
    Q_INVOKABLE void fail(const QString &path, int status) { m_site.setFault(path, {.status = status}); }
    Q_INVOKABLE void reset() { m_site.reset(); }
    /// What the download manager itself holds as downloaded, apart from what the screen shows.
    Q_INVOKABLE bool isDownloaded(const QString &chapter) const
    {
        return m_core.downloads().downloadedChapterIDs().contains(chapter);
    }
    /// Whether any page record of the chapter is on disk.
    Q_INVOKABLE bool hasStoredPages(const QString &chapter) const
    {
        return !QDir(m_cacheDir + QStringLiteral("/pages/c") + chapter).isEmpty();
    }

private:
    SampleSite &m_site;
    InkvaleCore &m_core;
    QString m_cacheDir;
};

// The app's module is linked in; its qmldir is found among the resources. The sample site runs in this
// process, and the services work on files in a folder of the run's own, with a catalogue of two of the
// site's chapters.
class Setup : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void applicationAvailable()
    {
        m_site = std::make_unique<SampleSite>();
        if (!m_site->listen())
            qFatal("the sample site could not listen");
        m_scratch.start(R"([
            {"id":"1","title":"Quiet Mornings","pages":24},
            {"id":"7","title":"Herbs from Ashgrove Lane","pages":18}
        ])",
                        m_site->siteBase(), m_site->assetBase());
        m_fixture = std::make_unique<DownloadFixture>(*m_site, m_scratch.core(),
                                                      m_scratch.path(QStringLiteral("cache")));
        qmlRegisterSingletonInstance("ArchiveDownloadTest", 1, 0, "DownloadFixture", m_fixture.get());
    }
    void qmlEngineAvailable(QQmlEngine *engine) { m_scratch.attach(*engine); }
    // The services go while the application still runs: their saves use its timers.
    void cleanupTestCase()
    {
        m_fixture.reset();
        m_scratch.stop();
        m_site.reset();
    }

private:
    ScratchCore m_scratch;
    std::unique_ptr<SampleSite> m_site;
    std::unique_ptr<DownloadFixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(archive_download, Setup)
#include "ArchiveDownloadQuickTest.moc"
