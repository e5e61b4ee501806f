#include "TrackerStore.h"

#include "ExtraState.h"
#include "TrackerJson.h"
#include "TrackerMerge.h"
#include "platform/AtomicFile.h"
#include "platform/DirectorySync.h"
#include "platform/UserDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QUuid>

#include <sys/stat.h>

#include <type_traits>

using namespace Qt::StringLiterals;

namespace {

// Long enough for a slow disk to finish another process's write; a holder that died is noticed at
// once (QLockFile checks whether its process still runs).
constexpr int lockWaitMs = 15000;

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
        m_locked = m_file.tryLock(lockWaitMs);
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
    const QString directory = QFileInfo(m_statePath).absolutePath();
    const QString write = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The journal makes the two files one step: until both are written it holds the whole state.
    m_journaled = AtomicFile::write(journalPath(), state.toJson(m_pageIds.get()), &m_error);
    if (!m_journaled)
        return false;
    // The first failure names the file; the state file is still tried, so as much as can be is saved.
    bool ok = true;
    {
        UserDefaults defaults(m_settingsPath);
        TrackerScalars::forEach(
            [&](const auto &scalar) { writeScalar(defaults, scalar.key, state.*scalar.member); });
        defaults.setString(fileWriteKey, write);
        for (const SettingsWrite &change : alongside)
            change(defaults);
        if (!defaults.synchronize()) {
            ok = false;
            m_error = defaults.errorString();
        }
    }
    QString stateError;
    if (static_cast<const TrackerCollections &>(state) == TrackerCollections{}) {
        // Nothing to keep: the reset removes the file, and a state without collections has none.
        QFile file(m_statePath);
        if (file.exists() && !file.remove())
            stateError = u"%1: %2"_s.arg(QDir::toNativeSeparators(m_statePath), file.errorString());
    } else {
        const auto updated =
            QDateTime::fromMSecsSinceEpoch(qRound64(state.localStateUpdatedAt * 1000.0), Qt::UTC);
        AtomicFile::write(m_statePath, ExtraState(state, updated).toJson(m_pageIds.get()), &stateError);
    }
    if (!stateError.isEmpty()) {
        if (ok)
            m_error = stateError;
        ok = false;
    }
    DirectorySync::sync(directory);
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

std::optional<TrackerState> TrackerStore::finishInterruptedWrite()
{
    QFile journal(journalPath());
    if (!journal.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto pending = TrackerState::fromJson(journal.readAll());
    journal.close();
    if (!pending.ok()) {
        QFile::remove(journalPath());
        return std::nullopt;
    }
    // Unfinished, the files may hold some of it: read as they are, that would look like another
    // process's change and be counted twice by the merge.
    if (!writeDisk(pending.value()))
        return pending.value();
    return std::nullopt;
}

TrackerStore::Loaded TrackerStore::load()
{
    Loaded loaded;
    Lock lock(lockPath());
    loaded.unlocked = !lock.locked();
    std::optional<TrackerState> unfinished;
    if (lock.locked())
        unfinished = finishInterruptedWrite();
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
