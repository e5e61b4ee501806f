#pragma once

#include "ExtraState.h"
#include "PageVisitRecord.h"
#include "TrackerState.h"
#include "TrackerStore.h"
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
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

class ChapterRepository;
class QFileSystemWatcher;

/// Figures derived from the per-day and per-chapter maps, for the statistics screen and the CLI.
/// Pure functions of what they are given (the clock's day included), so any thread may run them.
namespace ReadingStatistics {

/// The wall-clock hour before which a moment still belongs to the day before: reading past
/// midnight counts for the evening it began.
inline constexpr int maxDayStartHour = 6;
inline constexpr QLatin1StringView dayStartHourKey{"ReadingDayStartHour"};

/// The day a moment is filed under, in `zone`, with the day starting at `dayStartHour`:00 local
/// wall-clock time (so a daylight-saving night moves no visit into the wrong day).
[[nodiscard]] QDate dayOf(const QDateTime &moment, int dayStartHour, const QTimeZone &zone);
[[nodiscard]] QString keyOf(QDate day);
[[nodiscard]] QDate dateOfKey(const QString &key);

struct Day
{
    QDate date;
    double seconds = 0;
    qint64 pages = 0;
};
/// The `count` days up to and including `today`, oldest first, zero where nothing was read.
[[nodiscard]] QList<Day> lastDays(const QMap<QString, double> &seconds, const QMap<QString, qint64> &pages,
                                  QDate today, int count);

struct Runs
{
    /// Reading days in a row up to today; a day not read yet today does not break it.
    int current = 0;
    int longest = 0;
};
/// A reading day is one with reading time or pages.
[[nodiscard]] Runs runs(const QMap<QString, double> &seconds, const QMap<QString, qint64> &pages,
                        QDate today);

inline constexpr int paceWindowDays = 30;
inline constexpr qint64 minimumTimedPages = 20;
struct Pace
{
    /// Median seconds per page; each page of a day weighs the day's own seconds per page.
    double secondsPerPage = 0;
    /// Pages of the window read on days that also have reading time.
    qint64 timedPages = 0;
    [[nodiscard]] bool known() const { return timedPages >= minimumTimedPages && secondsPerPage > 0; }
};
[[nodiscard]] Pace pace(const QMap<QString, double> &seconds, const QMap<QString, qint64> &pages, QDate today,
                        int windowDays = paceWindowDays);

/// Pages of the catalogue not in the set of pages read, counted as chapterProgress counts them.
[[nodiscard]] qint64 unreadPages(const QList<ChapterInfo> &chapters, const PageIdSet &pagesRead);
/// The furthest page read: among the catalogue's chapters that have a page in `pagesRead` (under the
/// canonical or the raw id), the one that comes last in catalogue order, and its highest page. It
/// only moves forward as pages are read, whatever another device did to the last page viewed. Pages
/// of chapters the catalogue lacks have no place in its order and are passed over. The key holds the
/// chapter's canonical id.
[[nodiscard]] std::optional<PageKey> furthestPageRead(const QList<ChapterInfo> &chapters,
                                                      const PageIdSet &pagesRead);
/// Whether `page` comes before `other` in catalogue order (chapters by their place in the list, then
/// pages); false when either chapter is not in the catalogue, since nothing can be said of it.
[[nodiscard]] bool comesBefore(const QList<ChapterInfo> &chapters, const PageKey &page, const PageKey &other);
/// Unread pages at the reader's pace; nothing while the pace rests on too few pages.
[[nodiscard]] std::optional<double> catchUpSeconds(const Pace &pace, qint64 unreadPages);

struct ChapterTime
{
    QString chapter;
    double seconds = 0;
};
/// The chapters read longest, longest first (ties by id), at most `count`.
[[nodiscard]] QList<ChapterTime> topChapters(const QMap<QString, double> &chapterSeconds, int count);

/// The Monday that opens a calendar of `weeks` whole weeks whose last one holds `today`.
[[nodiscard]] QDate calendarStart(QDate today, int weeks);
/// A day's shade on the calendar: 0 for no reading, then 1 to 4: under 10 minutes, under 30, under
/// an hour, an hour or more.
[[nodiscard]] int heatLevel(double seconds);

/// "3 h 05 min", "42 min", "< 1 min".
[[nodiscard]] QString hoursAndMinutes(double seconds);

} // namespace ReadingStatistics

class SaveQueue;
class UserDefaults;

/// Why an import was refused; its description is the message the user sees.
struct ImportError
{
    static constexpr QLatin1StringView domain{"Import"};
    static constexpr int code = 1;
    QString description;
};

/// The reader's memory: the mirror of the comic site's tracking cookies, the preferences, and the
/// statistics, held as one TrackerState. Every change goes through one step that emits changed()
/// once and asks the save queue for a save; the queue's worker writes the scalars (user-defaults
/// store) and the collections (reader state file) together, under a lock shared with other
/// processes, folding in what they wrote. Another process's save is folded in as soon as its files
/// change. Main thread only.
class ReaderTracker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 vosPagesRead READ vosPagesRead NOTIFY changed)
    Q_PROPERTY(qint64 vosConsecutivePages READ vosConsecutivePages NOTIFY changed)
    Q_PROPERTY(qint64 bestConsecutivePages READ bestConsecutivePages NOTIFY changed)
    Q_PROPERTY(QString vosLastPageViewed READ vosLastPageViewed NOTIFY changed)
    Q_PROPERTY(QString vosBreakingReadthrough READ vosBreakingReadthrough NOTIFY changed)
    Q_PROPERTY(bool vosReturningVisitor READ vosReturningVisitor NOTIFY changed)
    Q_PROPERTY(bool httpIsRetina READ httpIsRetina WRITE setHttpIsRetina NOTIFY changed)
    Q_PROPERTY(QString readerModeRaw READ readerModeRaw WRITE setReaderModeRaw NOTIFY changed)
    Q_PROPERTY(QString themePresetRaw READ themePresetRaw WRITE setThemePresetRaw NOTIFY changed)
    Q_PROPERTY(double totalReadingSeconds READ totalReadingSeconds NOTIFY changed)
    Q_PROPERTY(double localStateUpdatedAt READ localStateUpdatedAt NOTIFY changed)
    Q_PROPERTY(int uniquePagesReadCount READ uniquePagesReadCount NOTIFY changed)
    /// Said once when the reader state file could not be read and was set aside; empty otherwise.
    Q_PROPERTY(QString storageNotice READ storageNotice NOTIFY changed)
    /// Why the last save failed ("<path>: <reason>"); empty once a save has worked.
    Q_PROPERTY(QString lastSaveError READ lastSaveError NOTIFY saveErrorChanged)

public:
    /// What the tracker works with.
    struct Environment
    {
        /// The store whose file holds the scalars.
        UserDefaults *defaults = nullptr;
        /// The reader state file; empty means defaultStoragePath().
        QString storagePath;
        const ChapterRepository *catalogue = nullptr;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        /// Where saves are queued; the tracker makes its own when none is given.
        SaveQueue *saves = nullptr;
        /// Whether another process's save is picked up when the files change (else at the next save).
        bool watchFiles = true;
    };

    explicit ReaderTracker(Environment environment, QObject *parent = nullptr);
    ~ReaderTracker() override;
    /// The documents directory's "inkvale_reader_state.json" (the temporary directory when there is none).
    [[nodiscard]] static QString defaultStoragePath();

    static constexpr qsizetype historyLimit = 150;

    [[nodiscard]] const TrackerState &state() const { return m_state; }

    // Scalars.
    [[nodiscard]] qint64 vosPagesRead() const { return m_state.vosPagesRead; }
    [[nodiscard]] qint64 vosConsecutivePages() const { return m_state.vosConsecutivePages; }
    [[nodiscard]] qint64 bestConsecutivePages() const { return m_state.bestConsecutivePages; }
    [[nodiscard]] QString vosLastPageViewed() const { return m_state.vosLastPageViewed; }
    [[nodiscard]] QString vosBreakingReadthrough() const { return m_state.vosBreakingReadthrough; }
    [[nodiscard]] bool vosReturningVisitor() const { return m_state.vosReturningVisitor; }
    [[nodiscard]] bool httpIsRetina() const { return m_state.httpIsRetina; }
    [[nodiscard]] QString readerModeRaw() const { return m_state.readerModeRaw; }
    [[nodiscard]] QString themePresetRaw() const { return m_state.themePresetRaw; }
    [[nodiscard]] double totalReadingSeconds() const { return m_state.totalReadingSeconds; }
    /// Seconds since 1970 of the last local change; 0 means never.
    [[nodiscard]] double localStateUpdatedAt() const { return m_state.localStateUpdatedAt; }

    // Preferences and direct edits; none of them counts as a change to push.
    void setVosLastPageViewed(const QString &value);
    void setHttpIsRetina(bool value);
    void setReaderModeRaw(const QString &value);
    void setThemePresetRaw(const QString &value);

    /// The last page viewed as a key; chapter 1, page 1 when the stored text does not parse.
    [[nodiscard]] PageKey lastViewedKey() const;
    [[nodiscard]] ThemePreset themePreset() const;
    void setThemePreset(ThemePreset preset);

    // Collections.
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
    [[nodiscard]] const PageIdSet &uniquePagesRead() const { return m_state.uniquePagesRead; }
    [[nodiscard]] int uniquePagesReadCount() const
    {
        return static_cast<int>(m_state.uniquePagesRead.size());
    }
    [[nodiscard]] QString storagePath() const;
    /// The settings file that holds the scalars.
    [[nodiscard]] QString settingsPath() const;
    [[nodiscard]] QString storageNotice() const { return m_storageNotice; }
    [[nodiscard]] QString lastSaveError() const { return m_lastSaveError; }

    /// Replaces the collections wholesale, as a local change.
    void replaceCollections(const TrackerCollections &collections);
    /// Replaces every field (preferences included) but the change time, as a local change: a restore.
    void replaceState(const TrackerState &state);

    [[nodiscard]] std::optional<PageKey> pendingQuickActionKey() const { return m_pendingQuickActionKey; }
    void setPendingQuickActionKey(const std::optional<PageKey> &key);

    /// The day visits and reading time are filed under now, "yyyy-MM-dd": the local calendar day,
    /// which starts at dayStartHour():00.
    [[nodiscard]] QString dayKey() const;
    [[nodiscard]] QDate day() const;
    /// 0 (midnight) to 6; kept in the settings file under ReadingStatistics::dayStartHourKey.
    [[nodiscard]] int dayStartHour() const { return m_dayStartHour; }
    void setDayStartHour(int hour);
    /// The settings store the tracker's scalars live in; other parts keep their own settings there.
    [[nodiscard]] const UserDefaults &defaults() const { return *m_env.defaults; }

    /// The reset: counters, position and collections back to their defaults, the state file
    /// removed; preferences and the change time stay.
    void clearAllData();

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

    /// The furthest page read in the order of the tracker's catalogue; nothing when no page of it is read.
    [[nodiscard]] std::optional<PageKey> furthestPageRead() const;

    /// Folds another device's state in: counters by maximum, sets and bookmarks by union, the
    /// position and preferences only from a strictly newer one (whose time then becomes the local
    /// change time). Not a local change: nothing is pushed back.
    void mergeFromOtherDevice(const TrackerState &other, const QDateTime &otherUpdatedAt);

    /// Saves what is pending now and waits until it is on disk (quitting, going to the background,
    /// the end of a command).
    void flush();
    /// Runs `change` on the state as the files hold it this moment, under their lock, and writes
    /// the result before the lock is released: a change that no other process can overwrite or
    /// interleave with. False when the files could not be locked or written (the change is then
    /// kept in memory and saved later; lastSaveError() says why).
    bool changeUnderLock(const std::function<void()> &change);
    /// Picks up what another process saved (the files' watcher does this by itself).
    void reloadFromDisk();
    /// A setting of another part of the program that shares the tracker's settings file: it is
    /// written with the tracker's next save (one write of the file for both), replacing an earlier
    /// one under the same key that has not been written yet.
    void writeWithNextSave(const QString &key, TrackerStore::SettingsWrite write);

Q_SIGNALS:
    /// One per change, naming what it touched.
    void changed(TrackerChanges what);
    void dayStartHourChanged();
    /// A save failed after the last one that worked (or after the start): said once per run of
    /// failures, with "<path>: <reason>". Later failures only change lastSaveError().
    void saveFailed(const QString &message);
    void saveErrorChanged();
    /// A merge from another device set the last page viewed to `position`, which lies before the
    /// furthest page read on either device: the reader's place went back without them turning a page.
    /// Said once per such merge; merging the same state again moves nothing and says nothing.
    void placeMovedBack(const PageKey &position, const PageKey &furthest);

private:
    /// The one step every change goes through: `mutate` edits a copy-on-write state, the tracker
    /// compares, emits once and schedules the save. `local` stamps the change time and marks the
    /// change as one to push.
    void update(TrackerChanges what, const std::function<void(TrackerState &)> &mutate, bool local);
    /// Takes a state that came from elsewhere (another process's save), announcing what differs.
    void adopt(const TrackerState &next);
    void requestSave();
    void watch();
    void applySynced(const TrackerState &base, const std::optional<TrackerState> &ours,
                     const TrackerStore::Synced &synced);
    void noteMovedAside(const std::optional<QString> &path);
    /// Records how a save ended; `reason` says why one failed.
    void noteSaveResult(bool saved, const QString &reason);
    [[nodiscard]] double nowSeconds() const;
    static void insertPagesRead(TrackerState &state, const QString &chapter, qint64 from, qint64 to);
    static void markChapterIn(TrackerState &state, const ChapterInfo &chapter, bool asRead);
    static void markPriorChaptersIn(TrackerState &state, const ChapterInfo &upTo,
                                    const QList<ChapterInfo> &chapters);

    Environment m_env;
    std::unique_ptr<TrackerStore> m_store;
    std::unique_ptr<SaveQueue> m_ownSaves;
    SaveQueue *m_saves = nullptr;
    int m_saveChannel = -1;
    /// The state the files held when this process last read or wrote them; m_state is that plus
    /// this process's changes since.
    TrackerState m_state;
    TrackerState m_base;
    /// The files as this process last read or wrote them: a notice about a folder whose two files
    /// still look like this is about someone else's file (a lock, a journal) and needs no reload.
    TrackerStore::DiskStamps m_diskStamps;
    /// Changes not yet handed to a save.
    bool m_dirty = false;
    bool m_saveInFlight = false;
    bool m_reloadWanted = false;
    QMap<QString, TrackerStore::SettingsWrite> m_alongside;
    std::optional<PageKey> m_pendingQuickActionKey;
    QString m_storageNotice;
    QString m_lastSaveError;
    int m_dayStartHour = 0;
    QFileSystemWatcher *m_watcher = nullptr;
};
