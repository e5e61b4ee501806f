#include "Cli.h"

#include "catalogue/ChapterRepository.h"
#include "model/TextReading.h"
#include "site/VOSClient.h"
#include "site/VOSHTMLParser.h"

#include <QFile>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Takes "--name VALUE" out of args; absent gives nothing, a name without a value an empty text.
std::optional<QString> takeOption(QStringList &args, const QString &name)
{
    const qsizetype i = args.indexOf(name);
    if (i < 0)
        return std::nullopt;
    args.removeAt(i);
    if (i >= args.size())
        return QString();
    return args.takeAt(i);
}

} // namespace

Cli::Cli()
    : m_out(stdout)
    , m_err(stderr)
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
    };
}

int Cli::run(const QStringList &arguments)
{
    if (arguments.isEmpty() || arguments.first() == u"--help"_s || arguments.first() == u"-h"_s ||
        arguments.first() == u"help"_s) {
        printHelp();
        return arguments.isEmpty() ? 2 : 0;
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
        VOSHTMLParser::shared().parseComicPage(PageKey(*chapter, *pageNumber), *html);
    m_out << QString::fromUtf8(metadata.toCompactJson()) << "\n";
    co_return 0;
}

QCoro::Task<int> Cli::page(const QStringList &args)
{
    if (args.size() != 2)
        co_return usageError(u"page"_s, u"page needs a chapter and a page"_s);
    const auto pageNumber = TextReading::parseInt64(args.at(1));
    if (!pageNumber)
        co_return usageError(u"page"_s, u"the page must be a whole number, not \"%1\""_s.arg(args.at(1)));

    const auto result = co_await VOSClient::shared().fetchPageMetadata(PageKey(args.at(0), *pageNumber));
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

    const ChapterRepository &repository = ChapterRepository::shared();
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
        m_out << co_await VOSClient::shared().calculateCacheSize() << "\n";
        co_return 0;
    }
    if (args == QStringList{u"clear"_s}) {
        co_await VOSClient::shared().clearCache();
        m_out << "Cache cleared: " << VOSClient::shared().cacheDir() << "\n";
        co_return 0;
    }
    co_return usageError(u"cache"_s, u"cache needs \"size\" or \"clear\""_s);
}
