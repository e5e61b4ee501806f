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
    {
        // A fresh store each time: it reads what is on disk now, and it belongs to the thread that
        // uses it.
        UserDefaults defaults(m_settingsPath);
        defaults.synchronize();
        TrackerScalars::forEach([&](const auto &scalar) {
            state.*scalar.member = readScalar(defaults, scalar.key, state.*scalar.member);
        });
    }

    const FileStamp stamp = stampOf(m_statePath);
    if (m_knownCollections && stamp == m_knownStamp) {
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
    return state;
}

bool TrackerStore::writeSettingsOnly(const QList<SettingsWrite> &alongside)
{
    UserDefaults defaults(m_settingsPath);
    for (const SettingsWrite &write : alongside)
        write(defaults);
    defaults.synchronize();
    return true;
}

bool TrackerStore::writeDisk(const TrackerState &state, const QList<SettingsWrite> &alongside)
{
    const QString directory = QFileInfo(m_statePath).absolutePath();
    // The journal makes the two files one step: until both are written it holds the whole state.
    if (!AtomicFile::write(journalPath(), state.toJson(m_pageIds.get())))
        return false;
    bool ok = true;
    {
        UserDefaults defaults(m_settingsPath);
        TrackerScalars::forEach(
            [&](const auto &scalar) { writeScalar(defaults, scalar.key, state.*scalar.member); });
        for (const SettingsWrite &write : alongside)
            write(defaults);
        defaults.synchronize();
    }
    if (static_cast<const TrackerCollections &>(state) == TrackerCollections{}) {
        // Nothing to keep: the reset removes the file, and a state without collections has none.
        ok = (!QFileInfo::exists(m_statePath) || QFile::remove(m_statePath)) && ok;
    } else {
        const auto updated =
            QDateTime::fromMSecsSinceEpoch(qRound64(state.localStateUpdatedAt * 1000.0), Qt::UTC);
        ok = AtomicFile::write(m_statePath, ExtraState(state, updated).toJson(m_pageIds.get())) && ok;
    }
    DirectorySync::sync(directory);
    if (ok) {
        QFile::remove(journalPath());
        m_knownCollections = static_cast<const TrackerCollections &>(state);
        m_knownStamp = stampOf(m_statePath);
    } else {
        m_knownCollections.reset();
    }
    return ok;
}

void TrackerStore::finishInterruptedWrite()
{
    QFile journal(journalPath());
    if (!journal.open(QIODevice::ReadOnly))
        return;
    const auto pending = TrackerState::fromJson(journal.readAll());
    journal.close();
    if (pending.ok())
        writeDisk(pending.value());
    else
        QFile::remove(journalPath());
}

TrackerStore::Loaded TrackerStore::load()
{
    Loaded loaded;
    Lock lock(lockPath());
    loaded.unlocked = !lock.locked();
    if (lock.locked())
        finishInterruptedWrite();
    loaded.state = readDisk(loaded.movedAside);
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
        result.state = base;
        return result;
    }
    finishInterruptedWrite();
    const TrackerState theirs = readDisk(result.movedAside);
    result.foreign = !(theirs == base);
    if (!ours) {
        result.state = theirs;
    } else {
        result.state = result.foreign ? TrackerMerge::threeWay(base, *ours, theirs, m_historyLimit) : *ours;
        if (result.movedAside || !(result.state == theirs)) {
            result.written = writeDisk(result.state, alongside);
            result.failed = !result.written;
        }
    }
    if (!result.written && !alongside.isEmpty())
        writeSettingsOnly(alongside);
    result.stamps = stampsNow();
    return result;
}

std::optional<TrackerStore::Synced> TrackerStore::lockAndRead(const TrackerState &base)
{
    auto lock = std::make_unique<Lock>(lockPath());
    if (!lock->locked())
        return std::nullopt;
    m_held = std::move(lock);
    finishInterruptedWrite();
    Synced result;
    result.state = readDisk(result.movedAside);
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
