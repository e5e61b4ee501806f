#include "CoreAccess.h"
#include "SampleSite.h"
#include "core/InkvaleCore.h"
#include "model/Config.h"
#include "offline/DownloadManager.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QQmlEngine>
#include <QTemporaryDir>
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
        Config::setSiteBase(m_site->siteBase());
        Config::setAssetBase(m_site->assetBase());
        AtomicFile::write(m_dir.filePath(QStringLiteral("chapters.json")), R"([
            {"id":"1","title":"Quiet Mornings","pages":24},
            {"id":"7","title":"Herbs from Ashgrove Lane","pages":18}
        ])");
        InkvaleCore::Options options;
        options.settingsPath = m_dir.filePath(QStringLiteral("defaults.ini"));
        options.statePath = m_dir.filePath(QStringLiteral("state.json"));
        options.catalogueFiles = {m_dir.filePath(QStringLiteral("chapters.json"))};
        options.catalogueFolder = m_dir.filePath(QStringLiteral("none"));
        options.cacheDir = m_dir.filePath(QStringLiteral("cache"));
        options.watchFiles = false;
        m_core = std::make_unique<InkvaleCore>(std::move(options));
        m_fixture =
            std::make_unique<DownloadFixture>(*m_site, *m_core, m_dir.filePath(QStringLiteral("cache")));
        qmlRegisterSingletonInstance("ArchiveDownloadTest", 1, 0, "DownloadFixture", m_fixture.get());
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
        m_site.reset();
    }

private:
    // Declared first so that it goes last: the core writes its files into it when it goes.
    QTemporaryDir m_dir;
    std::unique_ptr<SampleSite> m_site;
    std::unique_ptr<InkvaleCore> m_core;
    std::unique_ptr<DownloadFixture> m_fixture;
};

QUICK_TEST_MAIN_WITH_SETUP(archive_download, Setup)
#include "ArchiveDownloadQuickTest.moc"
