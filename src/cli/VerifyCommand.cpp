/*
 * Resolves the chapters named on the command line, has the download manager check their cached
 * pages, and prints one line per chapter from its report. No checking starts until every argument
 * has been accepted. The report pairs what was found at first with the state at the end, and the
 * notes on each line come from comparing the two. The core and the stream must outlive the task,
 * which uses both after its wait.
 */
#include "VerifyCommand.h"

#include "catalogue/ChapterRepository.h"
#include "core/InkvaleCore.h"
#include "offline/DownloadManager.h"

#include <QObject>

#include <unistd.h>

using namespace Qt::StringLiterals;

// Extends each run while the next page is exactly one higher, so 3, 7, 18, 19, 20 becomes "3, 7,
// 18-20" and an empty list an empty text. The list must be ascending: 19, 18 would come out as two
// single pages.
QString VerifyCommand::pageRanges(const QList<qint64> &pages)
{
    QStringList runs;
    for (qsizetype i = 0; i < pages.size();) {
        qsizetype end = i;
        while (end + 1 < pages.size() && pages[end + 1] == pages[end] + 1)
            ++end;
        runs.append(end > i ? u"%1-%2"_s.arg(pages[i]).arg(pages[end]) : QString::number(pages[i]));
        i = end + 1;
    }
    return runs.join(u", "_s);
}

QCoro::Task<ExitCode> VerifyCommand::run(InkvaleCore &core, QTextStream &out, QStringList args,
                                         Refusal noSuchChapter, Refusal usageError)
{
    const bool repair = args.removeAll(u"--repair"_s) > 0;
    QList<ChapterInfo> chapters;
    for (const QString &id : std::as_const(args)) {
        if (id.startsWith(u'-'))
            co_return usageError(u"unknown option \"%1\" for verify"_s.arg(id));
        const auto chapter = core.catalogue().chapterFor(id);
        if (!chapter)
            co_return noSuchChapter(id);
        chapters.append(*chapter);
    }
    // Remembered before the list is filled from the catalogue, since the scope passed to the check
    // depends on whether the user chose the chapters.
    const bool named = !chapters.isEmpty();
    if (!named)
        chapters = core.catalogue().chapters();

    DownloadManager &downloads = core.downloads();
    // On a terminal the count runs in place; a script gets only the result lines.
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    // Context object of the connection below. It is destroyed when the coroutine ends, which
    // disconnects the handler before the locals it captures by reference can go away.
    QObject progress;
    if (terminal) {
        QObject::connect(&downloads, &DownloadManager::verifyProgressChanged, &progress, [&] {
            if (!downloads.isVerifying() || downloads.verifyTotal() == 0)
                return;
            const bool fetching = downloads.verifyPhase() == DownloadManager::VerifyPhase::fetching;
            // The carriage return rewrites the same line, and the escape sequence erases what a
            // longer text before it left behind.
            out << '\r' << (fetching ? "Fetching " : "Checking ") << downloads.verifyDone() << " of "
                << downloads.verifyTotal() << " pages\x1b[K";
            out.flush();
        });
    }
    auto check = downloads.verifyOffline(
        chapters, named ? DownloadManager::VerifyScope::named : DownloadManager::VerifyScope::offline,
        repair);
    const DownloadManager::VerifyReport report = co_await check;
    if (terminal)
        out << "\r\x1b[K";

    if (report.chapters.isEmpty())
        out << "No pages are offline\n";
    bool incomplete = false;
    for (const DownloadManager::VerifyReport::Chapter &chapter : report.chapters) {
        const OfflineStatus &now = chapter.now;
        out << chapter.id << ": " << now.stored << " of " << now.total << " pages offline";
        QStringList notes;
        QList<qint64> repaired;
        // Pages missing at first but not at the end were repaired. With 3 and 7 missing at first,
        // 7 of them damaged, and only 7 missing at the end, a repair prints "repaired 3; missing
        // 7".
        for (const qint64 page : chapter.found.missing) {
            if (!now.missing.contains(page))
                repaired.append(page);
        }
        if (!repaired.isEmpty())
            notes.append(u"repaired "_s + pageRanges(repaired));
        // Without --repair a damaged file is still there; with it, the page is gone or fetched again.
        QList<qint64> damaged;
        for (const qint64 page : chapter.found.damaged) {
            if (now.missing.contains(page))
                damaged.append(page);
        }
        // Keeps a damaged page from being listed twice: with 3 and 7 missing and 7 damaged, a run
        // without --repair prints "damaged 7; missing 3".
        QList<qint64> missing;
        for (const qint64 page : now.missing) {
            if (!damaged.contains(page))
                missing.append(page);
        }
        if (!repair && !damaged.isEmpty())
            notes.append(u"damaged "_s + pageRanges(damaged));
        else
            missing = now.missing;
        if (!missing.isEmpty())
            notes.append(u"missing "_s + pageRanges(missing));
        if (!notes.isEmpty())
            out << " (" << notes.join(u"; "_s) << ")";
        out << "\n";
        // A chapter expected whole must be; of the others only the files found damaged count.
        if (chapter.whole ? !now.complete() : !damaged.isEmpty())
            incomplete = true;
    }
    out.flush();
    // A check that was stopped fails even if every chapter it reported is in order.
    co_return incomplete || report.stopped ? ExitCode::failure : ExitCode::success;
}
