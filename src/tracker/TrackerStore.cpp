#include "TrackerStore.h"

#include "ExtraState.h"
#include "TrackerJson.h"
#include "TrackerLog.h"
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
#include <unistd.h>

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

/// The settings name the last write of each kind, so a reader can tell files it already knows from
/// files another process wrote since, whatever their stamps say.
constexpr QLatin1StringView fileWriteKey{"TrackerStateFileWrite"};
constexpr QLatin1StringView lastWriteKey{"TrackerStateLastWrite"};

QString newWriteId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

/// "<path>.corrupt-<UTC time>", numbered when that is taken.
QString asideName(const QString &path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd'T'HHmmss'Z'"_s);
    QString target = path + u".corrupt-"_s + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + u".corrupt-"_s + stamp + u'-' + QString::number(n);
    return target;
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
    return {stampOf(m_statePath), stampOf(m_settingsPath), stampOf(logPath())};
}

QString TrackerStore::moveAside()
{
    const QString target = asideName(m_statePath);
    if (!QFile::rename(m_statePath, target))
        return {};
    DirectorySync::sync(QFileInfo(m_statePath).absolutePath());
    return target;
}

TrackerState TrackerStore::readDisk(std::optional<QString> &movedAside, bool locked)
{
    TrackerState state;
    QString fileWrite;
    QString lastWrite;
    {
        // A fresh store each time: it reads what is on disk now, and it belongs to the thread that
        // uses it.
        UserDefaults defaults(m_settingsPath);
        defaults.synchronize();
        TrackerScalars::forEach([&](const auto &scalar) {
            state.*scalar.member = readScalar(defaults, scalar.key, state.*scalar.member);
        });
        fileWrite = defaults.string(fileWriteKey).value_or(QString());
        lastWrite = defaults.string(lastWriteKey).value_or(QString());
    }

    const FileStamp stateStamp = stampOf(m_statePath);
    const FileStamp logStamp = stampOf(logPath());
    // Every write names itself in the settings, which are read every time anyway: a file replaced
    // within the clock's resolution by one of the same size and a reused inode still shows.
    if (m_known && m_known->lastWrite == lastWrite && m_known->stateStamp == stateStamp &&
        m_known->logStamp == logStamp && !m_settingsBehind) {
        static_cast<TrackerCollections &>(state) = m_known->collections;
        return state;
    }

    if (!m_file || m_file->write != fileWrite || m_file->stamp != stateStamp) {
        KnownFile file;
        file.write = fileWrite;
        QFile reader(m_statePath);
        if (reader.open(QIODevice::ReadOnly)) {
            const auto decoded = ExtraState::fromJson(reader.readAll(), m_pageIds.get());
            reader.close();
            if (decoded.ok()) {
                file.collections = decoded.value();
                if (decoded->updatedAt)
                    state.localStateUpdatedAt =
                        std::max(state.localStateUpdatedAt, secondsSince1970(*decoded->updatedAt));
            } else {
                // Kept for the user (and whoever can mend it) rather than overwritten by the next save.
                const QString aside = moveAside();
                if (!aside.isEmpty())
                    movedAside = aside;
            }
        } else {
            file.unreadable = QFileInfo::exists(m_statePath);
        }
        file.stamp = stampOf(m_statePath);
        m_file = std::move(file);
    }

    TrackerCollections collections = m_file->collections;
    m_logBytes = 0;
    m_logDamaged = false;
    m_settingsBehind = false;
    QFile log(logPath());
    if (log.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = log.readAll();
        log.close();
        const TrackerLog::Read read = TrackerLog::apply(bytes, collections);
        m_logBytes = read.validBytes;
        m_logDamaged = read.damaged;
        if (read.lastScalars && read.lastId != lastWrite) {
            // The line is down, the settings are not: the line is what the files hold.
            TrackerLog::copyScalars(*read.lastScalars, state);
            m_settingsBehind = true;
            if (locked && finishSettings(state, read.lastId))
                m_settingsBehind = false;
            lastWrite = read.lastId;
        }
    }
    static_cast<TrackerCollections &>(state) = collections;
    m_known = KnownState{lastWrite, stampOf(m_statePath), stampOf(logPath()), std::move(collections)};
    return state;
}

bool TrackerStore::finishSettings(const TrackerState &state, const QString &lastWrite)
{
    UserDefaults defaults(m_settingsPath);
    TrackerScalars::forEach(
        [&](const auto &scalar) { writeScalar(defaults, scalar.key, state.*scalar.member); });
    defaults.setString(lastWriteKey, lastWrite);
    return defaults.synchronize();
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
    if (const std::optional<bool> appended = appendToLog(state, alongside))
        return *appended;
    return writeWhole(state, alongside);
}

std::optional<bool> TrackerStore::appendToLog(const TrackerState &state,
                                              const QList<SettingsWrite> &alongside)
{
    // Only onto files this store has just read whole, and never onto a log with a damaged line (the
    // whole write sets that log aside for whoever can mend it).
    if (!m_known || !m_file || m_file->unreadable || m_logDamaged || m_settingsBehind)
        return std::nullopt;
    // The first save, and the first after a damaged file was set aside, writes the state file itself.
    if (m_known->stateStamp.inode < 0)
        return std::nullopt;
    if (static_cast<const TrackerCollections &>(state) == TrackerCollections{})
        return std::nullopt;
    if (m_known->stateStamp != stampOf(m_statePath) || m_known->logStamp != stampOf(logPath()))
        return std::nullopt;
    const QString id = newWriteId();
    const std::optional<QByteArray> line = TrackerLog::encode(id, m_known->collections, state);
    if (!line || m_logBytes + line->size() > TrackerLog::foldAt)
        return std::nullopt;

    m_journaled = false;
    QFile log(logPath());
    const bool created = !log.exists();
    bool written = log.open(QIODevice::ReadWrite);
    // A line cut short by a killed writer is dropped before the next one follows it.
    if (written && log.size() != m_logBytes)
        written = log.resize(m_logBytes);
    written = written && log.seek(m_logBytes) && log.write(*line) == line->size() && log.flush() &&
              ::fdatasync(log.handle()) == 0;
    if (!written) {
        m_error = u"%1: %2"_s.arg(QDir::toNativeSeparators(logPath()), log.errorString());
        log.close();
        m_known.reset();
        return false;
    }
    log.close();
    if (created)
        DirectorySync::sync(QFileInfo(m_statePath).absolutePath());
    m_logBytes += line->size();
    m_known = KnownState{id, stampOf(m_statePath), stampOf(logPath()), state};

    // The line is the step: from here on the files hold `state`, and a settings write that fails is
    // finished by whoever reads them next.
    m_journaled = true;
    UserDefaults defaults(m_settingsPath);
    TrackerScalars::forEach(
        [&](const auto &scalar) { writeScalar(defaults, scalar.key, state.*scalar.member); });
    defaults.setString(lastWriteKey, id);
    for (const SettingsWrite &write : alongside)
        write(defaults);
    if (!defaults.synchronize()) {
        m_error = defaults.errorString();
        m_settingsBehind = true;
        return false;
    }
    return true;
}

bool TrackerStore::writeWhole(const TrackerState &state, const QList<SettingsWrite> &alongside)
{
    const QString directory = QFileInfo(m_statePath).absolutePath();
    const QString id = newWriteId();
    // The journal makes the files one step: until all are written (and the log, now folded into the
    // state file, is gone) it holds the whole state.
    m_journaled = AtomicFile::write(journalPath(), state.toJson(m_pageIds.get()), &m_error);
    if (!m_journaled)
        return false;
    // The first failure names the file; the state file is still tried, so as much as can be is saved.
    bool ok = true;
    {
        UserDefaults defaults(m_settingsPath);
        TrackerScalars::forEach(
            [&](const auto &scalar) { writeScalar(defaults, scalar.key, state.*scalar.member); });
        defaults.setString(fileWriteKey, id);
        defaults.setString(lastWriteKey, id);
        for (const SettingsWrite &write : alongside)
            write(defaults);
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
    if (stateError.isEmpty() && QFileInfo::exists(logPath())) {
        // A log with a line that did not decode is kept for whoever can mend it.
        QFile log(logPath());
        const bool gone = m_logDamaged ? log.rename(asideName(logPath())) : log.remove();
        if (!gone)
            stateError = u"%1: %2"_s.arg(QDir::toNativeSeparators(logPath()), log.errorString());
    }
    if (!stateError.isEmpty()) {
        if (ok)
            m_error = stateError;
        ok = false;
    }
    DirectorySync::sync(directory);
    m_file.reset();
    m_known.reset();
    if (ok) {
        QFile::remove(journalPath());
        m_logBytes = 0;
        m_logDamaged = false;
        m_settingsBehind = false;
        m_file = KnownFile{id, stampOf(m_statePath), state, false};
        m_known = KnownState{id, m_file->stamp, stampOf(logPath()), state};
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
    if (!writeWhole(pending.value(), {}))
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
    loaded.state = unfinished ? *unfinished : readDisk(loaded.movedAside, lock.locked());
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
        if (result.movedAside || m_settingsBehind || !(result.state == theirs)) {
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
