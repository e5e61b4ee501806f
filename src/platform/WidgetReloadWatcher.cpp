#include "WidgetReloadWatcher.h"

#include "WidgetCenter.h"

#include <QFile>
#include <QFileInfo>

using namespace std::chrono_literals;

namespace {

// Long enough to fold the events of one atomic write (temporary file created, renamed over the
// stamp) and a quick run of requests into one look at the stamp; short enough to stay well within a
// second.
constexpr auto settleDelay = 100ms;

// File watches can be lost (the container deleted and made again, the inotify limit reached on
// start); a slow look now and then repairs them and catches a request that slipped through.
constexpr auto safetyNetInterval = 10s;

} // namespace

WidgetReloadWatcher::WidgetReloadWatcher(QObject *parent)
    : WidgetReloadWatcher(WidgetCenter::defaultAppGroupId(), parent)
{}

WidgetReloadWatcher::WidgetReloadWatcher(const QString &groupId, QObject *parent)
    : QObject(parent)
    , m_groupId(groupId)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleDelay);
    connect(&m_settle, &QTimer::timeout, this, &WidgetReloadWatcher::check);

    // Requests replace the stamp by a rename, which shows up as a change of the directory. A watch
    // on the file itself would follow the old, unlinked file and go quiet after the first request.
    // The first event of a burst starts the delay and later ones ride along: restarting it on every
    // event would starve the check while another file in the container changes continuously.
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!m_settle.isActive())
            m_settle.start();
    });

    m_safetyNet.setInterval(safetyNetInterval);
    connect(&m_safetyNet, &QTimer::timeout, this, &WidgetReloadWatcher::check);
    m_safetyNet.start();

    arm();
    m_lastStamp = readStamp();
}

void WidgetReloadWatcher::arm()
{
    if (m_directory.isEmpty() || !QFileInfo(m_directory).isDir()) {
        const std::optional<QString> stamp = WidgetCenter::stampFile(m_groupId);
        if (!stamp)
            return;
        m_stampFile = *stamp;
        m_directory = QFileInfo(*stamp).absolutePath();
    }
    if (!m_watcher.directories().contains(m_directory))
        m_watcher.addPath(m_directory);
}

QByteArray WidgetReloadWatcher::readStamp() const
{
    QFile file(m_stampFile);
    if (m_stampFile.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    // A stamp is a few dozen bytes; a larger file is not one of ours, but reading a little of it
    // still tells one version from the next.
    return file.read(256);
}

void WidgetReloadWatcher::check()
{
    arm();
    const QByteArray stamp = readStamp();
    // A missing or empty stamp is no request; the next written stamp differs from the last one seen.
    if (stamp.isEmpty() || stamp == m_lastStamp)
        return;
    m_lastStamp = stamp;
    Q_EMIT reloadRequested();
}

// The meta-object code here rather than in the library's shared moc unit: the widget program links
// this class, and through that unit it would pull in every other class of the library.
#include "moc_WidgetReloadWatcher.cpp"
