#pragma once

#include "TrackerState.h"

#include <QList>
#include <QString>

#include <functional>

#include <memory>
#include <optional>

/// The tracker's two files: the scalars in the user-defaults store (an INI file shared with other
/// settings) and the collections in the reader state file. Several processes (the app, the
/// command-line tool) share them, so every write happens under a lock file, re-reads what another
/// process wrote since this one last looked, folds that in and writes both files as one step: the
/// new state file is written beside the old one, then a small journal holds the scalars until both
/// files are in place, and a process that finds a journal (its writer was killed half-way) finishes
/// that write first.
///
/// Not thread-safe: one thread at a time (the save queue's worker, or the owner when it is idle).
class UserDefaults;
namespace TrackerJson {
class PageIdArray;
}

class TrackerStore
{
public:
    TrackerStore(QString statePath, QString settingsPath, qsizetype historyLimit);
    ~TrackerStore();

    [[nodiscard]] QString statePath() const { return m_statePath; }
    [[nodiscard]] QString settingsPath() const { return m_settingsPath; }
    [[nodiscard]] QString lockPath() const { return m_statePath + QStringLiteral(".lock"); }
    [[nodiscard]] QString journalPath() const { return m_statePath + QStringLiteral(".pending"); }
    /// Where the next state file waits while the settings are written.
    [[nodiscard]] QString besidePath() const { return m_statePath + QStringLiteral(".next"); }

    /// What the journal holds: enough to finish a write whose writer was killed.
    struct Journal
    {
        /// The scalars for the settings. A journal written by an earlier version holds the whole
        /// state here instead, collections too (`whole`), and the state file is written from it.
        TrackerState state;
        bool whole = false;
        /// The new state file waits at besidePath(); otherwise the state file is to be removed (a
        /// state without collections has none).
        bool fileBeside = true;
        /// The name of the write, for the settings.
        QString write;

        [[nodiscard]] QByteArray toJson() const;
        /// Either form; nothing for anything else.
        [[nodiscard]] static std::optional<Journal> fromJson(const QByteArray &bytes);
    };

    struct FileStamp
    {
        qint64 device = -1;
        qint64 inode = -1;
        qint64 size = -1;
        qint64 modifiedNs = -1;
        friend bool operator==(const FileStamp &, const FileStamp &) = default;
    };
    /// Which versions of the two files are on disk: a change by anyone gives new stamps.
    struct DiskStamps
    {
        FileStamp state;
        FileStamp settings;
        friend bool operator==(const DiskStamps &, const DiskStamps &) = default;
    };
    [[nodiscard]] DiskStamps stampsNow() const;

    struct Loaded
    {
        TrackerState state;
        DiskStamps stamps;
        /// Where an undecodable state file was moved; it was not read.
        std::optional<QString> movedAside;
        /// The files could not be locked; the state was read without the lock.
        bool unlocked = false;
    };

    /// Reads both files (finishing an interrupted write first). A state file that does not decode
    /// is moved aside as "<name>.corrupt-<UTC time>" and the collections start empty; the stored
    /// change time is never lowered by the file's.
    Loaded load();

    struct Synced
    {
        /// What the files hold now.
        TrackerState state;
        /// Another process had changed the files since this store last read or wrote them.
        bool foreign = false;
        bool written = false;
        std::optional<QString> movedAside;
        /// The lock could not be taken or a file not written; nothing (or not all) was saved.
        bool failed = false;
        /// With `failed`: which file and why, "<path>: <reason>".
        QString error;
        /// With `failed`: the journal holds `state`, so the files will hold it once the next step
        /// finishes that write; it is what this process must take as the files' state.
        bool journaled = false;
        /// The files' stamps when the lock was let go: what this process last saw of them.
        DiskStamps stamps;
    };

    /// One locked step: reads what is on disk; when that is not `base` (another process wrote), folds
    /// `ours` into it (three-way, over `base`); writes the result when it differs from the disk.
    /// Without `ours` it only reads.
    /// Settings of other parts of the program that go into the settings file with this step, so the
    /// file is written once for all of them.
    using SettingsWrite = std::function<void(UserDefaults &)>;
    Synced sync(const TrackerState &base, const std::optional<TrackerState> &ours,
                const QList<SettingsWrite> &alongside = {});

    /// The disk's state under the lock, for a change that must start from it; the lock is held until
    /// writeLocked() or unlock().
    std::optional<Synced> lockAndRead(const TrackerState &base);
    /// Writes `state` while holding the lock from lockAndRead(), then releases it; `stamps` gets the
    /// files' stamps from before the release.
    bool writeLocked(const TrackerState &state, DiskStamps *stamps = nullptr);
    void unlock();
    /// Why the last lockAndRead() or writeLocked() failed, "<path>: <reason>".
    [[nodiscard]] QString lastError() const { return m_error; }
    /// Whether the last writeLocked() that failed left its state in the journal.
    [[nodiscard]] bool lastWriteJournaled() const { return m_journaled; }

private:
    [[nodiscard]] FileStamp stampOf(const QString &path) const;
    /// Reads the scalars and the collections; `movedAside` is set when the file was set aside.
    TrackerState readDisk(std::optional<QString> &movedAside);
    bool writeDisk(const TrackerState &state, const QList<SettingsWrite> &alongside = {});
    bool writeSettingsOnly(const QList<SettingsWrite> &alongside);
    /// The journal's state when its write could not be finished (it is what the files are to hold).
    std::optional<TrackerState> finishInterruptedWrite();
    std::optional<TrackerState> finishJournal(const Journal &journal);
    /// Puts the waiting state file in its place (or removes the state file), then the scalars and
    /// the write's name in the settings with `alongside`; false with m_error set at the first failure,
    /// though every step is still tried.
    bool completeWrite(const TrackerState &scalars, bool fileBeside, const QString &write,
                       const QList<SettingsWrite> &alongside);
    QString moveAside();

    QString m_statePath;
    QString m_settingsPath;
    qsizetype m_historyLimit;
    /// The collections as this store last read or wrote them, with the file's stamp then and the
    /// name of the write the settings gave: an unchanged stamp and name mean the file needs no second
    /// read.
    std::optional<TrackerCollections> m_knownCollections;
    FileStamp m_knownStamp;
    QString m_knownWrite;
    /// The page ids as this store last wrote or read them, sorted: a save sorts only the new ones.
    std::unique_ptr<TrackerJson::PageIdArray> m_pageIds;
    class Lock;
    std::unique_ptr<Lock> m_held;
    QString m_error;
    bool m_journaled = false;
};
