#include "ReferenceParser.h"

#include "model/Config.h"
#include "model/TextReading.h"

#include "ReferenceRegex.h"
#include <QHash>

#include <unordered_map>

using namespace Qt::StringLiterals;

namespace {

ReferenceRegex compile(const QString &written, const QString &closingLiteral = {},
                       ReferenceRegex::Guard guard = ReferenceRegex::Guard::budget)
{
    // "[\s\S]" (any character) and "(?s:.)" match exactly the same text, but with Unicode classes
    // the engine looks up every character's properties for the first and not for the second. The
    // patterns stay readable as written; the engine gets the cheap spelling.
    QString pattern = written;
    pattern.replace(uR"re([\s\S])re"_s, u"(?s:.)"_s);
    return ReferenceRegex(pattern, closingLiteral, guard);
}

// Every pattern of the page, compiled once per process on first use. Unguarded are the patterns of
// the form "text(anything)closing text", which the closing literal keeps linear, and those that stop
// at the next quote or after a few characters; every other one checks the parse's time budget.
struct Patterns
{
    const ReferenceRegex chapterHeading =
        compile(uR"re(<div class="progbar_chapter">[\s\S]*?<h2>([\s\S]*?)</h2>)re"_s, u"</h2>"_s);
    const ReferenceRegex pageHeading =
        compile(uR"re(<div class="progbar_chapter">[\s\S]*?<h3>([\s\S]*?)</h3>)re"_s, u"</h3>"_s);
    const ReferenceRegex bold =
        compile(uR"re(<strong>([\s\S]*?)</strong>)re"_s, u"</strong>"_s, ReferenceRegex::Guard::none);
    const ReferenceRegex pagesToCome = compile(uR"re((\d+)\s+pages?\s+still\s+to\s+come)re"_s);
    const ReferenceRegex pageImageTag = compile(uR"re(<img[^>]*?id="page_img"[^>]*?>)re"_s);
    const ReferenceRegex sourceAttribute =
        compile(uR"re(src="([^"]+)")re"_s, {}, ReferenceRegex::Guard::none);
    const ReferenceRegex widthAttribute =
        compile(uR"re(width="?(\d+)"?)re"_s, {}, ReferenceRegex::Guard::none);
    const ReferenceRegex heightAttribute =
        compile(uR"re(height="?(\d+)"?)re"_s, {}, ReferenceRegex::Guard::none);
    const ReferenceRegex altAttribute = compile(uR"re(alt="([^"]+)")re"_s, {}, ReferenceRegex::Guard::none);
    const ReferenceRegex previousLink =
        compile(uR"re(<p class="pagenavlink prev[^"]*"><a href="([^"]+)")re"_s);
    const ReferenceRegex nextLink = compile(uR"re(<p class="pagenavlink next[^"]*"><a href="([^"]+)")re"_s);
    const ReferenceRegex scrubberEntry =
        compile(uR"re(<li id="scrubber_(\d+)"[^>]*?style="([^"]*?)"[\s\S]*?<span[^>]*?style="([^"]*?)")re"_s);
    const ReferenceRegex backgroundColour =
        compile(uR"re(background-color:\s*(#[0-9a-fA-F]{3,6}))re"_s, {}, ReferenceRegex::Guard::none);
    const ReferenceRegex backgroundImage = compile(uR"re(background-image:\s*url\(([^)]+)\))re"_s);
    const ReferenceRegex teaserBlock = compile(uR"re(<div id="patreonpreview">([\s\S]*?)</div>)re"_s,
                                               u"</div>"_s, ReferenceRegex::Guard::none);
    const ReferenceRegex teaserImage = compile(uR"re(<img[^>]*?src="([^"]+)")re"_s);
    const ReferenceRegex teaserComment =
        compile(uR"re(<p id="teasercomment">([\s\S]*?)</p>)re"_s, u"</p>"_s, ReferenceRegex::Guard::none);
    const ReferenceRegex boldWithAttributes =
        compile(uR"re(<strong[^>]*?>([\s\S]*?)</strong>)re"_s, u"</strong>"_s);
    const ReferenceRegex pageLink = compile(uR"re(/c([0-9.]+)/p(\d+))re"_s);
    const ReferenceRegex tag = compile(uR"re(<[^>]+>)re"_s, {}, ReferenceRegex::Guard::none);
    const ReferenceRegex transcriptBlock = compile(uR"re(<div id="transcripttext">([\s\S]*?)</div>)re"_s,
                                                   u"</div>"_s, ReferenceRegex::Guard::none);
    const ReferenceRegex paragraph =
        compile(uR"re(<p>([\s\S]*?)</p>)re"_s, u"</p>"_s, ReferenceRegex::Guard::none);
    const ReferenceRegex action =
        compile(uR"re(<em class="action">([\s\S]*?)</em>)re"_s, u"</em>"_s, ReferenceRegex::Guard::none);
    const ReferenceRegex caption =
        compile(uR"re(<em class="caption">([\s\S]*?)</em>)re"_s, u"</em>"_s, ReferenceRegex::Guard::none);
    const ReferenceRegex dialogue =
        compile(uR"re(<strong class="character\s*([^"]*)">([\s\S]*?)</strong>([\s\S]*))re"_s);
    const ReferenceRegex commentaryBlock =
        compile(uR"re(<div id="authorcommentary"[^>]*?>([\s\S]*?)</div>)re"_s, u"</div>"_s);
    const ReferenceRegex commentsHeading =
        compile(uR"re(<div id="comments">[\s\S]*?<h3>([\s\S]*?)</h3>)re"_s, u"</h3>"_s);
    const ReferenceRegex commentsBlockFirst =
        compile(uR"re(<div id="comments">([\s\S]*?)</div>\s*<div id="thumbstrip)re"_s);
    const ReferenceRegex commentsBlockSecond =
        compile(uR"re(<div id="comments">([\s\S]*?)</div>\s*<div id="footer)re"_s);
    const ReferenceRegex commentsBlockLast =
        compile(uR"re(<div id="comments">([\s\S]*?)</div>)re"_s, u"</div>"_s, ReferenceRegex::Guard::none);
    const ReferenceRegex comment = compile(
        uR"re(<div class="comment([^"]*)" id="comment_(\d+)"[\s\S]*?<div class="text">([\s\S]*?)</div>[\s\S]*?<div class="authorline">([\s\S]*?)</div>)re"_s,
        u"</div>"_s);
    const ReferenceRegex smallPrint =
        compile(uR"re(<small>([\s\S]*?)</small>)re"_s, u"</small>"_s, ReferenceRegex::Guard::none);
};

const Patterns &patterns()
{
    static const Patterns instance;
    return instance;
}

// Patterns handed in as text by outside callers; each thread keeps what it compiled.
const ReferenceRegex &compiled(const QString &pattern)
{
    thread_local std::unordered_map<QString, ReferenceRegex> cache;
    auto it = cache.find(pattern);
    if (it == cache.end())
        it = cache.emplace(pattern, compile(pattern)).first;
    return it->second;
}

// The text a match stands for: its first group when the pattern has one and the group took part,
// otherwise the whole match.
std::optional<QString> representative(const QString &in, const ReferenceRegex::Match &match, int groups)
{
    if (groups >= 1)
        return match.has(1) ? std::optional<QString>(match.captured(in, 1)) : std::nullopt;
    return match.captured(in, 0);
}

QStringList groupsOf(const QString &in, const ReferenceRegex::Match &match, int groups)
{
    QStringList result;
    result.reserve(groups);
    for (int i = 1; i <= groups; ++i)
        result.append(match.captured(in, i)); // a group that did not take part gives empty text
    return result;
}

QString trimmed(const QString &text)
{
    // QString::trimmed removes exactly the Unicode separators, U+0009 to U+000D and U+0085.
    return text.trimmed();
}

std::optional<qint64> readInteger(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    return TextReading::parseInt64(*text);
}

std::optional<QString> firstMatch(const QString &in, const ReferenceRegex &re)
{
    const auto match = re.firstMatch(in);
    if (!match)
        return std::nullopt;
    if (re.captureCount() >= 1 && match->has(1))
        return match->captured(in, 1);
    return match->captured(in, 0);
}

QStringList allMatches(const QString &in, const ReferenceRegex &re)
{
    QStringList result;
    const int groups = re.captureCount();
    for (const ReferenceRegex::Match &match : re.allMatches(in)) {
        if (auto text = representative(in, match, groups))
            result.append(std::move(*text));
    }
    return result;
}

std::optional<QStringList> firstMatchGroups(const QString &in, const ReferenceRegex &re)
{
    const auto match = re.firstMatch(in);
    if (!match)
        return std::nullopt;
    return groupsOf(in, *match, re.captureCount());
}

QList<QStringList> allMatchGroups(const QString &in, const ReferenceRegex &re)
{
    QList<QStringList> result;
    const int groups = re.captureCount();
    if (groups < 1)
        return result;
    for (const ReferenceRegex::Match &match : re.allMatches(in))
        result.append(groupsOf(in, match, groups));
    return result;
}

// However crafted a page is, its parse ends within this; matches after it count as no match.
constexpr std::chrono::milliseconds parseBudget{120};

// Lone surrogates would make every match fail; a replacement character reads better than nothing.
// Everything the parser matches is cut from a checked text at character boundaries, so the engine
// need not check each subject again.
QString validUtf16(const QString &text)
{
    if (QStringView(text).isValidUtf16())
        return text;
    const QList<uint> codePoints = text.toUcs4();
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codePoints.constData()), codePoints.size());
}

} // namespace

std::optional<QString> ReferenceParser::matchFirst(const QString &in, const QString &pattern)
{
    // Compiling the patterns (once per process) is not part of any page's budget.
    (void)patterns();
    const ReferenceRegex::Budget budget(parseBudget);
    return firstMatch(validUtf16(in), compiled(pattern));
}

QStringList ReferenceParser::matches(const QString &in, const QString &pattern)
{
    // Compiling the patterns (once per process) is not part of any page's budget.
    (void)patterns();
    const ReferenceRegex::Budget budget(parseBudget);
    return allMatches(validUtf16(in), compiled(pattern));
}

std::optional<QStringList> ReferenceParser::matchCaptureGroups(const QString &in, const QString &pattern)
{
    // Compiling the patterns (once per process) is not part of any page's budget.
    (void)patterns();
    const ReferenceRegex::Budget budget(parseBudget);
    return firstMatchGroups(validUtf16(in), compiled(pattern));
}

QList<QStringList> ReferenceParser::matchesWithCaptureGroups(const QString &in, const QString &pattern)
{
    // Compiling the patterns (once per process) is not part of any page's budget.
    (void)patterns();
    const ReferenceRegex::Budget budget(parseBudget);
    return allMatchGroups(validUtf16(in), compiled(pattern));
}

QString ReferenceParser::normalizeAssetURL(const QString &text)
{
    const QString t = trimmed(text);
    if (t.startsWith(u"//"_s))
        return u"https:"_s + t;
    if (t.startsWith(u'/'))
        return Config::siteBase() + t;
    return t;
}

QString ReferenceParser::decodeHTMLEntities(const QString &text)
{
    struct Entity
    {
        QLatin1StringView name;
        char16_t replacement;
    };
    // The table is defined as replacements applied one after another in this order. Only "&amp;"
    // yields an "&", so the rows before it never see a decoded ampersand ("&amp;quot;" ends as the
    // entity "&quot;") while the rows after it do ("&amp;nbsp;" ends as a space). One pass that
    // follows the same rule reads each character once instead of eighteen times.
    static constexpr Entity before[] = {
        {"&mdash;"_L1, u'\u2014'}, {"&ndash;"_L1, u'\u2013'}, {"&rsquo;"_L1, u'\u2019'},
        {"&lsquo;"_L1, u'\u2018'}, {"&rdquo;"_L1, u'\u201D'}, {"&ldquo;"_L1, u'\u201C'},
        {"&quot;"_L1, u'"'},
    };
    static constexpr QLatin1StringView amp = "&amp;"_L1;
    static constexpr Entity after[] = {
        {"&nbsp;"_L1, u' '},       {"&hellip;"_L1, u'\u2026'}, {"&bull;"_L1, u'\u2022'},
        {"&copy;"_L1, u'\u00A9'},  {"&#9658;"_L1, u'\u25BA'},  {"&#9668;"_L1, u'\u25C4'},
        {"&#8217;"_L1, u'\u2019'}, {"&#8220;"_L1, u'\u201C'},  {"&#8221;"_L1, u'\u201D'},
        {"&#8212;"_L1, u'\u2014'},
    };
    // The entity spelled at the start of "at", its leading "&" already given when ampersandGiven.
    const auto entityAt = [](QStringView at, const auto &entities, bool ampersandGiven) -> const Entity * {
        for (const Entity &entity : entities) {
            if (at.startsWith(ampersandGiven ? entity.name.mid(1) : entity.name))
                return &entity;
        }
        return nullptr;
    };

    qsizetype i = text.indexOf(u'&');
    if (i < 0)
        return text;
    const QStringView all(text);
    QString result;
    result.reserve(text.size());
    result += all.left(i);
    while (i < all.size()) {
        const qsizetype next = all.indexOf(u'&', i);
        if (next < 0) {
            result += all.mid(i);
            break;
        }
        result += all.mid(i, next - i);
        i = next;
        const QStringView rest = all.mid(i);
        if (const Entity *entity = entityAt(rest, before, false)) {
            result += QChar(entity->replacement);
            i += entity->name.size();
        } else if (const Entity *later = entityAt(rest, after, false)) {
            result += QChar(later->replacement);
            i += later->name.size();
        } else if (rest.startsWith(amp)) {
            i += amp.size();
            // The decoded "&" may open one of the later entities with the text that follows it.
            if (const Entity *formed = entityAt(all.mid(i), after, true)) {
                result += QChar(formed->replacement);
                i += formed->name.size() - 1;
            } else {
                result += u'&';
            }
        } else {
            result += u'&';
            ++i;
        }
    }
    return result;
}

namespace {

std::optional<PageKey> pageHREF(const QString &text)
{
    const Patterns &P = patterns();
    const auto groups = firstMatchGroups(trimmed(text), P.pageLink);
    if (!groups || groups->size() < 2)
        return std::nullopt;
    const auto page = TextReading::parseInt64(groups->at(1));
    if (!page)
        return std::nullopt;
    return PageKey(groups->at(0), *page);
}

// Removes every match of the tag pattern "<[^>]+>". Written out by hand because it runs on every
// cleaned text: a match starts at a "<" and ends at the next ">" with at least one character
// between them; a "<" with no ">" after it ends the search, since no later "<" can match either.
QString removeTags(const QString &text)
{
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    qsizetype search = 0;
    while (true) {
        const qsizetype open = text.indexOf(u'<', search);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'>', open + 1);
        if (close < 0)
            break;
        if (close == open + 1) {
            search = open + 1;
            continue;
        }
        result += QStringView(text).mid(from, open - from);
        from = search = close + 1;
    }
    result += QStringView(text).mid(from);
    return result;
}

QString cleanText(const QString &text)
{
    QString withoutTags = text;
    if (text.contains(u'<'))
        withoutTags = removeTags(withoutTags);
    return trimmed(ReferenceParser::decodeHTMLEntities(withoutTags));
}

} // namespace

std::optional<PageKey> ReferenceParser::parsePageHREF(const QString &text)
{
    // Compiling the patterns (once per process) is not part of any page's budget.
    (void)patterns();
    const ReferenceRegex::Budget budget(parseBudget);
    return pageHREF(validUtf16(text));
}

QString ReferenceParser::cleanHTMLText(const QString &text)
{
    // Compiling the patterns (once per process) is not part of any page's budget.
    (void)patterns();
    const ReferenceRegex::Budget budget(parseBudget);
    return cleanText(validUtf16(text));
}

namespace {

QList<TranscriptSegment> transcriptOf(const QString &html)
{
    const Patterns &P = patterns();
    QList<TranscriptSegment> segments;
    const auto block = firstMatch(html, P.transcriptBlock);
    if (!block)
        return segments;

    for (const QString &paragraph : allMatches(*block, P.paragraph)) {
        QStringList lines = paragraph.split(u'\n');
        for (const QString &separator : {u"<br>"_s, u"<br/>"_s, u"<br />"_s}) {
            QStringList pieces;
            for (const QString &line : std::as_const(lines))
                pieces.append(line.split(separator));
            lines = std::move(pieces);
        }

        for (const QString &rawLine : std::as_const(lines)) {
            const QString line = trimmed(rawLine);
            if (line.isEmpty())
                continue;
            if (const auto a = firstMatch(line, P.action)) {
                const QString text = cleanText(*a);
                if (!text.isEmpty()) {
                    segments.append(TranscriptSegment::action(text));
                    continue;
                }
            }
            if (const auto c = firstMatch(line, P.caption)) {
                const QString text = cleanText(*c);
                if (!text.isEmpty()) {
                    segments.append(TranscriptSegment::caption(text));
                    continue;
                }
            }
            if (const auto groups = firstMatchGroups(line, P.dialogue); groups && groups->size() >= 3) {
                const QString characterClass = trimmed(groups->at(0));
                const QString speaker = TextReading::stripCharacters(cleanText(groups->at(1)), u":");
                const QString text = cleanText(groups->at(2));
                if (!speaker.isEmpty() || !text.isEmpty()) {
                    segments.append(TranscriptSegment::dialogue(characterClass, speaker, text));
                    continue;
                }
            }
            const QString text = cleanText(line);
            if (!text.isEmpty())
                segments.append(TranscriptSegment::plain(text));
        }
    }
    return segments;
}

QList<CommentaryParagraph> commentaryOf(const QString &html)
{
    const Patterns &P = patterns();
    QList<CommentaryParagraph> paragraphs;
    const auto block = firstMatch(html, P.commentaryBlock);
    if (!block)
        return paragraphs;

    for (const QString &raw : allMatches(*block, P.paragraph)) {
        QString text = cleanText(raw);
        std::optional<QString> author;
        if (const auto label = firstMatch(raw, P.boldWithAttributes)) {
            const QString l = cleanText(*label);
            const QString lower = raw.toLower();
            if (lower.contains(uR"re(class="marisel")re"_s) || lower.contains(u"marisel:"_s))
                author = u"Marisel"_s;
            else if (lower.contains(uR"re(class="teodric")re"_s) || lower.contains(u"teodric:"_s))
                author = u"Teodric"_s;
            if (!l.isEmpty()) {
                const qsizetype at = text.indexOf(l);
                if (at >= 0)
                    text = TextReading::stripCharacters(text.mid(at + l.size()), u": \n\r\t");
            }
        }
        if (!text.isEmpty())
            paragraphs.append(CommentaryParagraph{author, text});
    }
    return paragraphs;
}

ReferenceParser::Comments commentsOf(const QString &html)
{
    const Patterns &P = patterns();
    ReferenceParser::Comments result;
    result.heading = u"Reader comments"_s;
    if (const auto heading = firstMatch(html, P.commentsHeading))
        result.heading = cleanText(*heading);

    auto block = firstMatch(html, P.commentsBlockFirst);
    if (!block)
        block = firstMatch(html, P.commentsBlockSecond);
    if (!block)
        block = firstMatch(html, P.commentsBlockLast);
    if (!block)
        return result;

    for (const QStringList &groups : allMatchGroups(*block, P.comment)) {
        if (groups.size() < 4)
            continue;
        QStringList paragraphs;
        for (const QString &p : allMatches(groups.at(2), P.paragraph)) {
            QString text = cleanText(p);
            if (!text.isEmpty())
                paragraphs.append(std::move(text));
        }
        const QString body = paragraphs.join(u"\n\n"_s);
        if (body.isEmpty())
            continue;
        ReaderComment comment;
        comment.id = groups.at(1);
        comment.isVOK = groups.at(0).contains(u"vok"_s);
        comment.isReply = groups.at(0).contains(u"reply"_s);
        comment.body = body;
        const auto author = firstMatch(groups.at(3), P.bold);
        comment.author = author ? cleanText(*author) : u"Anonymous"_s;
        comment.date = cleanText(firstMatch(groups.at(3), P.smallPrint).value_or(QString()));
        result.comments.append(std::move(comment));
    }
    return result;
}

} // namespace

PageMetadata ReferenceParser::parseComicPage(const PageKey &key, const QString &unchecked) const
{
    // Compiling the patterns (once per process) is not part of any page's budget.
    (void)patterns();
    const ReferenceRegex::Budget budget(parseBudget);
    const QString html = validUtf16(unchecked);
    const Patterns &P = patterns();
    const QString &c = key.chapter;
    const QString n = QString::number(key.page);

    PageMetadata m;
    m.key = key;
    m.chapterTitle = u"Chapter "_s + c;
    m.pageStatus = u"Page "_s + n;
    qint64 total = key.page;

    if (const auto heading = firstMatch(html, P.chapterHeading)) {
        const QString h = cleanText(*heading);
        if (const auto b = firstMatch(*heading, P.bold)) {
            const QString t = cleanText(*b);
            if (!t.isEmpty()) {
                m.chapterTitle = t;
                const qsizetype at = h.indexOf(t);
                if (at >= 0)
                    m.postedInfo = TextReading::stripCharacters(trimmed(h.mid(at + t.size())), u", ");
            }
        } else if (!h.isEmpty()) {
            m.chapterTitle = h;
        }
    }

    if (const auto heading = firstMatch(html, P.pageHeading)) {
        m.pageStatus = cleanText(*heading);
        const QStringList numbers = allMatches(*heading, P.bold);
        if (numbers.size() >= 2) {
            if (const auto count = TextReading::parseInt64(cleanText(numbers.at(1))))
                total = *count;
        }
        m.upcomingPages = readInteger(firstMatch(m.pageStatus, P.pagesToCome));
    }

    m.imageURL = Config::assetBase() + u"/comics/"_s + c + u'/' + n + u".png"_s;
    m.altText = m.chapterTitle + u" \u2014 Page "_s + n;
    m.imageWidth = 800;
    m.imageHeight = 1105;
    if (const auto tag = firstMatch(html, P.pageImageTag)) {
        if (const auto src = firstMatch(*tag, P.sourceAttribute)) {
            const QString url = normalizeAssetURL(*src);
            if (TextReading::parsesAsUrl(url))
                m.imageURL = url;
        }
        m.imageWidth = readInteger(firstMatch(*tag, P.widthAttribute)).value_or(800);
        m.imageHeight = readInteger(firstMatch(*tag, P.heightAttribute)).value_or(1105);
        if (const auto alt = firstMatch(*tag, P.altAttribute))
            m.altText = trimmed(decodeHTMLEntities(*alt));
    }

    if (const auto href = firstMatch(html, P.previousLink))
        m.prevPage = pageHREF(*href);
    if (const auto href = firstMatch(html, P.nextLink))
        m.nextPage = pageHREF(*href);

    for (const QStringList &groups : allMatchGroups(html, P.scrubberEntry)) {
        if (groups.size() < 3)
            continue;
        const auto page = TextReading::parseInt64(groups.at(0));
        if (!page)
            continue;
        ScrubberItem item;
        item.page = *page;
        item.accentHex = firstMatch(groups.at(1), P.backgroundColour);
        item.thumbUrl =
            Config::assetBase() + u"/dynimg/lqthumb/"_s + c + u'-' + QString::number(*page) + u".jpg"_s;
        if (const auto image = firstMatch(groups.at(2), P.backgroundImage)) {
            const QString url = normalizeAssetURL(TextReading::stripCharacters(*image, u"'\""));
            if (TextReading::parsesAsUrl(url))
                item.thumbUrl = url;
        }
        m.scrubber.append(std::move(item));
    }

    m.transcript = transcriptOf(html);
    m.commentary = commentaryOf(html);
    Comments comments = commentsOf(html);
    m.commentsHeading = std::move(comments.heading);
    m.comments = std::move(comments.comments);

    if (const auto block = firstMatch(html, P.teaserBlock)) {
        if (const auto image = firstMatch(*block, P.teaserImage)) {
            const QString url = normalizeAssetURL(*image);
            if (TextReading::parsesAsUrl(url))
                m.teaserPreviewURL = url;
        }
        if (const auto comment = firstMatch(*block, P.teaserComment)) {
            const QString author = cleanText(firstMatch(*comment, P.boldWithAttributes).value_or(QString()));
            QString quote = cleanText(*comment);
            if (!author.isEmpty()) {
                const qsizetype at = quote.indexOf(author);
                if (at >= 0)
                    quote = TextReading::stripCharacters(quote.mid(at + author.size()),
                                                         u": \n\r\t\"\u201C\u201D");
            }
            if (!quote.isEmpty())
                m.teaserQuote = TeaserQuote{author, quote};
        }
    }

    m.totalPagesInChapter = std::max<qint64>(total, m.scrubber.size());
    return m;
}

QList<TranscriptSegment> ReferenceParser::parseTranscript(const QString &html) const
{
    // Compiling the patterns (once per process) is not part of any page's budget.
    (void)patterns();
    const ReferenceRegex::Budget budget(parseBudget);
    return transcriptOf(validUtf16(html));
}

QList<CommentaryParagraph> ReferenceParser::parseCommentary(const QString &html) const
{
    // Compiling the patterns (once per process) is not part of any page's budget.
    (void)patterns();
    const ReferenceRegex::Budget budget(parseBudget);
    return commentaryOf(validUtf16(html));
}

ReferenceParser::Comments ReferenceParser::parseComments(const QString &html) const
{
    // Compiling the patterns (once per process) is not part of any page's budget.
    (void)patterns();
    const ReferenceRegex::Budget budget(parseBudget);
    return commentsOf(validUtf16(html));
}
