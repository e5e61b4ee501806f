/*
 * Stores each key as a folder in which each device writes a JSON file of its own, and leaves
 * carrying the files between devices to a sync client. Reading a key combines the files of all
 * devices and folds in the conflict copies sync clients leave behind. File watches start a settle
 * timer; when it runs out, hashes of the other devices' files are compared with the last known
 * ones, and a difference is announced. The key list drives both the watches and the hashes, so it
 * has to be filled before either.
 */
#include "SyncedFolderKeyValueStore.h"

#include "CloudReaderSnapshot.h"
#include "platform/AtomicFile.h"
#include "platform/Directories.h"
#include "platform/DirectorySync.h"
#include "platform/UserDefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace {

// Dots and slashes do not match, so neither ".." nor "a/b" can serve as a key.
const QRegularExpression &safeName()
{
    static const QRegularExpression pattern(u"^[A-Za-z0-9_-]{1,128}$"_s);
    return pattern;
}

// Matches "laptop-1.json" but not "laptop-1.sync-conflict-x.json", whose second dot is not
// allowed. Conflict copies therefore do not pass for devices.
const QRegularExpression &deviceFile()
{
    static const QRegularExpression pattern(u"^([A-Za-z0-9_-]{1,64})\\.json$"_s);
    return pattern;
}

// A file that cannot be opened gives nothing, while an empty file gives an empty array and still
// counts as a value.
std::optional<QByteArray> readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

SyncedFolderKeyValueStore::SyncedFolderKeyValueStore(Options options, QObject *parent)
    : CloudKeyValueStore(parent)
    , m_options(std::move(options))
{
    if (!m_options.combiner)
        m_options.combiner = &CloudReaderSnapshot::combineEncoded;
    QDir().mkpath(m_options.folder);
    m_settle.setSingleShot(true);
    m_settle.setInterval(m_options.settle);
    connect(&m_settle, &QTimer::timeout, this, &SyncedFolderKeyValueStore::settled);
    // Each event restarts the timer, so a client writing many files in a row causes one check
    // after the last of them.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { m_settle.start(); });
    // The order matters: the fingerprint walks m_keys, and taking it here makes the files already
    // present the baseline, so they are not announced as changes.
    m_keys = QDir(m_options.folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    m_keys.removeIf([](const QString &name) { return !safeName().match(name).hasMatch(); });
    m_seen = foreignFingerprint();
    rewatch();
}

QString SyncedFolderKeyValueStore::configuredFolder(UserDefaults &defaults)
{
    const QString configured = defaults.string(folderKey).value_or(QString());
    if (!configured.isEmpty())
        return configured;
    return QDir(Directories::documents()).filePath(u"cloud-sync"_s);
}

std::optional<QString> SyncedFolderKeyValueStore::setConfiguredFolder(UserDefaults &defaults,
                                                                      const QString &path)
{
    // Each check returns before anything is stored, so a refused path leaves the configured folder
    // as it was.
    if (path.trimmed().isEmpty() || !QDir::isAbsolutePath(path))
        return u"the folder must be given as an absolute path, such as /home/me/Sync/inkvale"_s;
    const QString folder = QDir::cleanPath(path);
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        return u"%1 is a file, not a folder"_s.arg(folder);
    if (!QDir().mkpath(folder))
        return u"the folder %1 could not be made"_s.arg(folder);
    // Permission bits say little on network mounts and read-only media; a real file says it all.
    QTemporaryFile probe(QDir(folder).filePath(u".inkvale-probe-XXXXXX"_s));
    // The probe file is removed when the object goes out of scope, whichever way the function is
    // left.
    if (!probe.open())
        return u"this user cannot write in %1"_s.arg(folder);
    defaults.setString(folderKey, folder);
    defaults.synchronize();
    return std::nullopt;
}

bool SyncedFolderKeyValueStore::isConflictCopy(const QString &fileName)
{
    // The .json ending is required in both forms, so "a (conflicted copy).json" counts and "a
    // (conflicted copy).tmp" does not.
    return fileName.endsWith(u".json"_s) && (fileName.contains(u"conflicted copy"_s, Qt::CaseInsensitive) ||
                                             fileName.contains(u".sync-conflict-"_s));
}

QString SyncedFolderKeyValueStore::keyFolder(const QString &key) const
{
    return QDir(m_options.folder).filePath(key);
}

QString SyncedFolderKeyValueStore::ownFile(const QString &key) const
{
    return QDir(keyFolder(key)).filePath(m_options.deviceId + u".json"_s);
}

std::optional<QByteArray> SyncedFolderKeyValueStore::data(const QString &key)
{
    // A key becomes a folder name; anything that could climb out of the store is no key.
    if (!safeName().match(key).hasMatch())
        return std::nullopt;
    const QDir dir(keyFolder(key));
    QStringList devices;
    QStringList conflicts;
    // Sorting by name gives the combiner the values in a stable order. Hidden files are listed for
    // the sake of conflict copies, since a device file cannot begin with a dot.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        if (deviceFile().match(name).hasMatch())
            devices.append(name);
        else if (isConflictCopy(name))
            conflicts.append(name);
    }
    QList<QByteArray> values;
    for (const QString &name : devices + conflicts) {
        if (auto bytes = readAll(dir.filePath(name)))
            values.append(*bytes);
    }
    if (values.isEmpty())
        return std::nullopt;
    // A single value is returned as stored, without passing through the combiner.
    std::optional<QByteArray> combined =
        values.size() == 1 ? std::optional(values.first()) : m_options.combiner(values);
    if (!combined) {
        // Nothing combines: hand back what this device (or the first device) stored, as the store would.
        const qsizetype own = devices.indexOf(m_options.deviceId + u".json"_s);
        combined = values.at(own >= 0 ? own : 0);
    }
    // The combiner is asked again to tell a real merge from the fallback above. After a fallback
    // the copies must stay, because the result holds one device's value and not theirs.
    if (!conflicts.isEmpty() && values.size() > 1 && m_options.combiner(values)) {
        // The copies' content now lives on in this device's own file; only then may they go.
        if (AtomicFile::write(ownFile(key), *combined)) {
            // Syncing the folder before the removals puts the merged file's entry on disk first,
            // so a power cut in between should not lose both.
            DirectorySync::sync(dir.path());
            for (const QString &name : conflicts)
                QFile::remove(dir.filePath(name));
            // Removing the copies changes the fingerprint. Without this update settled() would
            // take this device's own cleanup for an outside change.
            m_seen = foreignFingerprint();
        }
    }
    return combined;
}

// Writes this device's file and no other, so devices do not overwrite each other. An unusable key
// is ignored without a report.
void SyncedFolderKeyValueStore::setData(const QString &key, const QByteArray &bytes)
{
    if (!safeName().match(key).hasMatch())
        return;
    AtomicFile::write(ownFile(key), bytes);
    // A new key has to join the list, or its folder would be neither watched nor synced to disk.
    if (!m_keys.contains(key)) {
        m_keys.append(key);
        rewatch();
    }
}

bool SyncedFolderKeyValueStore::synchronize()
{
    bool ok = DirectorySync::sync(m_options.folder);
    // The sync call stands before "&& ok" on purpose: the other way round, one failure would skip
    // the remaining folders.
    for (const QString &key : m_keys)
        ok = DirectorySync::sync(keyFolder(key)) && ok;
    return ok;
}

QHash<QString, QByteArray> SyncedFolderKeyValueStore::foreignFingerprint() const
{
    // Maps file paths to content hashes, so a file rewritten with the same bytes is no change.
    // This device's file is left out, which keeps setData() from announcing itself; a conflict
    // copy of it has another name and does count.
    QHash<QString, QByteArray> fingerprint;
    const QString own = m_options.deviceId + u".json"_s;
    for (const QString &key : m_keys) {
        const QDir dir(keyFolder(key));
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden)) {
            if (name == own || (!deviceFile().match(name).hasMatch() && !isConflictCopy(name)))
                continue;
            if (const auto bytes = readAll(dir.filePath(name)))
                fingerprint.insert(dir.filePath(name),
                                   QCryptographicHash::hash(*bytes, QCryptographicHash::Sha1));
        }
    }
    return fingerprint;
}

void SyncedFolderKeyValueStore::rewatch()
{
    // A file replaced by a rename is a new file, and its old watch is gone: watch afresh each time.
    QStringList wanted{m_options.folder};
    for (const QString &key : m_keys) {
        const QDir dir(keyFolder(key));
        if (!dir.exists())
            continue;
        wanted.append(dir.path());
        for (const QString &name : dir.entryList(QDir::Files))
            wanted.append(dir.filePath(name));
    }
    // Only the difference is applied: with a and b watched and b and c wanted, a is removed, c is
    // added and b keeps its watch.
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    QStringList stale;
    for (const QString &path : watched) {
        if (!wanted.contains(path))
            stale.append(path);
    }
    if (!stale.isEmpty())
        m_watcher.removePaths(stale);
    QStringList fresh;
    // Files can vanish between listing and watching, so paths that no longer exist are left out.
    for (const QString &path : wanted) {
        if (!watched.contains(path) && QFileInfo::exists(path))
            fresh.append(path);
    }
    if (!fresh.isEmpty())
        m_watcher.addPaths(fresh);
}

void SyncedFolderKeyValueStore::settled()
{
    // Another device may have introduced a key, which shows up as a new folder. It has to be in
    // the list before the watches and the fingerprint are renewed.
    for (const QString &name : QDir(m_options.folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (safeName().match(name).hasMatch() && !m_keys.contains(name))
            m_keys.append(name);
    }
    // Re-add watches even on files that kept their name: a rename over them dropped the old watch.
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    rewatch();
    const auto now = foreignFingerprint();
    if (now == m_seen)
        return;
    // Stored before the signal, because a receiver may call data(), which can renew m_seen itself;
    // assigning afterwards would put the older fingerprint back.
    m_seen = now;
    Q_EMIT didChangeExternally();
}
