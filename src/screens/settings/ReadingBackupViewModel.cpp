/*
 * Runs one export or import at a time and reports its outcome as a sentence and a failed flag. A
 * job takes a copy of the reading state from the tracker, hands it to the thread pool for the file
 * work, and gets a string back through m_work, where empty means success. The finished handler
 * then calls finish(), which also ends the busy state that turns other jobs away. The tracker must
 * be set before a job can start, either by the constructor or by classBegin().
 */
#include "ReadingBackupViewModel.h"

#include "CoreAccess.h"
#include "core/InkvaleCore.h"
#include "tracker/ReaderTracker.h"
#include "tracker/ReadingBackup.h"

#include <QDir>
#include <QStandardPaths>
#include <QtConcurrent>

#include <memory>

using namespace Qt::StringLiterals;

ReadingBackupViewModel::ReadingBackupViewModel(QObject *parent)
    : QObject(parent)
{}

ReadingBackupViewModel::ReadingBackupViewModel(ReaderTracker &tracker, QObject *parent)
    : QObject(parent)
    , m_tracker(&tracker)
{}

ReadingBackupViewModel::~ReadingBackupViewModel()
{
    // The pool thread only touches files and its own copies; it must not outlive the watcher.
    m_work.waitForFinished();
}

void ReadingBackupViewModel::classBegin()
{
    // A tracker given to the constructor wins; the engine's core is looked up only when there is
    // none.
    if (!m_tracker)
        m_tracker = &CoreAccess::of(this).tracker();
}

QUrl ReadingBackupViewModel::backupFolder() const
{
    // An empty answer means the platform names no documents folder, so the home folder stands in
    // and the dialog still has a place to start.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QUrl::fromLocalFile(documents.isEmpty() ? QDir::homePath() : documents);
}

QUrl ReadingBackupViewModel::suggestedFile() const
{
    // The day is the local one in ISO form, year first, so backups sort by age when sorted by
    // name. Two on the same day get the same suggestion.
    return QUrl::fromLocalFile(backupFolder().toLocalFile() +
                               u"/inkvale-reading-%1.json"_s.arg(QDate::currentDate().toString(Qt::ISODate)));
}

void ReadingBackupViewModel::finish(const QString &message, bool failed)
{
    // The three fields change before the one signal goes out, so a binding that reads them never
    // sees a new message with an old flag.
    m_busy = false;
    m_message = message;
    m_failed = failed;
    emit changed();
}

void ReadingBackupViewModel::exportTo(const QUrl &file)
{
    if (m_busy || !m_tracker)
        return;
    // An address that is not a local file becomes an empty path, so it ends in the same refusal as
    // an empty one.
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    if (path.isEmpty()) {
        finish(u"Backups are written to a file on this computer."_s, true);
        return;
    }
    // The state is copied here, before the pool starts, so the file holds one moment's state even
    // if reading goes on during the write.
    const ReadingBackup::Contents contents =
        ReadingBackup::current(*m_tracker, QDateTime::currentDateTimeUtc());
    m_busy = true;
    emit changed();
    // The success sentence is made now because the counts come from this copy. The path is filled
    // in last, so a percent sign in it is not taken for a placeholder.
    const QString done =
        u"Backed up %1 pages read and %2 bookmarks to %3."_s.arg(contents.state.uniquePagesRead.size())
            .arg(contents.state.favorites.size())
            .arg(QDir::toNativeSeparators(path));
    // m_work is used again for each job. Without this the handler of an earlier job would run
    // again when this one finishes.
    m_work.disconnect(this);
    connect(&m_work, &QFutureWatcher<QString>::finished, this, [this, done] {
        const QString error = m_work.result();
        finish(error.isEmpty() ? done : u"The backup could not be written: "_s + error, !error.isEmpty());
    });
    // The future is set after the handler is connected, so a quick job cannot finish unheard.
    // save() gives an error or nothing, and nothing becomes the empty string that means success.
    m_work.setFuture(QtConcurrent::run(
        [path, contents] { return ReadingBackup::save(path, contents).value_or(QString()); }));
}

void ReadingBackupViewModel::importFrom(const QUrl &file, bool replace)
{
    if (m_busy || !m_tracker)
        return;
    const QString path = file.isLocalFile() ? file.toLocalFile() : QString();
    if (path.isEmpty()) {
        finish(u"Backups are read from a file on this computer."_s, true);
        return;
    }
    const ReadingBackup::Contents current =
        ReadingBackup::current(*m_tracker, QDateTime::currentDateTimeUtc());
    m_busy = true;
    emit changed();

    // The pool reads and checks the file and keeps the current state beside it; the result comes
    // back here, where the tracker lives.
    auto loaded = std::make_shared<std::optional<ReadingBackup::Contents>>();
    // Both lambdas share this path and the loaded contents. The pool fills them before its future
    // finishes and the handler reads them only afterwards, so no lock is needed.
    auto safety = std::make_shared<QString>();
    m_work.disconnect(this);
    connect(&m_work, &QFutureWatcher<QString>::finished, this, [this, loaded, safety, replace, path] {
        const QString error = m_work.result();
        // Any error ends the import before apply(), which leaves the tracker as it was.
        if (!error.isEmpty() || !*loaded) {
            finish(error, true);
            return;
        }
        const ReadingBackup::Contents &restored = **loaded;
        ReadingBackup::apply(*m_tracker, restored, replace);
        finish(u"%1 %2 (%3 pages read, %4 bookmarks). The reading state before is kept in %5."_s
                   .arg(replace ? u"Replaced the reading state with"_s : u"Merged"_s,
                        QDir::toNativeSeparators(path))
                   .arg(restored.state.uniquePagesRead.size())
                   .arg(restored.state.favorites.size())
                   .arg(QDir::toNativeSeparators(*safety)),
               false);
    });
    m_work.setFuture(QtConcurrent::run([path, current, loaded, safety]() -> QString {
        auto contents = ReadingBackup::load(path);
        // A file that does not load ends the job before keepBeside(), so a bad backup leaves no
        // extra file behind.
        if (!contents.ok())
            return contents.error();
        // Loaded contents are handed over only once the current state is kept. If keeping it
        // fails, the optional stays empty and nothing is applied.
        if (const auto error = ReadingBackup::keepBeside(path, current, *safety))
            return u"The reading state could not be kept before the import, so nothing was changed: "_s +
                   *error;
        *loaded = std::move(contents.value());
        return {};
    }));
}
