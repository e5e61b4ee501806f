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
/// process wrote since this one last looked, folds that in and writes both files as one step: a
/// journal beside the state file holds the whole state until both files are written, and a process
/// that finds a journal (its writer was killed half-way) finishes that write first.
///
/// A save that changes little (a page visit) appends a line to the change log beside the state file
/// and then writes the settings; the line is the step's commit, and a settings write cut short after
/// it is finished by the next reader. The state file is rewritten, through the journal, when the log
/// has grown, so a visit costs the same with a thousand pages read as with fifty thousand.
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
    [[nodiscard]] QString logPath() const { return m_statePath + QStringLiteral(".log"); }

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
        FileStamp log;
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
    /// `locked`: this process holds the lock, so it may finish a settings write that was cut short.
    TrackerState readDisk(std::optional<QString> &movedAside, bool locked = true);
    bool writeDisk(const TrackerState &state, const QList<SettingsWrite> &alongside = {});
    /// Appends the change from the files' state to `state` as a log line; nothing when the change does
    /// not fit a line or the log is due to be folded in.
    std::optional<bool> appendToLog(const TrackerState &state, const QList<SettingsWrite> &alongside);
    bool writeWhole(const TrackerState &state, const QList<SettingsWrite> &alongside);
    bool finishSettings(const TrackerState &state, const QString &lastWrite);
    bool writeSettingsOnly(const QList<SettingsWrite> &alongside);
    /// The journal's state when its write could not be finished (it is what the files are to hold).
    std::optional<TrackerState> finishInterruptedWrite();
    QString moveAside();

    QString m_statePath;
    QString m_settingsPath;
    qsizetype m_historyLimit;
    /// The state file as this store last read or wrote it: unchanged while the settings name the
    /// same whole write and the file keeps its stamp, so it needs no second read.
    struct KnownFile
    {
        QString write;
        FileStamp stamp;
        TrackerCollections collections;
        /// The file is there but could not be read: nothing may be added to it by a log line.
        bool unreadable = false;
    };
    std::optional<KnownFile> m_file;
    /// The collections with the log applied, as last read or written, and what named them then.
    struct KnownState
    {
        QString lastWrite;
        FileStamp stateStamp;
        FileStamp logStamp;
        TrackerCollections collections;
    };
    std::optional<KnownState> m_known;
    /// The log as last read or written: the length of its whole lines, and whether a line in it did
    /// not decode.
    qsizetype m_logBytes = 0;
    bool m_logDamaged = false;
    /// The log's last line was written but the settings not: the next write brings them up to date.
    bool m_settingsBehind = false;
    /// The page ids as this store last wrote or read them, sorted: a save sorts only the new ones.
    std::unique_ptr<TrackerJson::PageIdArray> m_pageIds;
    class Lock;
    std::unique_ptr<Lock> m_held;
    QString m_error;
    bool m_journaled = false;
};
