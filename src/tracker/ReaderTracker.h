#pragma once

#include "ExtraState.h"
#include "PageVisitRecord.h"
#include "model/ChapterInfo.h"
#include "model/PageKey.h"
#include "model/Result.h"
#include "theme/ThemePreset.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class ChapterRepository;
class UserDefaults;
struct CloudReaderSnapshot;

/// Why an import was refused; its description is the message the user sees.
struct ImportError
{
    static constexpr QLatin1StringView domain{"Import"};
    static constexpr int code = 1;
    QString description;
};

/// The reader's memory: the mirror of the comic site's tracking cookies, the preferences, and the
/// statistics. Scalars live in the user-defaults store (read and written straight through), the
/// collections in the reader state file, rewritten whole after every change. Main thread only.
class ReaderTracker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 vosPagesRead READ vosPagesRead NOTIFY scalarsChanged)
    Q_PROPERTY(qint64 vosConsecutivePages READ vosConsecutivePages NOTIFY scalarsChanged)
    Q_PROPERTY(qint64 bestConsecutivePages READ bestConsecutivePages NOTIFY scalarsChanged)
    Q_PROPERTY(QString vosLastPageViewed READ vosLastPageViewed NOTIFY scalarsChanged)
    Q_PROPERTY(QString vosBreakingReadthrough READ vosBreakingReadthrough NOTIFY scalarsChanged)
    Q_PROPERTY(bool vosReturningVisitor READ vosReturningVisitor NOTIFY scalarsChanged)
    Q_PROPERTY(bool httpIsRetina READ httpIsRetina WRITE setHttpIsRetina NOTIFY scalarsChanged)
    Q_PROPERTY(QString readerModeRaw READ readerModeRaw WRITE setReaderModeRaw NOTIFY scalarsChanged)
    Q_PROPERTY(QString themePresetRaw READ themePresetRaw WRITE setThemePresetRaw NOTIFY scalarsChanged)
    Q_PROPERTY(double totalReadingSeconds READ totalReadingSeconds NOTIFY scalarsChanged)
    Q_PROPERTY(double localStateUpdatedAt READ localStateUpdatedAt NOTIFY scalarsChanged)
    Q_PROPERTY(int uniquePagesReadCount READ uniquePagesReadCount NOTIFY uniquePagesReadChanged)

public:
    /// What the tracker works with; the shared instance uses the user's real store, file and catalogue.
    struct Environment
    {
        UserDefaults *defaults = nullptr;
        QString storagePath;
        const ChapterRepository *catalogue = nullptr;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        /// Whether changes reach the widget and the quick action (off for tests that only count).
        bool publishOutside = true;
    };

    explicit ReaderTracker(Environment environment, QObject *parent = nullptr);
    [[nodiscard]] static ReaderTracker &shared();
    /// The documents directory's "inkvale_reader_state.json" (the temporary directory when there is none).
    [[nodiscard]] static QString defaultStoragePath();

    static constexpr qsizetype historyLimit = 150;

    // Scalars (user defaults).
    [[nodiscard]] qint64 vosPagesRead() const;
    [[nodiscard]] qint64 vosConsecutivePages() const;
    [[nodiscard]] qint64 bestConsecutivePages() const;
    [[nodiscard]] QString vosLastPageViewed() const;
    [[nodiscard]] QString vosBreakingReadthrough() const;
    [[nodiscard]] bool vosReturningVisitor() const;
    [[nodiscard]] bool httpIsRetina() const;
    [[nodiscard]] QString readerModeRaw() const;
    [[nodiscard]] QString themePresetRaw() const;
    [[nodiscard]] double totalReadingSeconds() const;
    /// Seconds since 1970 of the last local change; 0 means never.
    [[nodiscard]] double localStateUpdatedAt() const;

    void setVosPagesRead(qint64 value);
    void setVosConsecutivePages(qint64 value);
    void setBestConsecutivePages(qint64 value);
    void setVosLastPageViewed(const QString &value);
    void setVosBreakingReadthrough(const QString &value);
    void setVosReturningVisitor(bool value);
    void setHttpIsRetina(bool value);
    void setReaderModeRaw(const QString &value);
    void setThemePresetRaw(const QString &value);
    void setTotalReadingSeconds(double value);
    void setLocalStateUpdatedAt(double value);

    /// The last page viewed as a key; chapter 1, page 1 when the stored text does not parse.
    [[nodiscard]] PageKey lastViewedKey() const;
    [[nodiscard]] ThemePreset themePreset() const;
    void setThemePreset(ThemePreset preset);

    // Collections (reader state file).
    [[nodiscard]] const QList<PageKey> &favorites() const { return m_state.favorites; }
    [[nodiscard]] const QList<PageVisitRecord> &history() const { return m_state.history; }
    [[nodiscard]] const QMap<QString, double> &dailyReadingSeconds() const
    {
        return m_state.dailyReadingSeconds;
    }
    [[nodiscard]] const QMap<QString, qint64> &dailyPagesRead() const { return m_state.dailyPagesRead; }
    [[nodiscard]] const QMap<QString, double> &chapterReadingSeconds() const
    {
        return m_state.chapterReadingSeconds;
    }
    [[nodiscard]] const QSet<QString> &uniquePagesRead() const { return m_state.uniquePagesRead; }
    [[nodiscard]] int uniquePagesReadCount() const
    {
        return static_cast<int>(m_state.uniquePagesRead.size());
    }
    [[nodiscard]] QString storagePath() const { return m_storagePath; }

    /// Replaces the collections wholesale (a full-state import, a cloud merge).
    void replaceCollections(const ExtraState &state);

    [[nodiscard]] std::optional<PageKey> pendingQuickActionKey() const { return m_pendingQuickActionKey; }
    void setPendingQuickActionKey(const std::optional<PageKey> &key);

    /// Today's local calendar day, "yyyy-MM-dd".
    [[nodiscard]] QString dayKey() const;

    void clearAllData();
    void persistExtraStateToDisk();

    // Visits and statistics.
    void recordPageVisit(const PageKey &key, const QString &chapterTitle);
    void addReadingTime(double seconds, const QString &chapter);
    struct Progress
    {
        qint64 read = 0;
        qint64 total = 0;
    };
    [[nodiscard]] Progress chapterProgress(const ChapterInfo &chapter) const;
    [[nodiscard]] bool isChapterCompleted(const ChapterInfo &chapter) const;
    void markChapter(const ChapterInfo &chapter, bool asRead);
    void markAllPriorChapters(const ChapterInfo &upTo, const QList<ChapterInfo> &chapters);

    // The site's cookies.
    [[nodiscard]] QString exportCookieString() const;
    Result<QString, ImportError> importStateString(const QString &input, bool markPriorRead,
                                                   const QList<ChapterInfo> &chapters);

    // Publishing the reading position outside the app.
    void syncWidgetState();
    void updateQuickActions(const std::optional<PageKey> &key, const std::optional<QString> &chapterTitle);
    /// The quick action's type: the bundle identifier + ".resume".
    [[nodiscard]] static QString quickActionType();

    // Cloud sync (defined with the snapshot, in cloud/).
    [[nodiscard]] CloudReaderSnapshot makeCloudSnapshot() const;
    /// Folds another device's state in: counters by maximum, sets and bookmarks by union, the rest
    /// only from a strictly newer snapshot. Never marks the state as changed locally.
    void mergeCloudSnapshot(const CloudReaderSnapshot &snapshot);

    /// Called at the end of every change to ask for a debounced cloud push.
    void setDebouncedPushRequest(std::function<void()> request);

Q_SIGNALS:
    void scalarsChanged();
    void favoritesChanged();
    void historyChanged();
    void dailyReadingSecondsChanged();
    void dailyPagesReadChanged();
    void chapterReadingSecondsChanged();
    void uniquePagesReadChanged();
    void pendingQuickActionKeyChanged();

private:
    void loadExtraState();
    /// Time stamp, reader state file, debounced cloud push: the end of every change.
    void finishChange();
    void publishWidget(const PageKey &key, const QString &chapterTitle);
    void insertPagesRead(const QString &chapter, qint64 from, qint64 to);

    [[nodiscard]] qint64 integerValue(QLatin1StringView key, qint64 fallback) const;
    [[nodiscard]] double realValue(QLatin1StringView key, double fallback) const;
    [[nodiscard]] bool booleanValue(QLatin1StringView key, bool fallback) const;
    [[nodiscard]] QString stringValue(QLatin1StringView key, const QString &fallback) const;

    Environment m_env;
    QString m_storagePath;
    ExtraState m_state;
    std::optional<PageKey> m_pendingQuickActionKey;
    std::function<void()> m_debouncedPushRequest;
};
