#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "offline/DownloadManager.h"

class ChapterRepository;
class CloudSyncManager;
class ReaderTracker;
class ReadingTimerManager;
class SpoilerGuard;
class VOSClient;

/// The settings tab: what its cards show and what their controls do. Every setting writes straight
/// through to the service that keeps it; the screen itself holds only its segment, the cache size
/// text and which alert is up.
class SettingsViewModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT

    /// 0 for the settings cards, 1 for the tracker's segment.
    Q_PROPERTY(
        int selectedSection READ selectedSection WRITE setSelectedSection NOTIFY selectedSectionChanged)
    Q_PROPERTY(QString title READ title NOTIFY selectedSectionChanged)
    Q_PROPERTY(QStringList sectionNames READ sectionNames CONSTANT)

    Q_PROPERTY(int downloadedCount READ downloadedCount NOTIFY downloadsChanged)
    Q_PROPERTY(QString offlineSummary READ offlineSummary NOTIFY downloadsChanged)
    Q_PROPERTY(bool canDeleteDownloads READ canDeleteDownloads NOTIFY downloadsChanged)
    Q_PROPERTY(bool isDownloadingAll READ isDownloadingAll NOTIFY bulkChanged)
    Q_PROPERTY(QString bulkProgressText READ bulkProgressText NOTIFY bulkChanged)
    /// From 0 to 1; a bulk download with nothing to fetch counts its total as 1.
    Q_PROPERTY(double bulkProgress READ bulkProgress NOTIFY bulkChanged)

    /// "Check Offline Files": running, how far ("Checking 120 of 240 pages"), as a share from 0 to 1,
    /// and the outcome of the last run ("All 240 pages are fine"), empty before the first.
    Q_PROPERTY(bool isCheckingOffline READ isCheckingOffline NOTIFY offlineCheckChanged)
    Q_PROPERTY(QString offlineCheckProgressText READ offlineCheckProgressText NOTIFY offlineCheckChanged)
    Q_PROPERTY(double offlineCheckProgress READ offlineCheckProgress NOTIFY offlineCheckChanged)
    Q_PROPERTY(QString offlineCheckResult READ offlineCheckResult NOTIFY offlineCheckChanged)

    /// "Calculating..." until the walk over the cache folder comes back.
    Q_PROPERTY(QString cacheSize READ cacheSize NOTIFY cacheSizeChanged)

    Q_PROPERTY(bool httpIsRetina READ httpIsRetina WRITE setHttpIsRetina NOTIFY trackerChanged)
    Q_PROPERTY(QString themePresetRaw READ themePresetRaw WRITE setThemePresetRaw NOTIFY trackerChanged)
    /// The picker's index of the stored preset; text that names none counts as the light preset.
    Q_PROPERTY(int themePresetIndex READ themePresetIndex NOTIFY trackerChanged)
    /// {raw, label, isDark} per preset, in picker order.
    Q_PROPERTY(QVariantList themePresets READ themePresets CONSTANT)

    /// Honest reading time: the timer stops while the window is away and once a page sits idle.
    Q_PROPERTY(bool honestTiming READ honestTiming WRITE setHonestTiming NOTIFY readingSettingsChanged)
    /// Pages and chapters past the furthest page read stay covered until the reader asks to see them.
    Q_PROPERTY(
        bool spoilerSafeMode READ spoilerSafeMode WRITE setSpoilerSafeMode NOTIFY readingSettingsChanged)
    /// {label, value} per choice of the longest a page counts without input, in seconds.
    Q_PROPERTY(QVariantList idleLimitChoices READ idleLimitChoices CONSTANT)
    Q_PROPERTY(int idleLimitIndex READ idleLimitIndex WRITE setIdleLimitIndex NOTIFY readingSettingsChanged)
    /// {label, value} per hour a new reading day may start at, 0:00 to 6:00.
    Q_PROPERTY(QVariantList dayStartChoices READ dayStartChoices CONSTANT)
    Q_PROPERTY(int dayStartHour READ dayStartHour WRITE setDayStartHour NOTIFY readingSettingsChanged)
    /// Pages a download fetches at once, 1 to 6.
    Q_PROPERTY(int downloadParallelism READ downloadParallelism WRITE setDownloadParallelism NOTIFY
                   readingSettingsChanged)
    Q_PROPERTY(QVariantList parallelismChoices READ parallelismChoices CONSTANT)

    Q_PROPERTY(bool autoSyncEnabled READ autoSyncEnabled WRITE setAutoSyncEnabled NOTIFY syncChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY syncChanged)
    Q_PROPERTY(QString syncStatus READ syncStatus NOTIFY syncChanged)
    Q_PROPERTY(bool hasLastSynced READ hasLastSynced NOTIFY syncChanged)
    /// How long ago the last sync was, kept current while it is shown.
    Q_PROPERTY(QString lastSyncedText READ lastSyncedText NOTIFY lastSyncedTextChanged)

    Q_PROPERTY(bool showResetConfirm READ showResetConfirm WRITE setShowResetConfirm NOTIFY alertsChanged)
    Q_PROPERTY(bool showDeleteAllDownloadsConfirm READ showDeleteAllDownloadsConfirm WRITE
                   setShowDeleteAllDownloadsConfirm NOTIFY alertsChanged)

    /// "v", the version, then the build number: "v2.3 (ci41)".
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    /// {label, url} per link of the about card; an address that does not parse has no row.
    Q_PROPERTY(QVariantList aboutLinks READ aboutLinks CONSTANT)

public:
    struct Services
    {
        ChapterRepository *catalogue = nullptr;
        ReaderTracker *tracker = nullptr;
        DownloadManager *downloads = nullptr;
        VOSClient *client = nullptr;
        CloudSyncManager *sync = nullptr;
        ReadingTimerManager *timer = nullptr;
        SpoilerGuard *spoilers = nullptr;
    };

    /// Made in QML: it works with the services of the engine's core.
    explicit SettingsViewModel(QObject *parent = nullptr);
    explicit SettingsViewModel(const Services &services, QObject *parent = nullptr);
    void classBegin() override;
    void componentComplete() override {}

    [[nodiscard]] int selectedSection() const { return m_section; }
    void setSelectedSection(int section);
    [[nodiscard]] QString title() const;
    [[nodiscard]] QStringList sectionNames() const;

    [[nodiscard]] int downloadedCount() const;
    [[nodiscard]] QString offlineSummary() const;
    [[nodiscard]] bool canDeleteDownloads() const { return downloadedCount() > 0; }
    [[nodiscard]] bool isDownloadingAll() const;
    [[nodiscard]] QString bulkProgressText() const;
    [[nodiscard]] double bulkProgress() const;
    /// The share of a bulk download done: index out of the larger of total and 1.
    [[nodiscard]] static double bulkFraction(int index, int total);

    [[nodiscard]] bool isCheckingOffline() const;
    [[nodiscard]] QString offlineCheckProgressText() const;
    [[nodiscard]] double offlineCheckProgress() const;
    [[nodiscard]] QString offlineCheckResult() const { return m_offlineCheckResult; }
    /// The line a finished check leaves: "All 240 pages are fine", "Repaired 3 pages; 1 still missing".
    [[nodiscard]] static QString offlineCheckResultText(const DownloadManager::VerifyReport &report);

    [[nodiscard]] QString cacheSize() const { return m_cacheSize; }

    [[nodiscard]] bool httpIsRetina() const;
    void setHttpIsRetina(bool retina);
    [[nodiscard]] QString themePresetRaw() const;
    void setThemePresetRaw(const QString &raw);
    [[nodiscard]] int themePresetIndex() const;
    [[nodiscard]] static QVariantList themePresets();

    [[nodiscard]] bool honestTiming() const;
    void setHonestTiming(bool honest);
    [[nodiscard]] bool spoilerSafeMode() const;
    void setSpoilerSafeMode(bool on);
    [[nodiscard]] static QVariantList idleLimitChoices();
    [[nodiscard]] int idleLimitIndex() const;
    void setIdleLimitIndex(int index);
    [[nodiscard]] static QVariantList dayStartChoices();
    [[nodiscard]] int dayStartHour() const;
    [[nodiscard]] int downloadParallelism() const;
    void setDownloadParallelism(int pages);
    [[nodiscard]] static QVariantList parallelismChoices();
    void setDayStartHour(int hour);

    [[nodiscard]] bool autoSyncEnabled() const;
    void setAutoSyncEnabled(bool enabled);
    [[nodiscard]] bool isSyncing() const;
    [[nodiscard]] QString syncStatus() const;
    [[nodiscard]] bool hasLastSynced() const;
    [[nodiscard]] QString lastSyncedText() const { return m_lastSyncedText; }
    /// "5 sec ago", "3 min ago", "2 hr ago", "4 days ago"; a time ahead of now reads as now.
    [[nodiscard]] static QString relativeTime(const QDateTime &then, const QDateTime &now);

    [[nodiscard]] bool showResetConfirm() const { return m_showReset; }
    void setShowResetConfirm(bool show);
    [[nodiscard]] bool showDeleteAllDownloadsConfirm() const { return m_showDeleteAll; }
    void setShowDeleteAllDownloadsConfirm(bool show);

    [[nodiscard]] static QString versionText();
    [[nodiscard]] static QVariantList aboutLinks();

    /// For tests: the clock the relative time is measured against.
    void setClock(std::function<QDateTime()> now);

    /// Starts a fresh walk over the cache folder; the text reads "Calculating..." until it returns.
    Q_INVOKABLE void refreshCacheSize();
    Q_INVOKABLE void clearCache();
    Q_INVOKABLE void downloadAll();
    Q_INVOKABLE void stopDownloadingAll();
    /// Checks every chapter with anything offline, decoding each page, and repairs what it can: damaged
    /// files are fetched again, and so are the pages missing from downloaded chapters.
    Q_INVOKABLE void checkOfflineFiles();
    Q_INVOKABLE void stopCheckingOfflineFiles();
    /// The delete alert's confirmation: every download forgotten, then the size measured again.
    Q_INVOKABLE void deleteAllDownloads();
    /// The reset alert's confirmation.
    Q_INVOKABLE void resetReadingData();
    Q_INVOKABLE void syncNow();
    Q_INVOKABLE void pushBackup();
    Q_INVOKABLE void openLink(const QString &url);
    /// For screenshots and tests: the bulk-download rows as if `index` of `total` were done, with
    /// nothing fetched; a negative index goes back to what the downloads hold.
    Q_INVOKABLE void previewBulkDownload(int index, int total);

Q_SIGNALS:
    void selectedSectionChanged();
    void downloadsChanged();
    void bulkChanged();
    void cacheSizeChanged();
    void trackerChanged();
    void readingSettingsChanged();
    void syncChanged();
    void lastSyncedTextChanged();
    void alertsChanged();
    void offlineCheckChanged();

private:
    void attach(const Services &services);
    void setCacheSize(const QString &text);
    void updateLastSyncedText();
    QCoro::Task<> measureCache(int generation);
    QCoro::Task<> clearThenMeasure();
    QCoro::Task<> deleteDownloadsThenMeasure();
    QCoro::Task<> runOfflineCheck();

    Services m_services;
    int m_section = 0;
    QString m_cacheSize;
    /// Only the newest walk's result is shown; an older one may finish after it.
    int m_cacheGeneration = 0;
    QString m_offlineCheckResult;
    bool m_showReset = false;
    bool m_showDeleteAll = false;
    int m_previewIndex = -1;
    int m_previewTotal = 0;
    QString m_lastSyncedText;
    QTimer m_relativeTimer;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTimeUtc(); };
};
