#include "ReaderTracker.h"

#include "TrackerMerge.h"
#include "TrackerStore.h"
#include "catalogue/ChapterRepository.h"
#include "platform/Directories.h"
#include "platform/SaveQueue.h"
#include "platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

ReaderTracker::ReaderTracker(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    const QString path = m_env.storagePath.isEmpty() ? defaultStoragePath() : m_env.storagePath;
    m_store = std::make_unique<TrackerStore>(path, m_env.defaults->filePath(), historyLimit);
    TrackerStore::Loaded loaded = m_store->load();
    m_state = loaded.state;
    m_base = loaded.state;
    m_diskStamps = loaded.stamps;
    noteMovedAside(loaded.movedAside);
    m_dayStartHour = static_cast<int>(
        std::clamp<qint64>(m_env.defaults->integer(QString(ReadingStatistics::dayStartHourKey)).value_or(0),
                           0, ReadingStatistics::maxDayStartHour));

    m_saves = m_env.saves;
    if (!m_saves) {
        m_ownSaves = std::make_unique<SaveQueue>();
        m_saves = m_ownSaves.get();
    }
    // A failed save asks again from its follow-up, which may run in the destructor's flush: the
    // queue can outlive the tracker and must not call into it then.
    m_saveChannel = m_saves->addChannel([this, alive = QPointer<ReaderTracker>(this)]() -> SaveQueue::Job {
        if (!alive)
            return {};
        if (m_saveInFlight) {
            // Every save starts from the result of the one before: the follow-up asks again.
            return {};
        }
        if (!m_dirty && !m_reloadWanted && m_alongside.isEmpty())
            return {};
        m_saveInFlight = true;
        m_reloadWanted = false;
        std::optional<TrackerState> ours;
        if (m_dirty)
            ours = m_state;
        m_dirty = false;
        const QMap<QString, TrackerStore::SettingsWrite> pending = std::exchange(m_alongside, {});
        TrackerStore *store = m_store.get();
        QPointer<ReaderTracker> self(this);
        return [store, self, base = m_base, ours, pending]() -> SaveQueue::Done {
            TrackerStore::Synced synced = store->sync(base, ours, pending.values());
            return [self, base, ours, pending, synced = std::move(synced)] {
                if (!self)
                    return;
                if (synced.failed) {
                    // Tried again with the next save, unless a newer value for the key came meanwhile.
                    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
                        if (!self->m_alongside.contains(it.key()))
                            self->m_alongside.insert(it.key(), it.value());
                }
                if (ours || !pending.isEmpty())
                    self->noteSaveResult(!synced.failed, synced.error);
                self->applySynced(base, ours, synced);
            };
        };
    });

    if (m_state.vosPagesRead > 0 && !m_state.vosReturningVisitor)
        update(
            TrackerChange::scalars, [](TrackerState &s) { s.vosReturningVisitor = true; }, false);
    if (m_env.watchFiles)
        watch();
}

ReaderTracker::~ReaderTracker()
{
    // The queue's jobs hold the store; nothing may run once it is gone.
    flush();
}

QString ReaderTracker::defaultStoragePath()
{
    QString documents = Directories::documents();
    if (!QDir().mkpath(documents))
        documents = QDir::tempPath();
    return QDir(documents).filePath(u"inkvale_reader_state.json"_s);
}

QString ReaderTracker::storagePath() const
{
    return m_store->statePath();
}

QString ReaderTracker::settingsPath() const
{
    return m_store->settingsPath();
}

double ReaderTracker::nowSeconds() const
{
    return static_cast<double>(m_env.now().toMSecsSinceEpoch()) / 1000.0;
}

void ReaderTracker::update(TrackerChanges what, const std::function<void(TrackerState &)> &mutate, bool local)
{
    // In place: a copy would make every change pay for copying the whole set of pages read.
    mutate(m_state);
    if (local) {
        m_state.localStateUpdatedAt = nowSeconds();
        what |= TrackerChange::scalars | TrackerChange::local;
    }
    m_dirty = true;
    requestSave();
    Q_EMIT changed(what);
}

void ReaderTracker::requestSave()
{
    m_saves->request(m_saveChannel);
}

void ReaderTracker::adopt(const TrackerState &next)
{
    const TrackerChanges what = differences(m_state, next);
    m_state = next;
    if (what)
        Q_EMIT changed(what);
}

void ReaderTracker::applySynced(const TrackerState &base, const std::optional<TrackerState> &ours,
                                const TrackerStore::Synced &synced)
{
    m_saveInFlight = false;
    noteMovedAside(synced.movedAside);
    if (!synced.failed)
        m_diskStamps = synced.stamps;
    if (synced.failed && !synced.journaled) {
        // Nothing was written: kept in memory and tried again with the next save.
        if (ours)
            m_dirty = true;
    } else if (synced.foreign || synced.failed) {
        // What this process changed since the save began goes on top of what the files hold now (or
        // will hold once the next step finishes the journal's write).
        const TrackerState &started = ours ? *ours : base;
        const TrackerState next = TrackerMerge::threeWay(started, m_state, synced.state, historyLimit);
        m_base = synced.state;
        adopt(next);
        // The next save finishes the journal's write.
        if (synced.failed)
            m_dirty = true;
    } else {
        m_base = ours ? *ours : synced.state;
    }
    // What came while this save ran (changes, a reload, settings to go along) is the next one's.
    if (m_dirty || m_reloadWanted || !m_alongside.isEmpty())
        requestSave();
}

void ReaderTracker::noteMovedAside(const std::optional<QString> &path)
{
    if (!path)
        return;
    m_storageNotice =
        u"The reading state file could not be read. It was kept as \"%1\" and the tracker started empty."_s
            .arg(QFileInfo(*path).fileName());
    Q_EMIT changed(TrackerChange::scalars);
}

void ReaderTracker::noteSaveResult(bool saved, const QString &reason)
{
    const QString error = saved              ? QString()
                          : reason.isEmpty() ? u"%1: the file could not be written"_s.arg(storagePath())
                                             : reason;
    if (error == m_lastSaveError)
        return;
    const bool streakStarts = m_lastSaveError.isEmpty();
    m_lastSaveError = error;
    Q_EMIT saveErrorChanged();
    if (streakStarts)
        Q_EMIT saveFailed(error);
}

void ReaderTracker::watch()
{
    m_watcher = new QFileSystemWatcher(this);
    // Both files are replaced by renames, which show as changes of their folders.
    for (const QString &file : {m_store->statePath(), m_store->settingsPath()}) {
        const QString folder = QFileInfo(file).absolutePath();
        QDir().mkpath(folder);
        if (!m_watcher->directories().contains(folder))
            m_watcher->addPath(folder);
    }
    auto *settle = new QTimer(this);
    settle->setSingleShot(true);
    settle->setInterval(50);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, settle, qOverload<>(&QTimer::start));
    connect(settle, &QTimer::timeout, this, [this] {
        // Locks, journals and other programs' files live in the same folders.
        if (m_store->stampsNow() != m_diskStamps)
            reloadFromDisk();
    });
}

void ReaderTracker::reloadFromDisk()
{
    if (m_saveInFlight) {
        m_reloadWanted = true;
        return;
    }
    // A read only: it starts at once and leaves this process's own changes to their save.
    m_saveInFlight = true;
    TrackerStore *store = m_store.get();
    QPointer<ReaderTracker> self(this);
    m_saves->start([store, self, base = m_base]() -> SaveQueue::Done {
        TrackerStore::Synced synced = store->sync(base, std::nullopt);
        return [self, base, synced = std::move(synced)] {
            if (self)
                self->applySynced(base, std::nullopt, synced);
        };
    });
}

void ReaderTracker::writeWithNextSave(const QString &key, TrackerStore::SettingsWrite write)
{
    m_alongside.insert(key, std::move(write));
    requestSave();
}

void ReaderTracker::flush()
{
    m_saves->flush();
}

bool ReaderTracker::changeUnderLock(const std::function<void()> &change)
{
    m_saves->waitForRunning();
    const auto read = m_store->lockAndRead(m_base);
    if (!read) {
        change();
        noteSaveResult(false, m_store->lastError());
        return false;
    }
    noteMovedAside(read->movedAside);
    if (read->foreign) {
        const TrackerState next = TrackerMerge::threeWay(m_base, m_state, read->state, historyLimit);
        m_base = read->state;
        adopt(next);
    }
    change();
    const bool written = m_store->writeLocked(m_state, &m_diskStamps);
    if (written) {
        m_base = m_state;
        m_dirty = false;
    } else if (m_store->lastWriteJournaled()) {
        // The files will hold it once the next save finishes the journal's write; that save stays due.
        m_base = m_state;
    }
    noteSaveResult(written, m_store->lastError());
    return written;
}

void ReaderTracker::setVosLastPageViewed(const QString &value)
{
    update(
        TrackerChange::scalars, [&](TrackerState &s) { s.vosLastPageViewed = value; }, false);
}

void ReaderTracker::setHttpIsRetina(bool value)
{
    update(
        TrackerChange::scalars, [&](TrackerState &s) { s.httpIsRetina = value; }, false);
}

void ReaderTracker::setReaderModeRaw(const QString &value)
{
    update(
        TrackerChange::scalars, [&](TrackerState &s) { s.readerModeRaw = value; }, false);
}

void ReaderTracker::setThemePresetRaw(const QString &value)
{
    update(
        TrackerChange::scalars, [&](TrackerState &s) { s.themePresetRaw = value; }, false);
}

PageKey ReaderTracker::lastViewedKey() const
{
    return PageKey::fromCookieID(m_state.vosLastPageViewed).value_or(PageKey(u"1"_s, 1));
}

ThemePreset ReaderTracker::themePreset() const
{
    return ThemePresets::fromStored(m_state.themePresetRaw);
}

void ReaderTracker::setThemePreset(ThemePreset preset)
{
    setThemePresetRaw(ThemePresets::rawValue(preset));
}

void ReaderTracker::setPendingQuickActionKey(const std::optional<PageKey> &key)
{
    m_pendingQuickActionKey = key;
    Q_EMIT changed(TrackerChange::pendingQuickAction);
}

QDate ReaderTracker::day() const
{
    return ReadingStatistics::dayOf(m_env.now(), m_dayStartHour, QTimeZone::systemTimeZone());
}

QString ReaderTracker::dayKey() const
{
    return ReadingStatistics::keyOf(day());
}

void ReaderTracker::setDayStartHour(int hour)
{
    hour = std::clamp(hour, 0, ReadingStatistics::maxDayStartHour);
    if (hour == m_dayStartHour)
        return;
    m_dayStartHour = hour;
    // Written by the save worker with the scalars, so the two writers of this file never race.
    writeWithNextSave(QString(ReadingStatistics::dayStartHourKey), [hour](UserDefaults &defaults) {
        defaults.setInteger(QString(ReadingStatistics::dayStartHourKey), hour);
    });
    Q_EMIT dayStartHourChanged();
}

void ReaderTracker::replaceCollections(const TrackerCollections &collections)
{
    update(
        TrackerChange::favorites | TrackerChange::history | TrackerChange::uniquePagesRead |
            TrackerChange::dailyReadingSeconds | TrackerChange::dailyPagesRead |
            TrackerChange::chapterReadingSeconds,
        [&](TrackerState &s) { static_cast<TrackerCollections &>(s) = collections; }, true);
}

void ReaderTracker::replaceState(const TrackerState &state)
{
    // A local change like any other: it gets this moment as its change time and goes to the other
    // devices, which would otherwise hand the replaced position straight back.
    update(
        TrackerChange::scalars | TrackerChange::favorites | TrackerChange::history |
            TrackerChange::uniquePagesRead | TrackerChange::dailyReadingSeconds |
            TrackerChange::dailyPagesRead | TrackerChange::chapterReadingSeconds,
        [&](TrackerState &s) {
            const double changedAt = s.localStateUpdatedAt;
            s = state;
            s.localStateUpdatedAt = changedAt;
        },
        true);
}

void ReaderTracker::clearAllData()
{
    // Not a change to push: another device's newer data should not be wiped by it.
    update(
        TrackerChange::scalars | TrackerChange::favorites | TrackerChange::history |
            TrackerChange::uniquePagesRead | TrackerChange::dailyReadingSeconds |
            TrackerChange::dailyPagesRead | TrackerChange::chapterReadingSeconds,
        [](TrackerState &s) {
            const TrackerState defaults;
            TrackerScalars::forEach([&](const auto &scalar) {
                if (scalar.resetByClear)
                    s.*scalar.member = defaults.*scalar.member;
            });
            static_cast<TrackerCollections &>(s) = TrackerCollections{};
        },
        false);
}

void ReaderTracker::mergeFromOtherDevice(const TrackerState &other, const QDateTime &otherUpdatedAt)
{
    const double otherSeconds = static_cast<double>(otherUpdatedAt.toMSecsSinceEpoch()) / 1000.0;
    const bool newer = otherUpdatedAt.toMSecsSinceEpoch() > qRound64(m_state.localStateUpdatedAt * 1000.0);
    TrackerState next = m_state;
    TrackerMerge::absorb(next, other, newer, false);
    if (newer)
        next.localStateUpdatedAt = otherSeconds;
    const TrackerChanges what = differences(m_state, next);
    if (!what)
        return;
    const std::optional<PageKey> positionBefore = PageKey::fromCookieID(m_state.vosLastPageViewed);
    update(
        what, [&](TrackerState &s) { s = std::move(next); }, false);
    // Only a newer device moves the position, and it may have read less than this one: the pages read
    // (now both devices') still say how far the reader got. "12dot5-4" for "12.5-4" moves nothing.
    const std::optional<PageKey> position = PageKey::fromCookieID(m_state.vosLastPageViewed);
    if (!m_env.catalogue || position == positionBefore)
        return;
    const std::optional<PageKey> furthest = furthestPageRead();
    if (position && furthest &&
        ReadingStatistics::comesBefore(m_env.catalogue->chapters(), *position, *furthest))
        Q_EMIT placeMovedBack(*position, *furthest);
}

std::optional<PageKey> ReaderTracker::furthestPageRead() const
{
    if (!m_env.catalogue)
        return std::nullopt;
    return ReadingStatistics::furthestPageRead(m_env.catalogue->chapters(), m_state.uniquePagesRead);
}
