/*
 * Saves the reading state to a file and brings one back for the command line. Both commands reload
 * the tracker from disk before they take a snapshot with ReadingBackup::current: backup writes it
 * to the named file, restore keeps it beside the backup and then applies the decoded contents
 * under the tracker's lock. Wrong arguments go to usageError and failed steps to fail, and the
 * code these return becomes the command's own.
 */
#include "BackupCommand.h"

#include "tracker/ReaderTracker.h"
#include "tracker/ReadingBackup.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

BackupCommand::BackupCommand(ReaderTracker &tracker, QTextStream &out)
    : m_tracker(tracker)
    , m_out(out)
{}

ExitCode BackupCommand::backup(const QStringList &args, const Complaint &usageError, const Complaint &fail)
{
    if (args.size() != 1 || args.first().isEmpty())
        return usageError(u"backup needs the file to write"_s);
    const QString path = args.first();
    // What the files hold this moment, another program's last save included.
    m_tracker.reloadFromDisk();
    const ReadingBackup::Contents contents =
        ReadingBackup::current(m_tracker, QDateTime::currentDateTimeUtc());
    if (const auto error = ReadingBackup::save(path, contents))
        return fail(u"the backup could not be written: "_s + *error);
    m_out << "Backed up " << contents.state.uniquePagesRead.size() << " pages read, "
          << contents.state.favorites.size() << " bookmarks and " << contents.state.history.size()
          << " visits to " << shown(path) << "\n";
    return ExitCode::success;
}

ExitCode BackupCommand::restore(const QStringList &arguments, const Complaint &usageError,
                                const Complaint &fail)
{
    QStringList args = arguments;
    // Taking the options out of the copy lets them stand before or after the file; what remains
    // must be exactly one path. With neither option, replace is false and the backup is merged.
    const bool merge = args.removeAll(u"--merge"_s) > 0;
    const bool replace = args.removeAll(u"--replace"_s) > 0;
    if (merge && replace)
        return usageError(u"--merge and --replace cannot be combined"_s);
    if (args.size() != 1 || args.first().isEmpty())
        return usageError(u"restore needs the backup file"_s);
    const QString path = args.first();

    const auto decoded = ReadingBackup::load(path);
    if (!decoded.ok())
        return fail(decoded.error());

    // The state as it is now, kept first: if that cannot be written, nothing else happens.
    m_tracker.reloadFromDisk();
    const ReadingBackup::Contents current =
        ReadingBackup::current(m_tracker, QDateTime::currentDateTimeUtc());
    QString safety;
    if (const auto error = ReadingBackup::keepBeside(path, current, safety))
        return fail(u"the current state could not be kept before the restore, so nothing was changed: "_s +
                    *error);

    const ReadingBackup::Contents &restored = decoded.value();
    // A false result means the change did not reach the disk, and lastSaveError then gives the
    // reason.
    const bool written =
        m_tracker.changeUnderLock([&] { ReadingBackup::apply(m_tracker, restored, replace); });
    if (!written)
        return fail(u"the reading state could not be saved: "_s + m_tracker.lastSaveError());
    // The counts are the backup's own, not those of the state after a merge: a backup of 120 pages
    // reports 120 even if all were read already.
    m_out << (replace ? "Replaced the reading state with " : "Merged ") << shown(path) << " ("
          << restored.state.uniquePagesRead.size() << " pages read, " << restored.state.favorites.size()
          << " bookmarks); the state before is kept in " << shown(safety) << "\n";
    return ExitCode::success;
}
