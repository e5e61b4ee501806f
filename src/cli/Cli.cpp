/*
 * Turns one command line into one command run and an exit code. The constructor fills a table that
 * gives each command its forms, summary, options and handler; run looks up the first argument
 * there, answers help and refuses unknown options, then blocks until the handler's coroutine ends.
 * Handlers work on the shared InkvaleCore, print results to m_out and complaints to m_err, and
 * return an ExitCode. After the handler, run lets the core finish its pending work and turns a
 * success into a failure if the tracker could not save. m_indentJson has to be set before a
 * handler starts, because the JSON output depends on it.
 */
#include "Cli.h"
#include "Options.h"

#include "BackupCommand.h"
#include "CloudCommand.h"
#include "DownloadCommand.h"
#include "SearchCommand.h"
#include "StatsCommand.h"
#include "VerifyCommand.h"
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

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// A command-line run that changed the tracker hands the change to the cloud before it ends, but no
// longer than this when the server does not answer.
constexpr auto pushLimitAtExit = std::chrono::seconds(20);

// Help is read in terminals of the classic width; nothing it prints runs past this column.
constexpr qsizetype helpWidth = 80;
// A first column wider than this would leave too little room for the descriptions beside it, so a
// longer entry gets a line of its own and its description starts below it.
constexpr qsizetype widestFirstColumn = 34;

const QString compactOption = u"--compact"_s;

QString savingFailed(const QString &error)
{
    return u"the reading state could not be saved: "_s + error;
}

// Greedy word wrap: a word joins the line while the line, one space and the word fit the width. At
// width 10, "read every page" gives "read every" (4 + 1 + 5 = 10) and then "page". A word longer
// than the width is not cut but gets a line of its own, runs of spaces shrink to one, and empty
// text gives no lines.
QStringList wrapped(const QString &text, qsizetype width)
{
    QStringList lines;
    QString line;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
            lines.append(line);
            line.clear();
        }
        line += (line.isEmpty() ? QString() : u" "_s) + word;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines;
}

// One entry of a help table. Each string in left starts a line of its own; right is the
// description before wrapping, because its width is known only after all rows have been measured.
struct HelpRow
{
    QStringList left;
    QString right;
};

// Two columns: the entries (several lines for a command of several forms) and their description,
// wrapped beside them. Every entry starts a line of its own.
QString helpTable(const QList<HelpRow> &rows)
{
    const QString indent = u"  "_s;
    // Only entries that fit the limit are measured, so one long form does not push the
    // descriptions of every other row to the right.
    qsizetype leftWidth = 0;
    for (const HelpRow &row : rows) {
        for (const QString &left : row.left) {
            if (left.size() <= widestFirstColumn)
                leftWidth = qMax(leftWidth, left.size());
        }
    }
    // Two spaces of indent, the widest entry and a gap of two. In the command list "import TEXT
    // [--no-mark-prior-read]" has exactly 34 characters, so descriptions start after column 38 and
    // have 42 left of the 80.
    const qsizetype column = indent.size() + leftWidth + 2;
    QString text;
    for (const HelpRow &row : rows) {
        const QStringList right = wrapped(row.right, helpWidth - column);
        // Index of the first description line not printed yet; the loop over the forms and the one
        // after it share it, so no line is lost or printed twice.
        qsizetype next = 0;
        for (const QString &left : row.left) {
            // An entry wider than the column stands alone and uses up no description line, so the
            // description starts beside the next form or, after the last one, below it. The 42
            // characters of "download CHAPTER... | --all [--parallel N]" take this path. An entry
            // also stands alone when the description has run out before the forms have.
            if (left.size() > leftWidth || next >= right.size())
                text += indent + left + u'\n';
            else
                text += QString(indent + left).leftJustified(column) + right.at(next++) + u'\n';
        }
        // What is left of the description goes below the last form, indented to the same column.
        for (; next < right.size(); ++next)
            text += QString(column, u' ') + right.at(next) + u'\n';
    }
    return text;
}

QString paragraph(const QString &text)
{
    return wrapped(text, helpWidth).join(u'\n') + u'\n';
}

} // namespace

Cli::Cli(InkvaleCore &core)
    : m_core(core)
    , m_out(stdout)
    , m_err(stderr)
    , m_cloud(core, m_out, m_err,
              [this](const QString &command, const QString &message) { return usageError(command, message); })
{
    // The options listed for a command are more than help text: run refuses an argument starting
    // with "--" that is not among them, so an option a handler learns to accept must be added here
    // too. The names are also the keys that usageError and printCommandHelp look up. The handlers
    // capture this, so the Cli object must not move while the table is in use.
    m_commands = {
        {u"parse"_s,
         {{u"parse --chapter C --page P FILE|-"_s},
          u"Parse a page's HTML from FILE (- for standard input) and print its record as JSON"_s,
          {{u"--chapter"_s, u"C"_s, u"the chapter the page belongs to"_s},
           {u"--page"_s, u"P"_s, u"the page's number, 1 or more"_s}},
          [this](const QStringList &a) { return parse(a); }}},
        {u"page"_s,
         {{u"page C P"_s},
          u"Fetch page P (1 or more) of chapter C through the cache and print its record as JSON"_s,
          {},
          [this](const QStringList &a) { return page(a); }}},
        {u"chapters"_s,
         {{u"chapters [--volume N]"_s},
          u"List the catalogue: id, volume, pages online, label"_s,
          {{u"--volume"_s, u"N"_s, u"only the chapters of volume N (1 to 6); 0 lists them all"_s}},
          [this](const QStringList &a) { return chapters(a); }}},
        {u"cache"_s,
         {{u"cache size|clear"_s},
          u"Show the disk cache's size, or empty it"_s,
          {},
          [this](const QStringList &a) { return cache(a); }}},
        {u"stats"_s,
         {{u"stats"_s, u"stats --days N [--json]"_s, u"stats --calendar [--json]"_s},
          u"Reading time, pages, chapters read, streaks and the last page; or the reading time and pages "
          u"of each day, or the year's calendar of reading time"_s,
          {{u"--days"_s, u"N"_s, u"the last N days (1 to 3660), one line each"_s},
           {u"--calendar"_s, QString(), u"the last 53 weeks as a heat map, with the runs of reading days"_s},
           {u"--json"_s, QString(), u"the days as JSON, for scripts"_s}},
          [this](const QStringList &a) { return stats(a); }}},
        {u"cookies"_s,
         {{u"cookies"_s},
          u"The site's tracking cookies as a cookie string"_s,
          {},
          [this](const QStringList &a) { return cookies(a); }}},
        {u"import"_s,
         {{u"import TEXT [--no-mark-prior-read]"_s},
          u"Import a cookie string, page address, chapter-page id or state document"_s,
          {{u"--no-mark-prior-read"_s, QString(), u"leave the pages before the imported position unread"_s}},
          [this](const QStringList &a) { return import(a); }}},
        {u"visit"_s,
         {{u"visit C P"_s},
          u"Record a page visit as the reader does"_s,
          {},
          [this](const QStringList &a) { return visit(a); }}},
        {u"mark"_s,
         {{u"mark C --read|--unread"_s},
          u"Mark every page of a chapter read or unread"_s,
          {{u"--read"_s, QString(), u"mark the chapter's pages read"_s},
           {u"--unread"_s, QString(), u"mark them unread"_s}},
          [this](const QStringList &a) { return mark(a); }}},
        {u"progress"_s,
         {{u"progress C"_s},
          u"Pages read of a chapter, as READ/TOTAL"_s,
          {},
          [this](const QStringList &a) { return progress(a); }}},
        {u"widget"_s,
         {{u"widget"_s},
          u"The newest reading position handed to the widget, as JSON"_s,
          {},
          [this](const QStringList &a) { return widget(a); }}},
        {u"download"_s,
         {{u"download CHAPTER... | --all [--parallel N]"_s},
          u"Download chapters for offline reading; Ctrl-C stops every request at once"_s,
          {{u"--all"_s, QString(), u"every chapter of the catalogue, in order"_s},
           {u"--parallel"_s, u"N"_s, u"pages fetched at once for this run, 1 to 6 (default: the setting)"_s}},
          [this](const QStringList &a) { return download(a); }}},
        {u"downloads"_s,
         {{u"downloads"_s},
          u"List the downloaded chapters"_s,
          {},
          [this](const QStringList &a) { return downloads(a); }}},
        {u"delete"_s,
         {{u"delete CHAPTER... | --all"_s},
          u"Delete downloaded chapters and their cached files"_s,
          {{u"--all"_s, QString(), u"every downloaded chapter"_s}},
          [this](const QStringList &a) { return deleteDownloads(a); }}},
        {u"cloud"_s,
         {{u"cloud login --url URL --user NAME"_s, u"cloud logout"_s, u"cloud status"_s,
           u"cloud folder [PATH]"_s},
          u"Sign in to WebDAV storage (the password comes from the terminal or standard input and is "
          u"kept in the keyring), sign out, show how syncing is set up, or show or set the synced folder"_s,
          {{u"--url"_s, u"URL"_s, u"the WebDAV folder to sync through"_s},
           {u"--user"_s, u"NAME"_s, u"the user name on that server"_s}},
          [this](const QStringList &a) { return m_cloud.cloud(a); }}},
        {u"sync"_s,
         {{u"sync [--push|--pull]"_s},
          u"Sync the reading tracker with the cloud and print the status"_s,
          {{u"--push"_s, QString(), u"only send this device's state"_s},
           {u"--pull"_s, QString(), u"only fetch the other devices' states and merge them"_s}},
          [this](const QStringList &a) { return m_cloud.sync(a); }}},
        {u"search"_s,
         {{u"search TEXT [--limit N]"_s},
          u"Search the transcripts and the authors' commentary of the cached pages; prints "
          u"CHAPTER-PAGE: LINE with the match in \u00AB\u00BB, and exits 1 when nothing matched"_s,
          {{u"--limit"_s, u"N"_s, u"at most N pages, 1 to 10000 (default 100)"_s}},
          [this](const QStringList &a) {
              // The callbacks lend the command this class's way of complaining: a usage error also
              // shows the forms of search, and both kinds return the exit code to hand on.
              return SearchCommand::run(
                  m_core.transcripts(), m_out, a,
                  [this](const QString &message) { return usageError(u"search"_s, message); },
                  [this](const QString &message) { return fail(message); });
          }}},
        {u"state"_s,
         {{u"state"_s},
          u"The tracker's scalar fields and its reader state document, as JSON"_s,
          {},
          [this](const QStringList &a) { return state(a); }}},
        {u"backup"_s,
         {{u"backup FILE"_s},
          u"Write the whole reading state (every tracker field, the pages read, bookmarks, history, daily "
          u"figures and the reading settings) to FILE as one versioned JSON document"_s,
          {},
          [this](const QStringList &a) -> QCoro::Task<ExitCode> {
              // BackupCommand returns a plain ExitCode, so the lambda is itself a coroutine and
              // co_return wraps the code in the Task the table expects. Its captured this lives in
              // the closure inside m_commands, which outlasts the run.
              co_return BackupCommand(m_core.tracker(), m_out)
                  .backup(
                      a, [this](const QString &message) { return usageError(u"backup"_s, message); },
                      [this](const QString &message) { return fail(message); });
          }}},
        {u"restore"_s,
         {{u"restore FILE [--merge|--replace]"_s},
          u"Check a backup whole, keep the current state beside it as FILE.before-restore-TIME.json, then "
          u"merge it in (the default) or put it in place of the current state; a damaged file, one of "
          u"another kind or from a newer version is refused and changes nothing"_s,
          {{u"--merge"_s, QString(), u"fold the backup in as another device's state is (the default)"_s},
           {u"--replace"_s, QString(), u"make the reading state exactly the backup's"_s}},
          [this](const QStringList &a) -> QCoro::Task<ExitCode> {
              co_return BackupCommand(m_core.tracker(), m_out)
                  .restore(
                      a, [this](const QString &message) { return usageError(u"restore"_s, message); },
                      [this](const QString &message) { return fail(message); });
          }}},
        {u"verify"_s,
         {{u"verify [CHAPTER...] [--repair]"_s},
          u"Read every offline page back, images decoded, and print how many pages of each chapter are "
          u"offline (without chapters: every chapter with anything in the cache); exits 1 when a page is "
          u"still missing"_s,
          {{u"--repair"_s, QString(), u"remove damaged files and fetch the missing pages again"_s}},
          [this](const QStringList &a) {
              // Besides the usage complaint it gets noSuchChapter, so an unknown id is reported
              // with the same words and exit code as in the other commands.
              return VerifyCommand::run(
                  m_core, m_out, a, [this](const QString &id) { return noSuchChapter(id); },
                  [this](const QString &message) { return usageError(u"verify"_s, message); });
          }}},
    };
}

ExitCode Cli::run(const QStringList &arguments, bool terminal)
{
    QStringList args = arguments;
    // Taken out wherever it stands, before the command is looked up, so it may also follow the
    // command and no command has to list it as an option.
    const bool compact = args.removeAll(compactOption) > 0;
    m_indentJson = terminal && !compact;

    // Without arguments the help is part of a complaint: it goes to the error stream with the
    // usage code, whereas help that was asked for goes to standard output with success.
    if (args.isEmpty()) {
        printHelp(m_err);
        return ExitCode::usage;
    }
    const QString first = args.takeFirst();
    if (first == u"--help"_s || first == u"-h"_s) {
        printHelp(m_out);
        return ExitCode::success;
    }
    if (first == u"--version"_s) {
        m_out << Config::appVersionText() << "\n";
        m_out.flush();
        return ExitCode::success;
    }
    if (first == u"help"_s) {
        if (args.isEmpty()) {
            printHelp(m_out);
            return ExitCode::success;
        }
        // Takes one command name at most. The message shows all the words given, so "help stats
        // days" complains about "stats days".
        if (args.size() > 1 || !m_commands.contains(args.first()))
            return usageError({}, u"no command \"%1\""_s.arg(args.join(u' ')));
        printCommandHelp(args.first());
        return ExitCode::success;
    }
    if (first.startsWith(u'-'))
        return usageError({}, u"unknown option \"%1\""_s.arg(first));
    const auto it = m_commands.find(first);
    if (it == m_commands.end())
        return usageError({}, u"unknown command \"%1\""_s.arg(first));
    const Command &command = it->second;
    // Help wins over everything else on the line and comes before the handler, so "delete --all
    // --help" deletes nothing.
    if (args.contains(u"--help"_s) || args.contains(u"-h"_s)) {
        printCommandHelp(first);
        return ExitCode::success;
    }
    // Only arguments with two leading dashes are checked, which lets the lone "-" for standard
    // input through to parse. Values are not told apart from options here, so a value that starts
    // with "--" is refused as well.
    for (const QString &arg : std::as_const(args)) {
        const bool known = std::any_of(command.options.cbegin(), command.options.cend(),
                                       [&](const Option &option) { return option.name == arg; });
        if (arg.startsWith(u"--"_s) && !known)
            return usageError(first, u"unknown option \"%1\" for %2"_s.arg(arg, first));
    }

    // waitFor runs an event loop until the coroutine is done. Handlers take args by reference and
    // may suspend, so args has to stay alive and unchanged until this returns.
    ExitCode status = QCoro::waitFor(command.run(args));
    // A change is pushed (the core asked for it) and everything is on disk before the run ends.
    m_core.finishBeforeExit(pushLimitAtExit);
    // A notice is only passed on to the error stream; it does not change the exit code, unlike the
    // save error below.
    if (const QString notice = m_core.tracker().storageNotice(); !notice.isEmpty())
        m_err << "inkvale-cli: " << notice << "\n";
    // A change the files do not hold was not made, whatever the command printed.
    if (const QString error = m_core.tracker().lastSaveError();
        !error.isEmpty() && status == ExitCode::success)
        status = fail(savingFailed(error));
    m_out.flush();
    m_err.flush();
    return status;
}

void Cli::printHelp(QTextStream &stream)
{
    stream << "usage: inkvale-cli [--compact] COMMAND [ARGS]\n"
           << "       inkvale-cli COMMAND --help\n"
           << "       inkvale-cli help [COMMAND]\n"
           << "       inkvale-cli --help|--version\n\n"
           << paragraph(u"Reads \"Velvet Orchid Saga\" through inkvale's core. Site and asset addresses "
                        u"come from INKVALE_SITE_BASE and INKVALE_ASSET_BASE when set."_s)
           << "\nOptions:\n"
           << helpTable({{{compactOption},
                          u"print JSON on one line even on a terminal (it is indented on a terminal and "
                          u"one line otherwise)"_s},
                         {{u"--help, -h"_s}, u"this help; after a command, that command's help"_s},
                         {{u"--version"_s}, u"the program's version"_s}})
           << "\nCommands:\n";
    QList<HelpRow> rows;
    for (const auto &[name, command] : m_commands)
        rows.append({command.forms, command.summary});
    stream << helpTable(rows) << "\n"
           << paragraph(u"Exit status: 0 done, 1 failed, 2 usage error, 3 no such chapter in the "
                        u"catalogue, 130 download stopped by Ctrl-C."_s);
    stream.flush();
}

void Cli::printForms(QTextStream &stream, const Command &command)
{
    // The seven spaces are as wide as "usage: ", so further forms line up under the first.
    for (qsizetype i = 0; i < command.forms.size(); ++i)
        stream << (i == 0 ? "usage: " : "       ") << "inkvale-cli " << command.forms.at(i) << "\n";
}

void Cli::printCommandHelp(const QString &name)
{
    // The name must be in the table, since at() throws for an unknown one. Both calls in run come
    // after a successful lookup.
    const Command &command = m_commands.at(name);
    printForms(m_out, command);
    m_out << "\n" << paragraph(command.summary);
    if (!command.options.isEmpty()) {
        QList<HelpRow> rows;
        for (const Option &option : command.options) {
            // An option that takes a value is shown with its placeholder, as in "--page P"; one
            // without has an empty value and shows only its name.
            rows.append(
                {{option.value.isEmpty() ? option.name : option.name + u' ' + option.value}, option.help});
        }
        m_out << "\nOptions:\n" << helpTable(rows);
    }
    m_out.flush();
}

// Expects compact JSON and parses it again only to indent it. Qt ends indented output with a
// newline of its own, so only the compact branch adds one.
void Cli::printJson(const QByteArray &compactJson)
{
    if (m_indentJson)
        m_out << QString::fromUtf8(QJsonDocument::fromJson(compactJson).toJson(QJsonDocument::Indented));
    else
        m_out << QString::fromUtf8(compactJson) << "\n";
}

// Returns the code as well as printing, so a handler can complain and end in one statement. The
// flush puts the message out at once instead of leaving it in the stream's buffer.
ExitCode Cli::fail(const QString &message)
{
    m_err << "inkvale-cli: " << message << "\n";
    m_err.flush();
    return ExitCode::failure;
}

ExitCode Cli::noSuchChapter(const QString &id)
{
    m_err << "inkvale-cli: no chapter \"" << id << "\" in the catalogue\n";
    m_err.flush();
    return ExitCode::noSuchChapter;
}

// The command must be empty or a name in the table. With a name, the complaint is followed by that
// command's forms; empty is for errors made before a command was recognised, and points to the
// general help.
ExitCode Cli::usageError(const QString &command, const QString &message)
{
    m_err << "inkvale-cli: " << message << "\n";
    if (!command.isEmpty())
        printForms(m_err, m_commands.at(command));
    else
        m_err << "Run \"inkvale-cli --help\" for the commands.\n";
    m_err.flush();
    return ExitCode::usage;
}

// On failure the complaint is already printed and its code is in status, so the caller just
// returns status. On success status is left as it was.
std::optional<qint64> Cli::pageNumber(const QString &command, const QString &text, ExitCode &status)
{
    const auto page = TextReading::parseInt64(text);
    if (!page) {
        status = usageError(command, u"the page must be a whole number, not \"%1\""_s.arg(text));
        return std::nullopt;
    }
    // Pages count from 1; asking the site for page 0 would only cost a request that cannot succeed.
    if (*page < 1) {
        status = usageError(command, u"the page must be 1 or more, not \"%1\""_s.arg(text));
        return std::nullopt;
    }
    return page;
}

// Accepts exactly a chapter and a page and reports errors through status as pageNumber does. The
// chapter is not looked up in the catalogue here, because page and visit also accept one the
// catalogue lacks.
std::optional<PageKey> Cli::pageArguments(const QString &command, const QStringList &args, ExitCode &status)
{
    if (args.size() != 2) {
        status = usageError(command, command + u" needs a chapter and a page"_s);
        return std::nullopt;
    }
    const auto page = pageNumber(command, args.at(1), status);
    if (!page)
        return std::nullopt;
    return PageKey(args.at(0), *page);
}

namespace {

// The record is still printed, but a script must be able to tell it is not the whole page.
void reportCutSections(QTextStream &err, const PageMetadata &metadata)
{
    if (metadata.cutSections.isEmpty())
        return;
    err << "inkvale-cli: the parser stopped at its work limit; incomplete sections: "
        << metadata.cutSections.join(u", "_s) << "\n";
    err.flush();
}

} // namespace

QCoro::Task<ExitCode> Cli::parse(const QStringList &arguments)
{
    QStringList args = arguments;
    // The options and their values are taken out of the copy, so what remains must be the single
    // file, wherever the options stood.
    const auto chapter = takeOption(args, u"--chapter"_s);
    const auto pageText = takeOption(args, u"--page"_s);
    if (!chapter || chapter->isEmpty() || !pageText || args.size() != 1)
        co_return usageError(u"parse"_s, u"parse needs --chapter, --page and one file"_s);
    ExitCode status = ExitCode::success;
    // Checked before the file is opened, so a bad page number is reported without waiting for
    // standard input.
    const auto number = pageNumber(u"parse"_s, *pageText, status);
    if (!number)
        co_return status;

    QFile file;
    // One QFile serves both cases, so errorString works for either. In the second, the comma
    // expression sets the name first and then yields the result of open.
    const bool opened = args.first() == u"-"_s
                            ? file.open(stdin, QIODevice::ReadOnly)
                            : (file.setFileName(args.first()), file.open(QIODevice::ReadOnly));
    if (!opened)
        co_return fail(u"cannot read %1: %2"_s.arg(args.first(), file.errorString()));
    const auto html = VOSClient::decodePageBody(file.readAll());
    if (!html)
        co_return fail(u"the file is not text"_s);

    const PageMetadata metadata = m_core.client().parser().parseComicPage(PageKey(*chapter, *number), *html);
    // The warning goes to the error stream and the exit code stays success, so standard output
    // holds nothing but the JSON record.
    reportCutSections(m_err, metadata);
    printJson(metadata.toCompactJson());
    co_return ExitCode::success;
}

QCoro::Task<ExitCode> Cli::page(const QStringList &args)
{
    ExitCode status = ExitCode::success;
    const auto key = pageArguments(u"page"_s, args, status);
    if (!key)
        co_return status;
    const auto result = co_await m_core.client().fetchPageMetadata(*key);
    // Exit code 3 needs both conditions below. A page the site does not have in a chapter the
    // catalogue knows is an ordinary failure, as is any other error, such as a failed request for
    // an unknown chapter.
    if (!result.ok()) {
        // The catalogue may lag behind the site, so a chapter it lacks is still asked for; only when
        // the site has no such page either is the chapter reported as missing.
        if (result.error().code == SiteError::Code::resourceUnavailable &&
            !m_core.catalogue().chapterFor(key->chapter))
            co_return noSuchChapter(key->chapter);
        co_return fail(result.error().description);
    }
    reportCutSections(m_err, *result);
    printJson(result->toCompactJson());
    co_return ExitCode::success;
}

QCoro::Task<ExitCode> Cli::chapters(const QStringList &arguments)
{
    QStringList args = arguments;
    int volume = 0;
    if (const auto text = takeOption(args, u"--volume"_s)) {
        const auto n = TextReading::parseInt64(*text);
        // The range is checked on the 64-bit value, so the cast to int below cannot cut anything
        // off.
        if (!n || *n < 0 || *n > 6)
            co_return usageError(u"chapters"_s, u"the volume must be 0 to 6, not \"%1\""_s.arg(*text));
        volume = static_cast<int>(*n);
    }
    if (!args.isEmpty())
        co_return usageError(u"chapters"_s, u"unexpected \"%1\""_s.arg(args.first()));

    const ChapterRepository &repository = m_core.catalogue();
    // An empty catalogue means loading failed and is an error. A volume that merely has no
    // chapters prints nothing and still succeeds.
    if (repository.chapters().isEmpty())
        co_return fail(u"the chapter catalogue could not be loaded"_s);
    for (const ChapterInfo &chapter : repository.chaptersForVolume(volume)) {
        m_out << chapter.canonicalID() << '\t' << chapter.volume() << '\t' << chapter.availablePages() << '\t'
              << chapter.displayLabel() << "\n";
    }
    co_return ExitCode::success;
}

QCoro::Task<ExitCode> Cli::cache(const QStringList &args)
{
    // The whole argument list is compared, so "cache", "cache size x" and "cache clear x" all end
    // in the usage error, and a mistyped line clears nothing.
    if (args == QStringList{u"size"_s}) {
        m_out << co_await m_core.client().calculateCacheSize() << "\n";
        co_return ExitCode::success;
    }
    if (args == QStringList{u"clear"_s}) {
        co_await m_core.client().clearCache();
        m_out << "Cache cleared: " << m_core.client().cacheDir() << "\n";
        co_return ExitCode::success;
    }
    co_return usageError(u"cache"_s, u"cache needs \"size\" or \"clear\""_s);
}

QCoro::Task<ExitCode> Cli::stats(const QStringList &args)
{
    // Any argument hands the work to StatsCommand; only the bare command prints the totals below.
    if (!args.isEmpty())
        co_return StatsCommand(m_core.tracker(), m_out, m_indentJson)
            .run(args, [this](const QString &message) { return usageError(u"stats"_s, message); });
    const ReaderTracker &tracker = m_core.tracker();
    // Counted by walking the catalogue, so a chapter it lacks does not add to this number.
    int chaptersRead = 0;
    for (const ChapterInfo &chapter : m_core.catalogue().chapters()) {
        if (tracker.isChapterCompleted(chapter))
            ++chaptersRead;
    }
    // The seconds for today are looked up under the tracker's own day key and default to 0 on a
    // day without reading.
    m_out << "Reading time:   " << formatDuration(tracker.totalReadingSeconds()) << "\n"
          << "Today:          " << formatDuration(tracker.dailyReadingSeconds().value(tracker.dayKey(), 0))
          << "\n"
          << "Unique pages:   " << tracker.uniquePagesReadCount() << "\n"
          << "Chapters read:  " << chaptersRead << "\n"
          << "Streak:         " << tracker.vosConsecutivePages() << "\n"
          << "Best streak:    " << tracker.bestConsecutivePages() << "\n"
          << "Last page:      " << tracker.vosLastPageViewed() << "\n";
    co_return ExitCode::success;
}

QCoro::Task<ExitCode> Cli::cookies(const QStringList &args)
{
    if (!args.isEmpty())
        co_return usageError(u"cookies"_s, u"cookies takes no arguments"_s);
    m_out << m_core.tracker().exportCookieString() << "\n";
    co_return ExitCode::success;
}

QCoro::Task<ExitCode> Cli::import(const QStringList &arguments)
{
    QStringList args = arguments;
    // Pages before the imported position are marked read unless the option is there; removeOne
    // reports whether it was found and takes it out in the same step.
    const bool markPriorRead = !args.removeOne(u"--no-mark-prior-read"_s);
    if (args.size() != 1)
        co_return usageError(u"import"_s, u"import needs one text (quote it)"_s);
    ReaderTracker &tracker = m_core.tracker();
    // Starts empty because the result only exists once the function passed to changeUnderLock has
    // run.
    std::optional<Result<QString, ImportError>> result;
    // Applied to the state as the files hold it now, so a running app or another run loses nothing.
    const bool saved = tracker.changeUnderLock([&] {
        result = tracker.importStateString(args.first(), markPriorRead, m_core.catalogue().chapters());
    });
    // A save error is reported only when the import itself worked. If the text was refused, the
    // import's own reason is the useful one and is given below.
    if (!saved && result->ok())
        co_return fail(savingFailed(tracker.lastSaveError()));
    if (!result->ok())
        co_return fail(result->error().description);
    m_out << result->value() << "\n";
    co_return ExitCode::success;
}

QCoro::Task<ExitCode> Cli::visit(const QStringList &args)
{
    ExitCode status = ExitCode::success;
    const auto page = pageArguments(u"visit"_s, args, status);
    if (!page)
        co_return status;
    const PageKey key = *page;
    const auto chapter = m_core.catalogue().chapterFor(key.chapter);
    // A chapter the catalogue lacks gets a plain title such as "Chapter 12", and the visit is
    // still recorded.
    const QString title = chapter ? chapter->cleanTitle() : u"Chapter "_s + key.chapter;
    ReaderTracker &tracker = m_core.tracker();
    if (!tracker.changeUnderLock([&] { tracker.recordPageVisit(key, title); }))
        co_return fail(savingFailed(tracker.lastSaveError()));
    m_out << "Visited " << key.id() << " (" << title << "); streak " << tracker.vosConsecutivePages() << "\n";
    co_return ExitCode::success;
}

QCoro::Task<ExitCode> Cli::mark(const QStringList &args)
{
    // The chapter comes first and exactly one option second: "mark --read 5" is refused, and so
    // are both options together, since that makes three arguments. When neither flag is true the
    // usage error follows, so further down read alone says which way to mark.
    const bool read = args.size() == 2 && args.at(1) == u"--read"_s;
    const bool unread = args.size() == 2 && args.at(1) == u"--unread"_s;
    if (!read && !unread)
        co_return usageError(u"mark"_s, u"mark needs a chapter and --read or --unread"_s);
    const auto chapter = m_core.catalogue().chapterFor(args.at(0));
    if (!chapter)
        co_return noSuchChapter(args.at(0));
    ReaderTracker &tracker = m_core.tracker();
    if (!tracker.changeUnderLock([&] { tracker.markChapter(*chapter, read); }))
        co_return fail(savingFailed(tracker.lastSaveError()));
    // Asked after the change, so the line shows the new count, for example 24/24 once a chapter of
    // 24 pages is marked read.
    const auto progress = tracker.chapterProgress(*chapter);
    m_out << chapter->displayLabel() << ": " << progress.read << "/" << progress.total << "\n";
    co_return ExitCode::success;
}

QCoro::Task<ExitCode> Cli::progress(const QStringList &args)
{
    if (args.size() != 1)
        co_return usageError(u"progress"_s, u"progress needs a chapter"_s);
    // The total comes from the catalogue's chapter, so an unknown id ends with exit code 3 instead
    // of a count of 0.
    const auto chapter = m_core.catalogue().chapterFor(args.at(0));
    if (!chapter)
        co_return noSuchChapter(args.at(0));
    const auto progress = m_core.tracker().chapterProgress(*chapter);
    m_out << progress.read << "/" << progress.total << "\n";
    co_return ExitCode::success;
}

QCoro::Task<ExitCode> Cli::widget(const QStringList &args)
{
    if (!args.isEmpty())
        co_return usageError(u"widget"_s, u"widget takes no arguments"_s);
    // The core publishes the last page viewed when it starts, as the app does.
    m_core.flush();
    const auto record = WidgetStorage::loadNewest(WidgetStorage::candidateAppGroupIDs(), m_core.defaults());
    // Having no position is a failure, so a script gets exit code 1 and a message instead of empty
    // output.
    if (!record)
        co_return fail(u"no reading position has been published yet"_s);
    printJson(record->toJson());
    co_return ExitCode::success;
}

QCoro::Task<ExitCode> Cli::state(const QStringList &args)
{
    if (!args.isEmpty())
        co_return usageError(u"state"_s, u"state takes no arguments"_s);
    printJson(m_core.tracker().state().toJson());
    co_return ExitCode::success;
}

// All or nothing: the first unknown id is reported through status and the whole list is dropped.
// Callers resolve every name before they act, so "delete 5 nosuch" deletes nothing. The order
// given is kept, and an id named twice appears twice.
std::optional<QList<ChapterInfo>> Cli::chaptersNamed(const QStringList &ids, ExitCode &status)
{
    QList<ChapterInfo> chapters;
    for (const QString &id : ids) {
        const auto chapter = m_core.catalogue().chapterFor(id);
        if (!chapter) {
            status = noSuchChapter(id);
            return std::nullopt;
        }
        chapters.append(*chapter);
    }
    return chapters;
}

QCoro::Task<ExitCode> Cli::download(const QStringList &arguments)
{
    QStringList args = arguments;
    if (const qsizetype at = args.indexOf(u"--parallel"_s); at >= 0) {
        bool ok = false;
        // When --parallel is the last argument, value() gives an empty string instead of reading
        // past the end; toInt then fails and the usage error follows.
        const int pages = args.value(at + 1).toInt(&ok);
        if (!ok || pages < DownloadManager::minParallelism || pages > DownloadManager::maxParallelism)
            co_return usageError(u"download"_s, u"--parallel takes a number from 1 to 6"_s);
        m_core.downloads().overrideParallelism(pages);
        // Removes the option together with its number, so "download 5 --parallel 3" leaves just
        // "5". Otherwise the two would be looked up as chapter ids.
        args.remove(at, 2);
    }
    // --all counts only when it is the sole argument left. Next to chapter ids it is refused,
    // because the two ask for different things.
    const bool all = args == QStringList{u"--all"_s};
    if (args.isEmpty() || (!all && args.contains(u"--all"_s)))
        co_return usageError(u"download"_s, u"download needs chapters or --all"_s);
    ExitCode status = ExitCode::success;
    // For --all the catalogue's list is taken as it is, in reading order; ids go through
    // chaptersNamed, which has set status if it returns nothing.
    const auto chapters = all ? std::optional(m_core.catalogue().chapters()) : chaptersNamed(args, status);
    if (!chapters)
        co_return status;
    DownloadCommand command(m_core.downloads(), m_out, m_err);
    co_return command.run(*chapters, all);
}

QCoro::Task<ExitCode> Cli::downloads(const QStringList &args)
{
    if (!args.isEmpty())
        co_return usageError(u"downloads"_s, u"downloads takes no arguments"_s);
    const DownloadManager &manager = m_core.downloads();
    // Goes through the catalogue and asks the manager about each chapter, so the list comes out in
    // reading order, whatever the order of downloading was.
    for (const ChapterInfo &chapter : m_core.catalogue().chapters()) {
        if (manager.isDownloaded(chapter))
            m_out << chapter.canonicalID() << '\t' << chapter.displayLabel() << "\n";
    }
    co_return ExitCode::success;
}

QCoro::Task<ExitCode> Cli::deleteDownloads(const QStringList &args)
{
    DownloadManager &manager = m_core.downloads();
    // As in download, --all must stand alone. It is left to the manager as one operation and needs
    // no catalogue lookup.
    if (args == QStringList{u"--all"_s}) {
        co_await manager.deleteAllDownloads();
        m_out << "All downloads deleted\n";
        co_return ExitCode::success;
    }
    if (args.isEmpty() || args.contains(u"--all"_s))
        co_return usageError(u"delete"_s, u"delete needs chapters or --all"_s);
    ExitCode status = ExitCode::success;
    const auto chapters = chaptersNamed(args, status);
    if (!chapters)
        co_return status;
    // Deletions run one after another, and each line is printed only once its deletion has
    // finished.
    for (const ChapterInfo &chapter : *chapters) {
        co_await manager.deleteDownload(chapter);
        m_out << chapter.displayLabel() << ": deleted\n";
    }
    co_return ExitCode::success;
}
