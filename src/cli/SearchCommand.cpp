#include "SearchCommand.h"

#include "Options.h"
#include "model/TextReading.h"
#include "search/TranscriptIndex.h"

#include <QCoro/QCoroFuture>

using namespace Qt::StringLiterals;

namespace SearchCommand {

QCoro::Task<ExitCode> run(TranscriptIndex &index, QTextStream &out, QStringList args, Report usageError,
                          Report fail)
{
    int limit = defaultLimit;
    if (const auto text = takeOption(args, u"--limit"_s)) {
        const auto n = TextReading::parseInt64(*text);
        if (!n || *n < 1 || *n > maxLimit)
            co_return usageError(
                u"the limit must be a whole number from 1 to %1, not \"%2\""_s.arg(maxLimit).arg(*text));
        limit = static_cast<int>(*n);
    }
    if (args.size() != 1 || args.first().trimmed().isEmpty())
        co_return usageError(u"search needs one text (quote it)"_s);

    // Named rather than awaited as a temporary: g++ 12 destroys a lambda's captures twice inside co_await.
    QFuture<TranscriptSearchResult> search = index.search(args.first(), limit);
    const TranscriptSearchResult result = co_await search;
    if (!result.ok())
        co_return fail(result.error);
    for (const TranscriptHit &hit : result.hits)
        out << hit.chapter << '-' << hit.page << ": " << hit.marked(u"«"_s, u"»"_s) << "\n";
    out.flush();
    // Like grep: no hit is a failure a script can branch on, and the reason goes to standard error.
    if (result.hits.isEmpty())
        co_return fail(u"no cached page's transcript or commentary holds \"%1\""_s.arg(args.first()));
    co_return ExitCode::success;
}

} // namespace SearchCommand
