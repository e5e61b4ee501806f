#include "InkvaleCore.h"

#include "catalogue/ChapterRepository.h"
#include "cloud/CloudEntitlements.h"
#include "cloud/CloudSyncManager.h"
#include "integration/PositionPublisher.h"
#include "offline/DownloadManager.h"
#include "platform/Directories.h"
#include "platform/Entitlements.h"
#include "platform/NetworkWatch.h"
#include "platform/SaveQueue.h"
#include "platform/StaleFiles.h"
#include "platform/UserDefaults.h"
#include "search/TranscriptIndex.h"
#include "site/VOSClient.h"
#include "tracker/ReaderTracker.h"
#include "tracker/ReadingTimerManager.h"
#include "tracker/SpoilerGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QtConcurrent/QtConcurrentRun>

InkvaleCore::InkvaleCore()
    : InkvaleCore(Options{})
{}

InkvaleCore::InkvaleCore(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    m_defaults = std::make_unique<UserDefaults>(
        m_options.settingsPath.isEmpty() ? UserDefaults::standardPath() : m_options.settingsPath);
    m_catalogue = std::make_unique<ChapterRepository>(
        m_options.catalogueFiles.isEmpty() ? ChapterRepository::defaultBundleFiles()
                                           : m_options.catalogueFiles,
        m_options.catalogueFolder.isEmpty() ? Directories::documents() : m_options.catalogueFolder);
    m_network = std::make_unique<QNetworkAccessManager>();
    m_client = std::make_unique<VOSClient>(
        m_options.cacheDir.isEmpty() ? VOSClient::defaultCacheDir() : m_options.cacheDir, m_network.get());
    m_transcripts = std::make_unique<TranscriptIndex>(m_client->cacheDir());
    connect(m_client.get(), &VOSClient::pageCached, m_transcripts.get(), &TranscriptIndex::indexPage);
    connect(m_client.get(), &VOSClient::chapterDataDeleted, m_transcripts.get(),
            &TranscriptIndex::removeChapter);
    connect(m_client.get(), &VOSClient::cacheCleared, m_transcripts.get(), &TranscriptIndex::reset);
    m_saves = std::make_unique<SaveQueue>(m_options.saveInterval);
    // Reading the entitlements scans the whole executable (tens of milliseconds when it carries none);
    // both lists are kept once read, so the first widget save and the sync manager find them ready.
    (void)QtConcurrent::run([] {
        (void)Entitlements::signedApplicationGroups();
        (void)CloudEntitlements::readSignedEntitlements();
    });
    // What a killed writer of ours left behind, in every folder we write, off the caller's thread.
    QStringList folders{QFileInfo(m_defaults->filePath()).absolutePath(), Directories::documents()};
    if (!m_options.statePath.isEmpty())
        folders.append(QFileInfo(m_options.statePath).absolutePath());
    (void)QtConcurrent::run([folders, cache = m_client->cacheDir()]() mutable {
        folders.append(cache);
        for (const QString &below : QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            folders.append(QDir(cache).filePath(below));
        StaleFiles::sweep(folders);
    });

    ReaderTracker::Environment tracking;
    tracking.defaults = m_defaults.get();
    tracking.storagePath = m_options.statePath;
    tracking.catalogue = m_catalogue.get();
    tracking.now = m_options.now;
    tracking.saves = m_saves.get();
    tracking.watchFiles = m_options.watchFiles;
    m_tracker = std::make_unique<ReaderTracker>(std::move(tracking));
    m_timer = std::make_unique<ReadingTimerManager>(*m_tracker, m_options.now);
    m_downloads = std::make_unique<DownloadManager>(
        *m_client, *m_defaults, [tracker = m_tracker.get()] { return tracker->httpIsRetina(); });
    // Offline counts are of one image size; the setting can change here, by a cookie import or a merge.
    connect(m_tracker.get(), &ReaderTracker::changed, m_downloads.get(),
            [this, retina = m_tracker->httpIsRetina()](TrackerChanges what) mutable {
                if (!what.testFlag(TrackerChange::scalars) || m_tracker->httpIsRetina() == retina)
                    return;
                retina = m_tracker->httpIsRetina();
                m_downloads->imageSizeChanged();
            });
    m_publisher = std::make_unique<PositionPublisher>(*m_tracker, *m_catalogue, *m_saves);
    m_spoilers = std::make_unique<SpoilerGuard>(*m_tracker, *m_catalogue);

    // Until the sync manager exists, the first change of this device's own makes it and asks for
    // the push; from then on the manager follows the tracker itself.
    connect(m_tracker.get(), &ReaderTracker::changed, this, [this](TrackerChanges what) {
        if (what.testFlag(TrackerChange::local) && !m_sync)
            sync().scheduleDebouncedPush();
    });
}

InkvaleCore::~InkvaleCore()
{
    flush();
    // The sync manager works on the tracker and the settings: it goes before them.
    m_sync.reset();
}

CloudSyncManager &InkvaleCore::sync()
{
    if (!m_sync) {
        m_sync = std::make_unique<CloudSyncManager>(
            CloudSyncManager::userEnvironment(*m_tracker, *m_defaults, m_options.syncAtLaunch));
    }
    return *m_sync;
}

void InkvaleCore::flush()
{
    m_saves->flush();
}

void InkvaleCore::enterBackground()
{
    m_publisher->publish();
    m_saves->startRequested();
}

bool InkvaleCore::finishBeforeExit(std::chrono::milliseconds pushLimit)
{
    flush();
    const bool finished = !m_sync || m_sync->finishBeforeQuit(pushLimit);
    // A merge that the push's pull brought in is saved too.
    flush();
    return finished;
}

NetworkWatch &InkvaleCore::networkWatch()
{
    if (!m_networkWatch)
        m_networkWatch = std::make_unique<NetworkWatch>();
    return *m_networkWatch;
}
