#include "Cli.h"
#include "Options.h"

#include "CloudCommand.h"
#include "DownloadCommand.h"
#include "catalogue/ChapterRepository.h"
#include "core/InkvaleCore.h"
#include "integration/WidgetStorage.h"
#include "model/Config.h"
#include "model/TextReading.h"
#include "offline/DownloadManager.h"
#include "site/VOSClient.h"
#include "site/VOSHTMLParser.h"
#include "tracker/Duration.h"
#include "tracker/ReaderTracker.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// A command-line run that changed the tracker hands the change to the cloud before it ends, but no
// longer than this when the server does not answer.
constexpr auto pushLimitAtExit = std::chrono::seconds(20);

} // namespace

Cli::Cli(InkvaleCore &core)
    : m_core(core)
    , m_out(stdout)
    , m_err(stderr)
    , m_cloud(core, m_out, m_err)
{
    m_commands = {
        {u"parse"_s,
         {u"parse --chapter C --page P FILE|-"_s, u"Parse a page's HTML and print its record as JSON"_s,
          [this](const QStringList &a) { return parse(a); }}},
        {u"page"_s,
         {u"page C P"_s, u"Fetch a page through the cache and print its record as JSON"_s,
          [this](const QStringList &a) { return page(a); }}},
        {u"chapters"_s,
         {u"chapters [--volume N]"_s, u"List the catalogue: id, volume, pages online, label"_s,
          [this](const QStringList &a) { return chapters(a); }}},
        {u"cache"_s,
         {u"cache size|clear"_s, u"Show the disk cache's size, or empty it"_s,
          [this](const QStringList &a) { return cache(a); }}},
        {u"stats"_s,
         {u"stats"_s, u"Reading time, pages, chapters read, streaks and the last page"_s,
          [this](const QStringList &a) { return stats(a); }}},
        {u"cookies"_s,
         {u"cookies"_s, u"The site's tracking cookies as a cookie string"_s,
          [this](const QStringList &a) { return cookies(a); }}},
        {u"import"_s,
         {u"import TEXT [--no-mark-prior-read]"_s,
          u"Import a cookie string, page address, chapter-page id or state document"_s,
          [this](const QStringList &a) { return import(a); }}},
        {u"visit"_s,
         {u"visit C P"_s, u"Record a page visit as the reader does"_s,
          [this](const QStringList &a) { return visit(a); }}},
        {u"mark"_s,
         {u"mark C --read|--unread"_s, u"Mark every page of a chapter read or unread"_s,
          [this](const QStringList &a) { return mark(a); }}},
        {u"progress"_s,
         {u"progress C"_s, u"Pages read of a chapter, as READ/TOTAL"_s,
          [this](const QStringList &a) { return progress(a); }}},
        {u"widget"_s,
         {u"widget"_s, u"The newest reading position handed to the widget, as JSON"_s,
          [this](const QStringList &a) { return widget(a); }}},
        {u"download"_s,
         {u"download CHAPTER... | --all"_s, u"Download chapters for offline reading (Ctrl-C stops)"_s,
          [this](const QStringList &a) { return download(a); }}},
        {u"downloads"_s,
         {u"downloads"_s, u"List the downloaded chapters"_s,
          [this](const QStringList &a) { return downloads(a); }}},
        {u"delete"_s,
         {u"delete CHAPTER... | --all"_s, u"Delete downloaded chapters and their cached files"_s,
          [this](const QStringList &a) { return deleteDownloads(a); }}},
        {u"cloud"_s,
         {u"cloud login --url URL --user NAME | logout | status | folder [PATH]"_s,
          u"Sign in to WebDAV storage (password from the terminal or stdin, kept in the keyring)"_s,
          [this](const QStringList &a) { return m_cloud.cloud(a); }}},
        {u"sync"_s,
         {u"sync [--push|--pull]"_s, u"Sync the reading tracker with the cloud and print the status"_s,
          [this](const QStringList &a) { return m_cloud.sync(a); }}},
        {u"state"_s,
         {u"state"_s, u"The tracker's scalar fields and its reader state document, as JSON"_s,
          [this](const QStringList &a) { return state(a); }}},
    };
}

int Cli::run(const QStringList &arguments)
{
    if (arguments.isEmpty() || arguments.first() == u"--help"_s || arguments.first() == u"-h"_s ||
        arguments.first() == u"help"_s) {
        printHelp();
        return arguments.isEmpty() ? 2 : 0;
    }
    if (arguments.first() == u"--version"_s) {
        m_out << Config::appVersionText() << "\n";
        m_out.flush();
        return 0;
    }
    const auto it = m_commands.find(arguments.first());
    if (it == m_commands.end())
        return usageError({}, u"unknown command \"%1\""_s.arg(arguments.first()));
    const QStringList rest = arguments.mid(1);
    if (rest.contains(u"--help"_s)) {
        m_out << "usage: inkvale-cli " << it->second.usage << "\n" << it->second.summary << "\n";
        return 0;
    }
    const int status = QCoro::waitFor(it->second.run(rest));
    // A change is pushed (the core asked for it) and everything is on disk before the run ends.
    m_core.finishBeforeExit(pushLimitAtExit);
    if (const QString notice = m_core.tracker().storageNotice(); !notice.isEmpty())
        m_err << "inkvale-cli: " << notice << "\n";
    m_out.flush();
    m_err.flush();
    return status;
}

void Cli::printHelp()
{
    m_out << "usage: inkvale-cli COMMAND [ARGS]\n\n"
          << "Reads \"Velvet Orchid Saga\" through inkvale's core. Site and asset addresses come from\n"
          << "INKVALE_SITE_BASE and INKVALE_ASSET_BASE when set.\n\nCommands:\n";
    for (const auto &[name, command] : m_commands)
        m_out << "  " << command.usage.leftJustified(36) << command.summary << "\n";
    m_out.flush();
}

int Cli::fail(const QString &message)
{
    m_err << "inkvale-cli: " << message << "\n";
    m_err.flush();
    return 1;
}

int Cli::usageError(const QString &command, const QString &message)
{
    m_err << "inkvale-cli: " << message << "\n";
    if (!command.isEmpty())
        m_err << "usage: inkvale-cli " << m_commands.at(command).usage << "\n";
    else
        m_err << "Run \"inkvale-cli --help\" for the commands.\n";
    m_err.flush();
    return 2;
}

std::optional<PageKey> Cli::pageArguments(const QString &command, const QStringList &args, int &status)
{
    if (args.size() != 2) {
        status = usageError(command, command + u" needs a chapter and a page"_s);
        return std::nullopt;
    }
    const auto page = TextReading::parseInt64(args.at(1));
    if (!page) {
        status = usageError(command, u"the page must be a whole number, not \"%1\""_s.arg(args.at(1)));
        return std::nullopt;
    }
    return PageKey(args.at(0), *page);
}

QCoro::Task<int> Cli::parse(const QStringList &arguments)
{
    QStringList args = arguments;
    const auto chapter = takeOption(args, u"--chapter"_s);
    const auto pageText = takeOption(args, u"--page"_s);
    if (!chapter || chapter->isEmpty() || !pageText || args.size() != 1)
        co_return usageError(u"parse"_s, u"parse needs --chapter, --page and one file"_s);
    const auto pageNumber = TextReading::parseInt64(*pageText);
    if (!pageNumber)
        co_return usageError(u"parse"_s, u"the page must be a whole number, not \"%1\""_s.arg(*pageText));

    QFile file;
    const bool opened = args.first() == u"-"_s
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(args.first()), file.open(QIODevice::ReadOnly));
    if (!opened)
        co_return fail(u"cannot read %1: %2"_s.arg(args.first(), file.errorString()));
    const auto html = VOSClient::decodePageBody(file.readAll());
    if (!html)
        co_return fail(u"the file is not text"_s);

    const PageMetadata metadata =
        m_core.client().parser().parseComicPage(PageKey(*chapter, *pageNumber), *html);
    m_out << QString::fromUtf8(metadata.toCompactJson()) << "\n";
    co_return 0;
}

QCoro::Task<int> Cli::page(const QStringList &args)
{
    int status = 0;
    const auto key = pageArguments(u"page"_s, args, status);
    if (!key)
        co_return status;
    const auto result = co_await m_core.client().fetchPageMetadata(*key);
    if (!result.ok())
        co_return fail(result.error().description);
    m_out << QString::fromUtf8(result->toCompactJson()) << "\n";
    co_return 0;
}

QCoro::Task<int> Cli::chapters(const QStringList &arguments)
{
    QStringList args = arguments;
    int volume = 0;
    if (const auto text = takeOption(args, u"--volume"_s)) {
        const auto n = TextReading::parseInt64(*text);
        if (!n || *n < 0 || *n > 6)
            co_return usageError(u"chapters"_s, u"the volume must be 0 to 6, not \"%1\""_s.arg(*text));
        volume = static_cast<int>(*n);
    }
    if (!args.isEmpty())
        co_return usageError(u"chapters"_s, u"unexpected \"%1\""_s.arg(args.first()));

    const ChapterRepository &repository = m_core.catalogue();
    if (repository.chapters().isEmpty())
        co_return fail(u"the chapter catalogue could not be loaded"_s);
    for (const ChapterInfo &chapter : repository.chaptersForVolume(volume)) {
        m_out << chapter.canonicalID() << '\t' << chapter.volume() << '\t' << chapter.availablePages() << '\t'
              << chapter.displayLabel() << "\n";
    }
    co_return 0;
}

QCoro::Task<int> Cli::cache(const QStringList &args)
{
    if (args == QStringList{u"size"_s}) {
        m_out << co_await m_core.client().calculateCacheSize() << "\n";
        co_return 0;
    }
    if (args == QStringList{u"clear"_s}) {
        co_await m_core.client().clearCache();
        m_out << "Cache cleared: " << m_core.client().cacheDir() << "\n";
        co_return 0;
    }
    co_return usageError(u"cache"_s, u"cache needs \"size\" or \"clear\""_s);
}

QCoro::Task<int> Cli::stats(const QStringList &args)
{
    if (!args.isEmpty())
        co_return usageError(u"stats"_s, u"stats takes no arguments"_s);
    const ReaderTracker &tracker = m_core.tracker();
    int chaptersRead = 0;
    for (const ChapterInfo &chapter : m_core.catalogue().chapters()) {
        if (tracker.isChapterCompleted(chapter))
            ++chaptersRead;
    }
    m_out << "Reading time:   " << formatDuration(tracker.totalReadingSeconds()) << "\n"
          << "Today:          " << formatDuration(tracker.dailyReadingSeconds().value(tracker.dayKey(), 0))
          << "\n"
          << "Unique pages:   " << tracker.uniquePagesReadCount() << "\n"
          << "Chapters read:  " << chaptersRead << "\n"
          << "Streak:         " << tracker.vosConsecutivePages() << "\n"
          << "Best streak:    " << tracker.bestConsecutivePages() << "\n"
          << "Last page:      " << tracker.vosLastPageViewed() << "\n";
    co_return 0;
}

QCoro::Task<int> Cli::cookies(const QStringList &args)
{
    if (!args.isEmpty())
        co_return usageError(u"cookies"_s, u"cookies takes no arguments"_s);
    m_out << m_core.tracker().exportCookieString() << "\n";
    co_return 0;
}

QCoro::Task<int> Cli::import(const QStringList &arguments)
{
    QStringList args = arguments;
    const bool markPriorRead = !args.removeOne(u"--no-mark-prior-read"_s);
    if (args.size() != 1)
        co_return usageError(u"import"_s, u"import needs one text (quote it)"_s);
    ReaderTracker &tracker = m_core.tracker();
    std::optional<Result<QString, ImportError>> result;
    // Applied to the state as the files hold it now, so a running app or another run loses nothing.
    tracker.changeUnderLock([&] {
        result = tracker.importStateString(args.first(), markPriorRead, m_core.catalogue().chapters());
    });
    if (!result->ok())
        co_return fail(result->error().description);
    m_out << result->value() << "\n";
    co_return 0;
}

QCoro::Task<int> Cli::visit(const QStringList &args)
{
    int status = 0;
    const auto page = pageArguments(u"visit"_s, args, status);
    if (!page)
        co_return status;
    const PageKey key = *page;
    const auto chapter = m_core.catalogue().chapterFor(key.chapter);
    const QString title = chapter ? chapter->cleanTitle() : u"Chapter "_s + key.chapter;
    ReaderTracker &tracker = m_core.tracker();
    tracker.changeUnderLock([&] { tracker.recordPageVisit(key, title); });
    m_out << "Visited " << key.id() << " (" << title << "); streak " << tracker.vosConsecutivePages() << "\n";
    co_return 0;
}

QCoro::Task<int> Cli::mark(const QStringList &args)
{
    const bool read = args.size() == 2 && args.at(1) == u"--read"_s;
    const bool unread = args.size() == 2 && args.at(1) == u"--unread"_s;
    if (!read && !unread)
        co_return usageError(u"mark"_s, u"mark needs a chapter and --read or --unread"_s);
    const auto chapter = m_core.catalogue().chapterFor(args.at(0));
    if (!chapter)
        co_return fail(u"no chapter \"%1\" in the catalogue"_s.arg(args.at(0)));
    ReaderTracker &tracker = m_core.tracker();
    tracker.changeUnderLock([&] { tracker.markChapter(*chapter, read); });
    const auto progress = tracker.chapterProgress(*chapter);
    m_out << chapter->displayLabel() << ": " << progress.read << "/" << progress.total << "\n";
    co_return 0;
}

QCoro::Task<int> Cli::progress(const QStringList &args)
{
    if (args.size() != 1)
        co_return usageError(u"progress"_s, u"progress needs a chapter"_s);
    const auto chapter = m_core.catalogue().chapterFor(args.at(0));
    if (!chapter)
        co_return fail(u"no chapter \"%1\" in the catalogue"_s.arg(args.at(0)));
    const auto progress = m_core.tracker().chapterProgress(*chapter);
    m_out << progress.read << "/" << progress.total << "\n";
    co_return 0;
}

QCoro::Task<int> Cli::widget(const QStringList &args)
{
    if (!args.isEmpty())
        co_return usageError(u"widget"_s, u"widget takes no arguments"_s);
    // The core publishes the last page viewed when it starts, as the app does.
    m_core.flush();
    const auto record = WidgetStorage::loadNewest(WidgetStorage::candidateAppGroupIDs(), m_core.defaults());
    if (!record)
        co_return fail(u"no reading position has been published yet"_s);
    m_out << QString::fromUtf8(record->toJson()) << "\n";
    co_return 0;
}

QCoro::Task<int> Cli::state(const QStringList &args)
{
    if (!args.isEmpty())
        co_return usageError(u"state"_s, u"state takes no arguments"_s);
    m_out << QString::fromUtf8(m_core.tracker().state().toJson()) << "\n";
    co_return 0;
}

std::optional<QList<ChapterInfo>> Cli::chaptersNamed(const QString &command, const QStringList &ids,
                                                     int &status)
{
    QList<ChapterInfo> chapters;
    for (const QString &id : ids) {
        const auto chapter = m_core.catalogue().chapterFor(id);
        if (!chapter) {
            status = usageError(command, u"no chapter \"%1\" in the catalogue"_s.arg(id));
            return std::nullopt;
        }
        chapters.append(*chapter);
    }
    return chapters;
}

QCoro::Task<int> Cli::download(const QStringList &args)
{
    const bool all = args == QStringList{u"--all"_s};
    if (args.isEmpty() || (!all && args.contains(u"--all"_s)))
        co_return usageError(u"download"_s, u"download needs chapters or --all"_s);
    int status = 0;
    const auto chapters =
        all ? std::optional(m_core.catalogue().chapters()) : chaptersNamed(u"download"_s, args, status);
    if (!chapters)
        co_return status;
    DownloadCommand command(m_core.downloads(), m_out, m_err);
    co_return command.run(*chapters, all);
}

QCoro::Task<int> Cli::downloads(const QStringList &args)
{
    if (!args.isEmpty())
        co_return usageError(u"downloads"_s, u"downloads takes no arguments"_s);
    const DownloadManager &manager = m_core.downloads();
    for (const ChapterInfo &chapter : m_core.catalogue().chapters()) {
        if (manager.isDownloaded(chapter))
            m_out << chapter.canonicalID() << '\t' << chapter.displayLabel() << "\n";
    }
    co_return 0;
}

QCoro::Task<int> Cli::deleteDownloads(const QStringList &args)
{
    DownloadManager &manager = m_core.downloads();
    if (args == QStringList{u"--all"_s}) {
        co_await manager.deleteAllDownloads();
        m_out << "All downloads deleted\n";
        co_return 0;
    }
    if (args.isEmpty() || args.contains(u"--all"_s))
        co_return usageError(u"delete"_s, u"delete needs chapters or --all"_s);
    int status = 0;
    const auto chapters = chaptersNamed(u"delete"_s, args, status);
    if (!chapters)
        co_return status;
    for (const ChapterInfo &chapter : *chapters) {
        co_await manager.deleteDownload(chapter);
        m_out << chapter.displayLabel() << ": deleted\n";
    }
    co_return 0;
}
