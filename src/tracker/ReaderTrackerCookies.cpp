// The site's tracking cookies: export as a cookie string, import from what a user pastes.

#include "ReaderTracker.h"

#include "model/TextReading.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// The names come from the tracker's own scalar keys, taken by member, so the export writes exactly
// the spelling the import compares against. The comparison is case-sensitive.
const QLatin1StringView lastPageCookie = TrackerScalars::keyOf(&TrackerState::vosLastPageViewed);
const QLatin1StringView pagesReadCookie = TrackerScalars::keyOf(&TrackerState::vosPagesRead);
const QLatin1StringView consecutiveCookie = TrackerScalars::keyOf(&TrackerState::vosConsecutivePages);
const QLatin1StringView returningCookie = TrackerScalars::keyOf(&TrackerState::vosReturningVisitor);
const QLatin1StringView retinaCookie = TrackerScalars::keyOf(&TrackerState::httpIsRetina);

} // namespace

namespace {

// A jump marks every page up to the target read; a target such as page 9223372036854775807 must not
// mean inserting that many ids.
constexpr qint64 maxPagesMarkedByJump = 10000;

bool isSpaceOrQuote(QChar c)
{
    return c == u' ' || c == u'"' || c == u'\'';
}

// Moves both ends inward past any mix of spaces and quotes, so "12-5" in double quotes comes out
// bare. Characters inside the value stay, and a value made only of quotes comes out empty.
QString strippedValue(const QString &value)
{
    qsizetype begin = 0;
    qsizetype end = value.size();
    while (begin < end && isSpaceOrQuote(value[begin]))
        ++begin;
    while (end > begin && isSpaceOrQuote(value[end - 1]))
        --end;
    return value.mid(begin, end - begin);
}

// A chapter-page id, unless its chapter part is plainly the rest of an address ("https://…/c12/p3#x-5").
std::optional<PageKey> chapterPageID(const QString &text)
{
    const auto key = PageKey::fromCookieID(text);
    if (!key)
        return std::nullopt;
    // Cut at the last hyphen, because the page number follows it. In the address above, the part
    // before "-5" still holds slashes, so the id is refused and the caller goes on to read the
    // text as a page address.
    const QString chapterPart = text.left(text.lastIndexOf(u'-'));
    for (const QChar c : chapterPart) {
        if (c == u'/' || c.isSpace())
            return std::nullopt;
    }
    return key;
}

std::optional<PageKey> pageAddress(const QString &text)
{
    // Not anchored, so the host before and a query or fragment after do not matter:
    // "…/c12.5/p3?from=archive" gives chapter "12.5", page 3. The first match in the text wins.
    static const QRegularExpression pattern(uR"re(/c([0-9.]+)/p(\d+))re"_s,
                                            QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern sets no limit on the digits, so a matched number may still fail to parse; the
    // text then counts as no address at all.
    const auto page = TextReading::parseInt64(match.captured(2));
    if (!page)
        return std::nullopt;
    return PageKey(match.captured(1), *page);
}

} // namespace

QString ReaderTracker::exportCookieString() const
{
    // Pairs are joined by "; " since importStateString splits at the semicolon and trims the space
    // off the next name. The two flags are spelled differently, yes/no for one and 1/0 for the
    // other, and the import expects the same spellings.
    return lastPageCookie + u'=' + vosLastPageViewed() + u"; "_s + pagesReadCookie + u'=' +
           QString::number(vosPagesRead()) + u"; "_s + consecutiveCookie + u'=' +
           QString::number(vosConsecutivePages()) + u"; "_s + returningCookie + u'=' +
           (vosReturningVisitor() ? u"yes"_s : u"no"_s) + u"; "_s + retinaCookie + u'=' +
           (httpIsRetina() ? u"1"_s : u"0"_s);
}

Result<QString, ImportError> ReaderTracker::importStateString(const QString &input, bool markPriorRead,
                                                              const QList<ChapterInfo> &chapters)
{
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty())
        return ImportError{u"Please enter a cookie string, page URL, or chapter-page ID."_s};

    // A full state goes through replaceCollections and returns at once, so markPriorRead and the
    // chapter list play no part. Text that opens with a brace but does not read as a state falls
    // through to the forms below.
    if (trimmed.startsWith(u'{')) {
        const auto state = ExtraState::fromJson(trimmed.toUtf8());
        if (state.ok()) {
            replaceCollections(state.value());
            return u"Imported full inkvale state JSON."_s;
        }
    }

    // Parsing only fills these; the tracker is touched later, in a single update. An empty one
    // means its field keeps the value it has.
    std::optional<PageKey> target;
    std::optional<qint64> pagesRead;
    std::optional<qint64> consecutivePages;
    std::optional<bool> retina;
    std::optional<bool> returning;
    bool recognised = false;

    if (trimmed.contains(u'=')) {
        static const QRegularExpression separators(u"[;\n]"_s);
        for (const QString &part : trimmed.split(separators)) {
            const QStringList pieces = part.split(u'=');
            // Only a part with exactly one "=" is a pair. Attributes without a value and parts
            // with a second "=" are passed over without failing the import.
            if (pieces.size() != 2)
                continue;
            const QString name = pieces[0].trimmed();
            const QString value = strippedValue(pieces[1]);
            const bool known = name == lastPageCookie || name == pagesReadCookie ||
                               name == consecutiveCookie || name == retinaCookie || name == returningCookie;
            // Set by the name alone: a known cookie whose number does not parse still makes the
            // text a cookie string, but its field stays as it was. When a name occurs twice, the
            // later one replaces the earlier.
            recognised = recognised || known;
            if (name == lastPageCookie)
                target = PageKey::fromCookieID(value);
            else if (name == pagesReadCookie)
                pagesRead = TextReading::parseInt64(value);
            else if (name == consecutiveCookie)
                consecutivePages = TextReading::parseInt64(value);
            else if (name == retinaCookie)
                retina = value == u"1"_s;
            else if (name == returningCookie)
                returning = value.toLower() == u"yes"_s;
        }
        // A page address with a query ("…/c12/p3?from=archive") holds "=" but no cookie of the site.
        if (!recognised) {
            target = pageAddress(trimmed);
            recognised = target.has_value();
        }
    } else if (const auto id = chapterPageID(trimmed)) {
        target = id;
        recognised = true;
    } else {
        target = pageAddress(trimmed);
        recognised = target.has_value();
    }
    // Text that is none of the forms changes nothing, not even the time of the last change.
    if (!recognised)
        return ImportError{
            u"Nothing to import: paste a cookie string, page URL, chapter-page ID or state JSON."_s};

    // The flags name both the scalars and the pages read, since a jump may alter the two together;
    // listeners hear of it once.
    update(
        TrackerChange::scalars | TrackerChange::uniquePagesRead,
        [&](TrackerState &s) {
            // Applied before the jump on purpose of order: a target sets the flag to true below,
            // even when the pasted cookie said no.
            if (returning)
                s.vosReturningVisitor = *returning;
            if (target) {
                // The position moves even when the chapter is not in the list passed in; pages are
                // marked read only for a chapter found there.
                s.vosLastPageViewed = target->id();
                s.vosReturningVisitor = true;
                for (const ChapterInfo &chapter : chapters) {
                    if (ChapterInfo::normalizeID(chapter.id) != target->chapter)
                        continue;
                    if (markPriorRead)
                        markPriorChaptersIn(s, chapter, chapters);
                    // A jump to page 12 marks 1 to 12. A jump to page 50000 marks 1 to 10000, and
                    // the insert below adds 50000 itself, so the page jumped to is in the set
                    // whatever the cap.
                    insertPagesRead(s, target->chapter, 1, std::min(target->page, maxPagesMarkedByJump));
                    s.uniquePagesRead.insert(target->id());
                    break;
                }
            }
            // Counts come only with a cookie string.
            if (pagesRead)
                s.vosPagesRead = *pagesRead;
            if (consecutivePages) {
                s.vosConsecutivePages = *consecutivePages;
                // The best run is only ever raised here: with a best of 40, importing 25 leaves it
                // at 40, while importing 60 lifts it to 60.
                s.bestConsecutivePages = std::max(s.bestConsecutivePages, *consecutivePages);
            }
            if (retina)
                s.httpIsRetina = *retina;
        },
        true);
    // A cookie string that carries both a position and counts is reported as a jump.
    const QString detail = target ? u"Jumped to "_s + target->id() : u"Updated cookies"_s;
    return QString(u"Successfully imported state ("_s + detail + u')');
}
