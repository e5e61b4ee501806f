/*
 * Gives the settings screen its texts, choices and switches from the services handed to attach(),
 * and passes the reader's changes back to them. A change usually goes from a setter to its
 * service, whose signal comes back through the connections made in attach() and makes QML read the
 * getter again. A service that is absent gives its getters a plain default and makes its actions
 * do nothing. Slow work on the cache and the downloads runs in coroutines, which check that this
 * object still exists before they touch it again.
 */
#include "SettingsViewModel.h"

#include "CoreAccess.h"
#include "catalogue/ChapterRepository.h"
#include "cloud/CloudSyncManager.h"
#include "core/InkvaleCore.h"
#include "model/Config.h"
#include "offline/DownloadManager.h"
#include "site/VOSClient.h"
#include "theme/ThemePreset.h"
#include "tracker/ReaderTracker.h"
#include "tracker/ReadingTimerManager.h"
#include "tracker/SpoilerGuard.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Shared by the constructors and refreshCacheSize(), so the text is the same before the first walk
// and during later ones.
const QString calculating = u"Calculating..."_s;

} // namespace

SettingsViewModel::SettingsViewModel(QObject *parent)
    : QObject(parent)
    , m_cacheSize(calculating)
{}

SettingsViewModel::SettingsViewModel(const Services &services, QObject *parent)
    : QObject(parent)
    , m_cacheSize(calculating)
{
    attach(services);
}

void SettingsViewModel::classBegin()
{
    // The tracker stands for the whole set: when it is there, attach() has already run, and a
    // second run would connect the signals twice.
    if (m_services.tracker)
        return;
    InkvaleCore &core = CoreAccess::of(this);
    // Asking for the sync manager makes it when nothing has yet: its toggle and status live here.
    attach({&core.catalogue(), &core.tracker(), &core.downloads(), &core.client(), &core.sync(),
            &core.timer(), &core.spoilers()});
}

void SettingsViewModel::attach(const Services &services)
{
    // Stored first, because the calls at the end of this method read m_services. Timer, spoilers
    // and sync may be left out.
    m_services = services;
    // The offline summary has a number from the catalogue and one from the downloads, so a change
    // in either must refresh it.
    connect(services.catalogue, &ChapterRepository::chaptersChanged, this,
            &SettingsViewModel::downloadsChanged);
    connect(services.downloads, &DownloadManager::downloadedChapterIDsChanged, this,
            &SettingsViewModel::downloadsChanged);
    // These signals share one type, so a list of member pointers can connect them in a loop.
    for (auto signal :
         {&DownloadManager::isDownloadingAllChanged, &DownloadManager::downloadAllCurrentIndexChanged,
          &DownloadManager::downloadAllTotalChanged})
        connect(services.downloads, signal, this, &SettingsViewModel::bulkChanged);
    connect(services.downloads, &DownloadManager::verifyProgressChanged, this,
            &SettingsViewModel::offlineCheckChanged);
    connect(services.tracker, &ReaderTracker::changed, this, &SettingsViewModel::trackerChanged);
    connect(services.tracker, &ReaderTracker::dayStartHourChanged, this,
            &SettingsViewModel::readingSettingsChanged);
    if (services.timer)
        connect(services.timer, &ReadingTimerManager::settingsChanged, this,
                &SettingsViewModel::readingSettingsChanged);
    if (services.spoilers) {
        // The guard also speaks of reveals and of the furthest page; only the mode is a setting.
        connect(services.spoilers, &SpoilerGuard::changed, this,
                [this, shown = services.spoilers->enabled()]() mutable {
                    // The lambda remembers the mode it last announced. When the guard reports a
                    // reveal the mode is still the same, and the reading settings are not read
                    // again for nothing.
                    if (m_services.spoilers->enabled() == shown)
                        return;
                    shown = m_services.spoilers->enabled();
                    Q_EMIT readingSettingsChanged();
                });
    }
    if (services.sync) {
        for (auto signal : {&CloudSyncManager::autoSyncEnabledChanged, &CloudSyncManager::isSyncingChanged,
                            &CloudSyncManager::statusMessageChanged, &CloudSyncManager::lastSyncedAtChanged})
            connect(services.sync, signal, this, &SettingsViewModel::syncChanged);
        // This signal has two jobs: syncChanged refreshes hasLastSynced, while the text has its
        // own signal and must be worked out again.
        connect(services.sync, &CloudSyncManager::lastSyncedAtChanged, this,
                &SettingsViewModel::updateLastSyncedText);
    }
    // The relative time ticks on by itself, so it is measured again every second while there is one.
    m_relativeTimer.setInterval(1000);
    connect(&m_relativeTimer, &QTimer::timeout, this, &SettingsViewModel::updateLastSyncedText);
    updateLastSyncedText();
    refreshCacheSize();
}

void SettingsViewModel::setSelectedSection(int section)
{
    // An index outside the two segments goes to the nearest one: 5 becomes 1 and -1 becomes 0.
    section = std::clamp(section, 0, 1);
    if (section == m_section)
        return;
    m_section = section;
    Q_EMIT selectedSectionChanged();
}

QString SettingsViewModel::title() const
{
    return m_section == 0 ? u"Settings"_s : u"Reading Tracker"_s;
}

QStringList SettingsViewModel::sectionNames() const
{
    return {u"Settings"_s, u"Tracker & Cookies"_s};
}

int SettingsViewModel::downloadedCount() const
{
    return m_services.downloads ? static_cast<int>(m_services.downloads->downloadedChapterIDs().size()) : 0;
}

QString SettingsViewModel::offlineSummary() const
{
    // With 12 chapters downloaded out of 40 the line reads "12 of 40 available offline".
    const qsizetype chapters = m_services.catalogue ? m_services.catalogue->chapters().size() : 0;
    return QString::number(downloadedCount()) + u" of "_s + QString::number(chapters) +
           u" available offline"_s;
}

bool SettingsViewModel::isDownloadingAll() const
{
    // A preview hides the real downloads in this getter and the two after it. Index 0 is a valid
    // preview, so only a negative value means there is none.
    if (m_previewIndex >= 0)
        return true;
    return m_services.downloads && m_services.downloads->isDownloadingAll();
}

QString SettingsViewModel::bulkProgressText() const
{
    if (m_previewIndex >= 0)
        return QString::number(m_previewIndex) + u'/' + QString::number(m_previewTotal);
    if (!m_services.downloads)
        return u"0/0"_s;
    return QString::number(m_services.downloads->downloadAllCurrentIndex()) + u'/' +
           QString::number(m_services.downloads->downloadAllTotal());
}

double SettingsViewModel::bulkProgress() const
{
    if (m_previewIndex >= 0)
        return bulkFraction(m_previewIndex, m_previewTotal);
    if (!m_services.downloads)
        return 0;
    return bulkFraction(m_services.downloads->downloadAllCurrentIndex(),
                        m_services.downloads->downloadAllTotal());
}

double SettingsViewModel::bulkFraction(int index, int total)
{
    // The cast comes before the division, which would otherwise drop the fraction: 3 of 12 gives
    // 0.25. A total of 0 divides by 1, and an index past the total, such as 5 of 4, stops at 1.
    // The offline check uses this too.
    return std::clamp(static_cast<double>(index) / std::max(total, 1), 0.0, 1.0);
}

namespace {
// The picker's index is a position in this list, and idleLimitIndex() takes the first entry that
// is large enough, so the values must stay in rising order.
constexpr int idleLimitMinutes[] = {1, 2, 3, 5, 10, 15, 30};
} // namespace

bool SettingsViewModel::honestTiming() const
{
    // Without a timer this reads as on, unlike the other switches here, which read as off.
    return !m_services.timer || m_services.timer->honestTiming();
}

void SettingsViewModel::setHonestTiming(bool honest)
{
    // Nothing is announced here; the timer's settingsChanged signal brings the new value back to
    // QML.
    if (m_services.timer)
        m_services.timer->setHonestTiming(honest);
}

bool SettingsViewModel::spoilerSafeMode() const
{
    return m_services.spoilers && m_services.spoilers->enabled();
}

void SettingsViewModel::setSpoilerSafeMode(bool on)
{
    if (m_services.spoilers)
        m_services.spoilers->setEnabled(on);
}

QVariantList SettingsViewModel::idleLimitChoices()
{
    QVariantList choices;
    // Labels are in minutes but values are in seconds, the unit the timer takes: "5 minutes"
    // carries 300.
    for (int minutes : idleLimitMinutes)
        choices.append(QVariantMap{{u"label"_s, minutes == 1 ? u"1 minute"_s : u"%1 minutes"_s.arg(minutes)},
                                   {u"value"_s, minutes * 60}});
    return choices;
}

int SettingsViewModel::idleLimitIndex() const
{
    const int seconds = m_services.timer ? m_services.timer->idleLimitSeconds()
                                         : ReadingTimerManager::defaultIdleLimitSeconds;
    // A value set elsewhere shows as the nearest choice not below it.
    for (int i = 0; i < int(std::size(idleLimitMinutes)); ++i) {
        // A limit of 240 seconds passes over 3 minutes (180) and stops at 5 minutes (300), index
        // 3.
        if (idleLimitMinutes[i] * 60 >= seconds)
            return i;
    }
    // A limit above the longest choice, such as 3600 seconds, shows as that last choice. The
    // stored limit itself is not changed by reading it.
    return int(std::size(idleLimitMinutes)) - 1;
}

void SettingsViewModel::setIdleLimitIndex(int index)
{
    // An index outside the list, such as the -1 of a picker with nothing chosen, is ignored.
    if (m_services.timer && index >= 0 && index < int(std::size(idleLimitMinutes)))
        m_services.timer->setIdleLimitSeconds(idleLimitMinutes[index] * 60);
}

QVariantList SettingsViewModel::dayStartChoices()
{
    QVariantList choices;
    // The highest hour is included, and the position of a row equals its hour because the list
    // starts at 0.
    for (int hour = 0; hour <= ReadingStatistics::maxDayStartHour; ++hour)
        choices.append(QVariantMap{{u"label"_s, hour == 0 ? u"Midnight (0:00)"_s : u"%1:00"_s.arg(hour)},
                                   {u"value"_s, hour}});
    return choices;
}

int SettingsViewModel::downloadParallelism() const
{
    return m_services.downloads ? m_services.downloads->parallelism() : DownloadManager::defaultParallelism;
}

void SettingsViewModel::setDownloadParallelism(int pages)
{
    if (!m_services.downloads || pages == downloadParallelism())
        return;
    m_services.downloads->setParallelism(pages);
    // attach() connects no signal for this value, so it is announced here; without this line the
    // picker would not learn of a change.
    Q_EMIT readingSettingsChanged();
}

QVariantList SettingsViewModel::parallelismChoices()
{
    QVariantList choices;
    // The bounds come from the download manager, so the picker offers the range it declares.
    for (int pages = DownloadManager::minParallelism; pages <= DownloadManager::maxParallelism; ++pages) {
        choices.append(
            QVariantMap{{u"label"_s, pages == 1 ? u"1 page (one at a time)"_s : u"%1 pages"_s.arg(pages)},
                        {u"value"_s, pages}});
    }
    return choices;
}

int SettingsViewModel::dayStartHour() const
{
    return m_services.tracker ? m_services.tracker->dayStartHour() : 0;
}

void SettingsViewModel::setDayStartHour(int hour)
{
    if (m_services.tracker)
        m_services.tracker->setDayStartHour(hour);
}

bool SettingsViewModel::httpIsRetina() const
{
    return m_services.tracker && m_services.tracker->httpIsRetina();
}

void SettingsViewModel::setHttpIsRetina(bool retina)
{
    // Writing the value that is already stored stops here and does not reach the tracker.
    if (m_services.tracker && retina != httpIsRetina())
        m_services.tracker->setHttpIsRetina(retina);
}

QString SettingsViewModel::themePresetRaw() const
{
    return m_services.tracker ? m_services.tracker->themePresetRaw() : QString();
}

void SettingsViewModel::setThemePresetRaw(const QString &raw)
{
    // Only a preset's own name is stored; the theme follows the tracker, so every tab re-colours at once.
    if (!m_services.tracker || raw == themePresetRaw() || !ThemePresets::fromRawValue(raw))
        return;
    m_services.tracker->setThemePresetRaw(raw);
}

int SettingsViewModel::themePresetIndex() const
{
    // Unknown or empty text falls back to the light preset. The index is looked up in allCases(),
    // the same order themePresets() lists, so the two must keep using one source.
    const ThemePreset preset = ThemePresets::fromRawValue(themePresetRaw()).value_or(ThemePreset::vosLight);
    const QList<ThemePreset> all = ThemePresets::allCases();
    return static_cast<int>(std::max<qsizetype>(0, all.indexOf(preset)));
}

QVariantList SettingsViewModel::themePresets()
{
    QVariantList list;
    for (const ThemePreset preset : ThemePresets::allCases()) {
        list.append(QVariantMap{{u"raw"_s, ThemePresets::rawValue(preset)},
                                {u"label"_s, ThemePresets::label(preset)},
                                {u"isDark"_s, ThemePresets::isDark(preset)}});
    }
    return list;
}

bool SettingsViewModel::autoSyncEnabled() const
{
    return m_services.sync && m_services.sync->autoSyncEnabled();
}

void SettingsViewModel::setAutoSyncEnabled(bool enabled)
{
    if (m_services.sync && enabled != autoSyncEnabled())
        m_services.sync->setAutoSyncEnabled(enabled);
}

bool SettingsViewModel::isSyncing() const
{
    return m_services.sync && m_services.sync->isSyncing();
}

QString SettingsViewModel::syncStatus() const
{
    return m_services.sync ? m_services.sync->statusMessage() : QString();
}

bool SettingsViewModel::hasLastSynced() const
{
    // A sync that never took place is an invalid date, which is how the screen tells it from an
    // old one.
    return m_services.sync && m_services.sync->lastSyncedAt().isValid();
}

QString SettingsViewModel::relativeTime(const QDateTime &then, const QDateTime &now)
{
    // A time ahead of the clock gives a negative difference, which is raised to 0 and reads "0 sec
    // ago".
    const qint64 seconds = std::max<qint64>(0, then.secsTo(now));
    if (seconds < 60)
        return QString::number(seconds) + u" sec ago"_s;
    // Whole units are cut, not rounded: 119 seconds read as 1 minute, 3599 as 59 minutes and 86399
    // as 23 hours.
    if (seconds < 3600)
        return QString::number(seconds / 60) + u" min ago"_s;
    if (seconds < 86400)
        return QString::number(seconds / 3600) + u" hr ago"_s;
    const qint64 days = seconds / 86400;
    return QString::number(days) + (days == 1 ? u" day ago"_s : u" days ago"_s);
}

void SettingsViewModel::setClock(std::function<QDateTime()> now)
{
    // The function must be callable, since it is used as soon as there is a last sync; calling an
    // empty one throws.
    m_now = std::move(now);
    updateLastSyncedText();
}

void SettingsViewModel::updateLastSyncedText()
{
    const bool has = hasLastSynced();
    // Starting a running timer would begin its interval again, so it is started only when idle. It
    // stops once there is no last sync to measure.
    if (has && !m_relativeTimer.isActive())
        m_relativeTimer.start();
    else if (!has)
        m_relativeTimer.stop();
    const QString text = has ? relativeTime(m_services.sync->lastSyncedAt(), m_now()) : QString();
    // The timer ticks each second, but past the first minute the text changes far less often, and
    // only a change is announced.
    if (text == m_lastSyncedText)
        return;
    m_lastSyncedText = text;
    Q_EMIT lastSyncedTextChanged();
}

void SettingsViewModel::setShowResetConfirm(bool show)
{
    // Both alerts share one signal, so setting a flag to the value it has must not raise it.
    if (show == m_showReset)
        return;
    m_showReset = show;
    Q_EMIT alertsChanged();
}

void SettingsViewModel::setShowDeleteAllDownloadsConfirm(bool show)
{
    if (show == m_showDeleteAll)
        return;
    m_showDeleteAll = show;
    Q_EMIT alertsChanged();
}

QString SettingsViewModel::versionText()
{
    return Config::appVersionText();
}

QVariantList SettingsViewModel::aboutLinks()
{
    const QString site = Config::siteBase();
    // Parsed only to show the host in the first label; the link itself uses the address as
    // configured.
    const QUrl siteUrl(site);
    const struct
    {
        QString label;
        QString url;
    } links[] = {
        {u"Official Website ("_s + siteUrl.host() + u')', site},
        {u"Join the Patreon (early pages & support)"_s, u"https://www.patreon.com/velvetorchidsaga"_s},
        {u"About the Comic & Its Creators"_s, site + u"/about"_s},
    };
    QVariantList list;
    for (const auto &link : links) {
        const QUrl url(link.url, QUrl::StrictMode);
        // Validity alone is not enough, because QUrl accepts a relative address. Were the site
        // address empty, the last link would be just "/about", which is valid but has no scheme or
        // host, and is dropped here.
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
            list.append(QVariantMap{{u"label"_s, link.label}, {u"url"_s, url.toString()}});
    }
    return list;
}

void SettingsViewModel::setCacheSize(const QString &text)
{
    if (text == m_cacheSize)
        return;
    m_cacheSize = text;
    Q_EMIT cacheSizeChanged();
}

void SettingsViewModel::refreshCacheSize()
{
    if (!m_services.client)
        return;
    setCacheSize(calculating);
    // The number is raised before the walk starts, which makes earlier walks stale at once. The
    // returned task is not kept; the coroutine finishes by itself.
    measureCache(++m_cacheGeneration);
}

QCoro::Task<> SettingsViewModel::measureCache(int generation)
{
    // The screen can be closed while the walk runs. The guard turns null then, and members may be
    // used after the wait only through it.
    QPointer<SettingsViewModel> self(this);
    // The walk runs on the thread pool; only its text comes back here.
    const QString size = co_await m_services.client->calculateCacheSize();
    // If walks 1 and 2 overlap and 1 comes back last, 1 no longer matches the counter and its size
    // is dropped.
    if (self && generation == self->m_cacheGeneration)
        self->setCacheSize(size);
}

void SettingsViewModel::clearCache()
{
    if (m_services.client)
        clearThenMeasure();
}

QCoro::Task<> SettingsViewModel::clearThenMeasure()
{
    QPointer<SettingsViewModel> self(this);
    // The downloads do not see this clearing, so their counts of what is offline are put right here.
    if (m_services.downloads)
        m_services.downloads->cacheEmptied();
    // The size is measured only after the clearing has finished, or the walk could still count
    // files about to go. Until then the old size stays on screen.
    co_await m_services.client->clearCache();
    if (self)
        self->refreshCacheSize();
}

void SettingsViewModel::downloadAll()
{
    if (m_services.downloads && m_services.catalogue)
        m_services.downloads->downloadAll(m_services.catalogue->chapters());
}

void SettingsViewModel::stopDownloadingAll()
{
    if (m_services.downloads)
        m_services.downloads->stopDownloadingAll();
}

bool SettingsViewModel::isCheckingOffline() const
{
    return m_services.downloads && m_services.downloads->isVerifying();
}

QString SettingsViewModel::offlineCheckProgressText() const
{
    // Past this line the downloads service is known to exist, so it can be used without another
    // check.
    if (!isCheckingOffline())
        return {};
    const DownloadManager &downloads = *m_services.downloads;
    const QString verb =
        downloads.verifyPhase() == DownloadManager::VerifyPhase::fetching ? u"Fetching"_s : u"Checking"_s;
    // The chapters are sorted out before the pages are counted.
    if (downloads.verifyTotal() == 0)
        return verb + u"..."_s;
    return u"%1 %2 of %3 pages"_s.arg(verb).arg(downloads.verifyDone()).arg(downloads.verifyTotal());
}

double SettingsViewModel::offlineCheckProgress() const
{
    if (!isCheckingOffline())
        return 0;
    // While the total is still 0 the share is worked out against 1, so the bar stays at the start
    // instead of dividing by zero.
    return bulkFraction(m_services.downloads->verifyDone(), m_services.downloads->verifyTotal());
}

QString SettingsViewModel::offlineCheckResultText(const DownloadManager::VerifyReport &report)
{
    const auto pages = [](qint64 n) { return n == 1 ? u"1 page"_s : QString::number(n) + u" pages"_s; };
    // The order of the cases matters: a stopped run says so even if it had already repaired pages,
    // and a run that checked nothing must not claim that all pages are fine.
    if (report.stopped)
        return u"Check stopped"_s;
    if (report.pagesChecked == 0)
        return u"No pages are offline"_s;
    if (report.damaged == 0 && report.repaired == 0 && report.stillMissing == 0)
        return u"All %1 are fine"_s.arg(pages(report.fine));
    QStringList parts;
    if (report.repaired > 0)
        parts.append(u"Repaired "_s + pages(report.repaired));
    // The wording depends on what came before: 2 missing pages alone read "2 pages missing", but
    // after a repair they read "2 still missing".
    if (report.stillMissing > 0)
        parts.append(parts.isEmpty() ? pages(report.stillMissing) + u" missing"_s
                                     : QString::number(report.stillMissing) + u" still missing"_s);
    return parts.join(u"; "_s);
}

void SettingsViewModel::checkOfflineFiles()
{
    // A check already running is left alone, so pressing the button twice does not start two.
    if (m_services.downloads && m_services.catalogue && !isCheckingOffline())
        runOfflineCheck();
}

void SettingsViewModel::stopCheckingOfflineFiles()
{
    if (m_services.downloads)
        m_services.downloads->stopVerifying();
}

QCoro::Task<> SettingsViewModel::runOfflineCheck()
{
    QPointer<SettingsViewModel> self(this);
    auto check = m_services.downloads->verifyOffline(m_services.catalogue->chapters(),
                                                     DownloadManager::VerifyScope::offline, true);
    // While this waits, progress reaches QML through the connection to verifyProgressChanged, and
    // the result of the previous run stays in place.
    const DownloadManager::VerifyReport report = co_await check;
    if (!self)
        co_return;
    m_offlineCheckResult = offlineCheckResultText(report);
    // The result line belongs to this object and not to the downloads, so its change has to be
    // announced here.
    Q_EMIT offlineCheckChanged();
    // Repairs can fetch files again, so the size shown before the check may no longer hold.
    refreshCacheSize();
}

void SettingsViewModel::deleteAllDownloads()
{
    // The alert closes first, before the slow deletion starts, and also when there is no downloads
    // service.
    setShowDeleteAllDownloadsConfirm(false);
    if (m_services.downloads)
        deleteDownloadsThenMeasure();
}

QCoro::Task<> SettingsViewModel::deleteDownloadsThenMeasure()
{
    QPointer<SettingsViewModel> self(this);
    // Measuring waits for the deletion to end; the guard covers a screen closed in the meantime.
    co_await m_services.downloads->deleteAllDownloads();
    if (self)
        self->refreshCacheSize();
}

void SettingsViewModel::resetReadingData()
{
    setShowResetConfirm(false);
    if (m_services.tracker)
        m_services.tracker->clearAllData();
}

void SettingsViewModel::syncNow()
{
    // A sync in progress is not joined by a second one; pushBackup() keeps the same rule.
    if (m_services.sync && !m_services.sync->isSyncing())
        m_services.sync->syncNow();
}

void SettingsViewModel::pushBackup()
{
    if (m_services.sync && !m_services.sync->isSyncing())
        m_services.sync->pushToCloud();
}

void SettingsViewModel::openLink(const QString &url)
{
    // Only the about card's own addresses leave the app.
    for (const QVariant &link : aboutLinks()) {
        // The text must match the url of a row in aboutLinks() exactly, so QML should pass that
        // value on unchanged. Anything else is ignored.
        if (link.toMap().value(u"url"_s).toString() == url) {
            QDesktopServices::openUrl(QUrl(url));
            return;
        }
    }
}

void SettingsViewModel::previewBulkDownload(int index, int total)
{
    // Negative values all become -1, the mark for no preview. Calling this with 3 and 12 shows a
    // download under way at "3/12" with the bar at 0.25, while the download manager is left
    // untouched.
    m_previewIndex = index < 0 ? -1 : index;
    m_previewTotal = std::max(total, 0);
    Q_EMIT bulkChanged();
}
