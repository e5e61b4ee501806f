#include "TrackerStore.h"

#include "ExtraState.h"
#include "TrackerJson.h"
#include "TrackerMerge.h"
#include "model/JsonReader.h"
#include "platform/AtomicFile.h"
#include "platform/DirectorySync.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QUuid>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <type_traits>

using namespace Qt::StringLiterals;

namespace {

// Long enough for a slow disk to finish another process's write; a holder that died is noticed at
// once (QLockFile checks whether its process still runs).
constexpr int lockWaitMs = 15000;
// A holder killed between creating the lock file and writing its name into it leaves the file empty,
// and QLockFile honours a lock it cannot read for half a minute. Writing that one line takes
// microseconds, so an empty lock this old was abandoned.
constexpr qint64 abandonedLockMs = 1000;
// How often a waiting program looks for such a lock.
constexpr qint64 lockSliceMs = 250;

template<typename T> T readScalar(const UserDefaults &defaults, QLatin1StringView key, const T &fallback)
{
    if constexpr (std::is_same_v<T, qint64>)
        return defaults.integer(key).value_or(fallback);
    else if constexpr (std::is_same_v<T, double>)
        return defaults.real(key).value_or(fallback);
    else if constexpr (std::is_same_v<T, bool>)
        return defaults.boolean(key).value_or(fallback);
    else
        return defaults.string(key).value_or(fallback);
}

template<typename T> void writeScalar(UserDefaults &defaults, QLatin1StringView key, const T &value)
{
    if constexpr (std::is_same_v<T, qint64>)
        defaults.setInteger(key, value);
    else if constexpr (std::is_same_v<T, double>)
        defaults.setReal(key, value);
    else if constexpr (std::is_same_v<T, bool>)
        defaults.setBoolean(key, value);
    else
        defaults.setString(key, value);
}

/// Every write of the state file names itself here, in the settings, which are read every time
/// anyway: a state file replaced by one of the same size on a reused inode within the clock's
/// resolution has the same stamp, but not the same name.
constexpr QLatin1StringView fileWriteKey{"TrackerStateFileWrite"};

constexpr QLatin1StringView journalFormat{"inkvale-tracker-journal"};

double secondsSince1970(const QDateTime &date)
{
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

class TrackerStore::Lock
{
public:
    explicit Lock(const QString &path)
        : m_file(path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QDeadlineTimer deadline(lockWaitMs);
        while (true) {
            m_locked = m_file.tryLock(static_cast<int>(std::min(lockSliceMs, deadline.remainingTime())));
            if (m_locked || m_file.error() != QLockFile::LockFailedError || deadline.hasExpired())
                break;
            removeIfAbandoned(path);
        }
    }
    [[nodiscard]] bool locked() const { return m_locked; }
    [[nodiscard]] QString error() const
    {
        QString reason;
        switch (m_file.error()) {
        case QLockFile::LockFailedError:
            reason = u"another program held the lock for too long"_s;
            break;
        case QLockFile::PermissionError:
            reason = u"permission denied"_s;
            break;
        case QLockFile::NoError:
        case QLockFile::UnknownError:
            reason = u"the lock could not be taken"_s;
            break;
        }
        return u"%1: %2"_s.arg(QDir::toNativeSeparators(m_file.fileName()), reason);
    }

private:
    static void removeIfAbandoned(const QString &path)
    {
        const auto abandoned = [&path] {
            qint64 pid = 0;
            QString host;
            QString application;
            if (QLockFile(path).getLockInfo(&pid, &host, &application))
                return false;
            const QFileInfo info(path);
            return info.exists() &&
                   info.lastModified().msecsTo(QDateTime::currentDateTime()) > abandonedLockMs;
        };
        if (!abandoned())
            return;
        // The guard QLockFile itself takes to remove a stale lock: two programs never both find the
        // old lock gone and then remove the new one the other just took.
        QLockFile guard(path + u".rmlock"_s);
        if (guard.tryLock(0) && abandoned())
            QFile::remove(path);
    }

    QLockFile m_file;
    bool m_locked = false;
};

TrackerStore::TrackerStore(QString statePath, QString settingsPath, qsizetype historyLimit)
    : m_statePath(std::move(statePath))
    , m_settingsPath(std::move(settingsPath))
    , m_historyLimit(historyLimit)
    , m_pageIds(std::make_unique<TrackerJson::PageIdArray>())
{}

TrackerStore::~TrackerStore() = default;

TrackerStore::FileStamp TrackerStore::stampOf(const QString &path) const
{
    struct stat info
    {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {static_cast<qint64>(info.st_dev), static_cast<qint64>(info.st_ino),
            static_cast<qint64>(info.st_size),
            static_cast<qint64>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

TrackerStore::DiskStamps TrackerStore::stampsNow() const
{
    return {stampOf(m_statePath), stampOf(m_settingsPath)};
}

QString TrackerStore::moveAside()
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
    QString target = m_statePath + u".corrupt-"_s + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = m_statePath + u".corrupt-"_s + stamp + u'-' + QString::number(n);
    if (!QFile::rename(m_statePath, target))
        return {};
    DirectorySync::sync(QFileInfo(m_statePath).absolutePath());
    return target;
}

TrackerState TrackerStore::readDisk(std::optional<QString> &movedAside)
{
    TrackerState state;
    QString fileWrite;
    {
        // A fresh store each time: it reads what is on disk now, and it belongs to the thread that
        // uses it.
        UserDefaults defaults(m_settingsPath);
        defaults.synchronize();
        TrackerScalars::forEach([&](const auto &scalar) {
            state.*scalar.member = readScalar(defaults, scalar.key, state.*scalar.member);
        });
        fileWrite = defaults.string(fileWriteKey).value_or(QString());
    }

    const FileStamp stamp = stampOf(m_statePath);
    if (m_knownCollections && stamp == m_knownStamp && fileWrite == m_knownWrite) {
        static_cast<TrackerCollections &>(state) = *m_knownCollections;
        return state;
    }
    QFile file(m_statePath);
    if (file.open(QIODevice::ReadOnly)) {
        const auto decoded = ExtraState::fromJson(file.readAll(), m_pageIds.get());
        file.close();
        if (decoded.ok()) {
            static_cast<TrackerCollections &>(state) = decoded.value();
            if (decoded->updatedAt)
                state.localStateUpdatedAt =
                    std::max(state.localStateUpdatedAt, secondsSince1970(*decoded->updatedAt));
        } else {
            // Kept for the user (and whoever can mend it) rather than overwritten by the next save.
            const QString aside = moveAside();
            if (!aside.isEmpty())
                movedAside = aside;
        }
    }
    m_knownCollections = static_cast<const TrackerCollections &>(state);
    m_knownStamp = stampOf(m_statePath);
    m_knownWrite = fileWrite;
    return state;
}

bool TrackerStore::writeSettingsOnly(const QList<SettingsWrite> &alongside)
{
    UserDefaults defaults(m_settingsPath);
    for (const SettingsWrite &write : alongside)
        write(defaults);
    if (defaults.synchronize())
        return true;
    m_error = defaults.errorString();
    return false;
}

bool TrackerStore::writeDisk(const TrackerState &state, const QList<SettingsWrite> &alongside)
{
    const QString write = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Nothing to keep: the step removes the file, and a state without collections has none.
    const bool fileBeside = !(static_cast<const TrackerCollections &>(state) == TrackerCollections{});
    m_journaled = false;
    if (fileBeside) {
        const auto updated =
            QDateTime::fromMSecsSinceEpoch(qRound64(state.localStateUpdatedAt * 1000.0), Qt::UTC);
        if (!AtomicFile::write(besidePath(), ExtraState(state, updated).toJson(m_pageIds.get()), &m_error))
            return false;
    }
    // From here the new state is on disk in full: the new file beside the old, the scalars in the
    // journal. Whoever finds the journal puts both in place.
    Journal journal;
    TrackerScalars::forEach([&](const auto &scalar) { journal.state.*scalar.member = state.*scalar.member; });
    journal.fileBeside = fileBeside;
    journal.write = write;
    m_journaled = AtomicFile::write(journalPath(), journal.toJson(), &m_error);
    if (!m_journaled) {
        QFile::remove(besidePath());
        return false;
    }
    const bool ok = completeWrite(state, fileBeside, write, alongside);
    if (ok) {
        QFile::remove(journalPath());
        m_knownCollections = static_cast<const TrackerCollections &>(state);
        m_knownStamp = stampOf(m_statePath);
        m_knownWrite = write;
    } else {
        m_knownCollections.reset();
    }
    return ok;
}

bool TrackerStore::completeWrite(const TrackerState &scalars, bool fileBeside, const QString &write,
                                 const QList<SettingsWrite> &alongside)
{
    bool ok = true;
    const auto failed = [&](const QString &error) {
        if (ok)
            m_error = error;
        ok = false;
    };
    {
        UserDefaults defaults(m_settingsPath);
        TrackerScalars::forEach(
            [&](const auto &scalar) { writeScalar(defaults, scalar.key, scalars.*scalar.member); });
        defaults.setString(fileWriteKey, write);
        for (const SettingsWrite &change : alongside)
            change(defaults);
        if (!defaults.synchronize())
            failed(defaults.errorString());
    }
    if (fileBeside) {
        // Gone already when an earlier try got this far.
        if (QFileInfo::exists(besidePath()) && ::rename(QFile::encodeName(besidePath()).constData(),
                                                        QFile::encodeName(m_statePath).constData()) != 0) {
            const int error = errno;
            failed(u"%1: %2"_s.arg(QDir::toNativeSeparators(m_statePath),
                                   QString::fromLocal8Bit(std::strerror(error))));
        }
    } else {
        QFile file(m_statePath);
        if (file.exists() && !file.remove())
            failed(u"%1: %2"_s.arg(QDir::toNativeSeparators(m_statePath), file.errorString()));
    }
    DirectorySync::sync(QFileInfo(m_statePath).absolutePath());
    return ok;
}

std::optional<TrackerState> TrackerStore::finishInterruptedWrite()
{
    QFile file(journalPath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<Journal> journal = Journal::fromJson(file.readAll());
    file.close();
    if (!journal) {
        QFile::remove(journalPath());
        return std::nullopt;
    }
    return finishJournal(*journal);
}

std::optional<TrackerState> TrackerStore::finishJournal(const Journal &journal)
{
    // Unfinished, the files may hold some of it: read as they are, that would look like another
    // process's change and be counted twice by the merge.
    if (journal.whole)
        return writeDisk(journal.state) ? std::nullopt : std::optional(journal.state);
    m_knownCollections.reset();
    if (completeWrite(journal.state, journal.fileBeside, journal.write, {})) {
        QFile::remove(journalPath());
        return std::nullopt;
    }
    // Still unfinished: what the files are to hold is the journal's scalars and the waiting file.
    TrackerState pending = journal.state;
    static_cast<TrackerCollections &>(pending) = {};
    if (journal.fileBeside) {
        QFile waiting(QFileInfo::exists(besidePath()) ? besidePath() : m_statePath);
        if (!waiting.open(QIODevice::ReadOnly))
            return std::nullopt;
        const auto decoded = ExtraState::fromJson(waiting.readAll());
        if (!decoded.ok())
            return std::nullopt;
        static_cast<TrackerCollections &>(pending) = decoded.value();
    }
    return pending;
}

QByteArray TrackerStore::Journal::toJson() const
{
    if (whole)
        return state.toJson();
    QJsonObject scalars;
    state.writeScalars(scalars, false);
    QJsonObject object;
    object.insert(u"format"_s, journalFormat);
    object.insert(u"version"_s, 1);
    object.insert(u"scalars"_s, scalars);
    object.insert(u"stateFile"_s, fileBeside ? u"beside"_s : u"none"_s);
    object.insert(u"write"_s, write);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<TrackerStore::Journal> TrackerStore::Journal::fromJson(const QByteArray &bytes)
{
    Journal journal;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.object().value("format"_L1) == journalFormat) {
        JsonReader r(document.object());
        if (r.integer("version"_L1) != 1)
            return std::nullopt;
        JsonReader scalars(r.objectValue("scalars"_L1));
        journal.state.readScalars(scalars, false);
        const QString file = r.string("stateFile"_L1);
        journal.fileBeside = file == "beside"_L1;
        journal.write = r.string("write"_L1);
        if (r.failed() || scalars.failed() || (!journal.fileBeside && file != "none"_L1))
            return std::nullopt;
        return journal;
    }
    // The earlier form: the whole state.
    auto whole = TrackerState::fromJson(bytes);
    if (!whole.ok())
        return std::nullopt;
    journal.state = std::move(whole.value());
    journal.whole = true;
    return journal;
}

TrackerStore::Loaded TrackerStore::load()
{
    Loaded loaded;
    Lock lock(lockPath());
    loaded.unlocked = !lock.locked();
    std::optional<TrackerState> unfinished;
    if (lock.locked()) {
        // A state file left beside the old one without a journal was never part of a step.
        if (!QFileInfo::exists(journalPath()))
            QFile::remove(besidePath());
        unfinished = finishInterruptedWrite();
    }
    loaded.state = unfinished ? *unfinished : readDisk(loaded.movedAside);
    loaded.stamps = stampsNow();
    return loaded;
}

TrackerStore::Synced TrackerStore::sync(const TrackerState &base, const std::optional<TrackerState> &ours,
                                        const QList<SettingsWrite> &alongside)
{
    Synced result;
    Lock lock(lockPath());
    if (!lock.locked()) {
        result.failed = true;
        result.error = lock.error();
        result.state = base;
        return result;
    }
    const std::optional<TrackerState> unfinished = finishInterruptedWrite();
    const TrackerState theirs = unfinished ? *unfinished : readDisk(result.movedAside);
    result.foreign = !(theirs == base);
    result.failed = unfinished.has_value();
    result.journaled = unfinished.has_value();
    if (!ours) {
        result.state = theirs;
    } else {
        result.state = result.foreign ? TrackerMerge::threeWay(base, *ours, theirs, m_historyLimit) : *ours;
        if (result.movedAside || !(result.state == theirs)) {
            result.written = writeDisk(result.state, alongside);
            result.failed = !result.written;
            result.journaled = !result.written && m_journaled;
        }
    }
    if (!result.written && !result.failed && !alongside.isEmpty())
        result.failed = !writeSettingsOnly(alongside);
    if (result.failed)
        result.error = m_error;
    result.stamps = stampsNow();
    return result;
}

std::optional<TrackerStore::Synced> TrackerStore::lockAndRead(const TrackerState &base)
{
    auto lock = std::make_unique<Lock>(lockPath());
    if (!lock->locked()) {
        m_error = lock->error();
        return std::nullopt;
    }
    m_held = std::move(lock);
    const std::optional<TrackerState> unfinished = finishInterruptedWrite();
    Synced result;
    result.state = unfinished ? *unfinished : readDisk(result.movedAside);
    result.foreign = !(result.state == base);
    return result;
}

bool TrackerStore::writeLocked(const TrackerState &state, DiskStamps *stamps)
{
    const bool ok = writeDisk(state);
    if (stamps)
        *stamps = stampsNow();
    unlock();
    return ok;
}

void TrackerStore::unlock()
{
    m_held.reset();
}
