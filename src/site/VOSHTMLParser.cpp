#include "VOSHTMLParser.h"

#include "model/Config.h"
#include "model/TextReading.h"

#include <QHash>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

namespace Pattern {
const QString chapterHeading = uR"re(<div class="progbar_chapter">[\s\S]*?<h2>([\s\S]*?)</h2>)re"_s;
const QString pageHeading = uR"re(<div class="progbar_chapter">[\s\S]*?<h3>([\s\S]*?)</h3>)re"_s;
const QString bold = uR"re(<strong>([\s\S]*?)</strong>)re"_s;
const QString pagesToCome = uR"re((\d+)\s+pages?\s+still\s+to\s+come)re"_s;
const QString pageImageTag = uR"re(<img[^>]*?id="page_img"[^>]*?>)re"_s;
const QString sourceAttribute = uR"re(src="([^"]+)")re"_s;
const QString widthAttribute = uR"re(width="?(\d+)"?)re"_s;
const QString heightAttribute = uR"re(height="?(\d+)"?)re"_s;
const QString altAttribute = uR"re(alt="([^"]+)")re"_s;
const QString previousLink = uR"re(<p class="pagenavlink prev[^"]*"><a href="([^"]+)")re"_s;
const QString nextLink = uR"re(<p class="pagenavlink next[^"]*"><a href="([^"]+)")re"_s;
const QString scrubberEntry = uR"re(<li id="scrubber_(\d+)"[^>]*?style="([^"]*?)"[\s\S]*?<span[^>]*?style="([^"]*?)")re"_s;
const QString backgroundColour = uR"re(background-color:\s*(#[0-9a-fA-F]{3,6}))re"_s;
const QString backgroundImage = uR"re(background-image:\s*url\(([^)]+)\))re"_s;
const QString teaserBlock = uR"re(<div id="patreonpreview">([\s\S]*?)</div>)re"_s;
const QString teaserImage = uR"re(<img[^>]*?src="([^"]+)")re"_s;
const QString teaserComment = uR"re(<p id="teasercomment">([\s\S]*?)</p>)re"_s;
const QString boldWithAttributes = uR"re(<strong[^>]*?>([\s\S]*?)</strong>)re"_s;
const QString pageLink = uR"re(/c([0-9.]+)/p(\d+))re"_s;
const QString tag = uR"re(<[^>]+>)re"_s;

const QString transcriptBlock = uR"re(<div id="transcripttext">([\s\S]*?)</div>)re"_s;
const QString paragraph = uR"re(<p>([\s\S]*?)</p>)re"_s;
const QString action = uR"re(<em class="action">([\s\S]*?)</em>)re"_s;
const QString caption = uR"re(<em class="caption">([\s\S]*?)</em>)re"_s;
const QString dialogue = uR"re(<strong class="character\s*([^"]*)">([\s\S]*?)</strong>([\s\S]*))re"_s;
const QString commentaryBlock = uR"re(<div id="authorcommentary"[^>]*?>([\s\S]*?)</div>)re"_s;
const QString commentsHeading = uR"re(<div id="comments">[\s\S]*?<h3>([\s\S]*?)</h3>)re"_s;
const QString commentsBlockFirst = uR"re(<div id="comments">([\s\S]*?)</div>\s*<div id="thumbstrip)re"_s;
const QString commentsBlockSecond = uR"re(<div id="comments">([\s\S]*?)</div>\s*<div id="footer)re"_s;
const QString commentsBlockLast = uR"re(<div id="comments">([\s\S]*?)</div>)re"_s;
const QString comment =
    uR"re(<div class="comment([^"]*)" id="comment_(\d+)"[\s\S]*?<div class="text">([\s\S]*?)</div>[\s\S]*?<div class="authorline">([\s\S]*?)</div>)re"_s;
const QString smallPrint = uR"re(<small>([\s\S]*?)</small>)re"_s;
} // namespace Pattern

// Compiling is the expensive part of a match on small inputs, so each thread keeps what it compiled.
const QRegularExpression &compiled(const QString &pattern)
{
    thread_local QHash<QString, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end()) {
        QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
        re.optimize();
        it = cache.insert(pattern, re);
    }
    return *it;
}

// The text a match stands for: its first group when the pattern has one and the group took part,
// otherwise the whole match.
std::optional<QString> representative(const QRegularExpressionMatch &match, int groups)
{
    if (groups >= 1) {
        if (match.capturedStart(1) >= 0)
            return match.captured(1);
        return std::nullopt;
    }
    return match.captured(0);
}

QStringList groupsOf(const QRegularExpressionMatch &match, int groups)
{
    QStringList result;
    result.reserve(groups);
    for (int i = 1; i <= groups; ++i)
        result.append(match.captured(i)); // a group that did not take part gives a null, empty text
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

} // namespace

const VOSHTMLParser &VOSHTMLParser::shared()
{
    static const VOSHTMLParser instance;
    return instance;
}

std::optional<QString> VOSHTMLParser::matchFirst(const QString &in, const QString &pattern)
{
    const QRegularExpression &re = compiled(pattern);
    if (!re.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = re.match(in);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const int groups = re.captureCount();
    if (groups >= 1 && match.capturedStart(1) < 0)
        return match.captured(0);
    return groups >= 1 ? match.captured(1) : match.captured(0);
}

QStringList VOSHTMLParser::matches(const QString &in, const QString &pattern)
{
    const QRegularExpression &re = compiled(pattern);
    QStringList result;
    if (!re.isValid())
        return result;
    const int groups = re.captureCount();
    auto it = re.globalMatch(in);
    while (it.hasNext()) {
        if (auto text = representative(it.next(), groups))
            result.append(std::move(*text));
    }
    return result;
}

std::optional<QStringList> VOSHTMLParser::matchCaptureGroups(const QString &in, const QString &pattern)
{
    const QRegularExpression &re = compiled(pattern);
    if (!re.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = re.match(in);
    if (!match.hasMatch())
        return std::nullopt;
    return groupsOf(match, re.captureCount());
}

QList<QStringList> VOSHTMLParser::matchesWithCaptureGroups(const QString &in, const QString &pattern)
{
    const QRegularExpression &re = compiled(pattern);
    QList<QStringList> result;
    if (!re.isValid() || re.captureCount() < 1)
        return result;
    const int groups = re.captureCount();
    auto it = re.globalMatch(in);
    while (it.hasNext())
        result.append(groupsOf(it.next(), groups));
    return result;
}

QString VOSHTMLParser::normalizeAssetURL(const QString &text)
{
    const QString t = trimmed(text);
    if (t.startsWith(u"//"_s))
        return u"https:"_s + t;
    if (t.startsWith(u'/'))
        return Config::siteBase() + t;
    return t;
}

std::optional<PageKey> VOSHTMLParser::parsePageHREF(const QString &text)
{
    const auto groups = matchCaptureGroups(trimmed(text), Pattern::pageLink);
    if (!groups || groups->size() < 2)
        return std::nullopt;
    const auto page = TextReading::parseInt64(groups->at(1));
    if (!page)
        return std::nullopt;
    return PageKey(groups->at(0), *page);
}

QString VOSHTMLParser::decodeHTMLEntities(const QString &text)
{
    struct Entity
    {
        QLatin1StringView name;
        char16_t replacement;
    };
    // Applied one after another in this order, so "&amp;quot;" ends as the entity "&quot;".
    static constexpr Entity table[] = {
        {"&mdash;"_L1, u'\u2014'},  {"&ndash;"_L1, u'\u2013'}, {"&rsquo;"_L1, u'\u2019'}, {"&lsquo;"_L1, u'\u2018'},
        {"&rdquo;"_L1, u'\u201D'},  {"&ldquo;"_L1, u'\u201C'}, {"&quot;"_L1, u'"'},       {"&amp;"_L1, u'&'},
        {"&nbsp;"_L1, u' '},        {"&hellip;"_L1, u'\u2026'}, {"&bull;"_L1, u'\u2022'},  {"&copy;"_L1, u'\u00A9'},
        {"&#9658;"_L1, u'\u25BA'}, {"&#9668;"_L1, u'\u25C4'}, {"&#8217;"_L1, u'\u2019'}, {"&#8220;"_L1, u'\u201C'},
        {"&#8221;"_L1, u'\u201D'}, {"&#8212;"_L1, u'\u2014'},
    };
    if (!text.contains(u'&'))
        return text;
    QString result = text;
    for (const Entity &entity : table) {
        if (!result.contains(u'&'))
            break;
        result.replace(entity.name, QChar(entity.replacement));
    }
    return result;
}

QString VOSHTMLParser::cleanHTMLText(const QString &text)
{
    QString withoutTags = text;
    if (text.contains(u'<'))
        withoutTags.remove(compiled(Pattern::tag));
    return trimmed(decodeHTMLEntities(withoutTags));
}

PageMetadata VOSHTMLParser::parseComicPage(const PageKey &key, const QString &html) const
{
    const QString &c = key.chapter;
    const QString n = QString::number(key.page);

    PageMetadata m;
    m.key = key;
    m.chapterTitle = u"Chapter "_s + c;
    m.pageStatus = u"Page "_s + n;
    qint64 total = key.page;

    if (const auto heading = matchFirst(html, Pattern::chapterHeading)) {
        const QString h = cleanHTMLText(*heading);
        if (const auto b = matchFirst(*heading, Pattern::bold)) {
            const QString t = cleanHTMLText(*b);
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

    if (const auto heading = matchFirst(html, Pattern::pageHeading)) {
        m.pageStatus = cleanHTMLText(*heading);
        const QStringList numbers = matches(*heading, Pattern::bold);
        if (numbers.size() >= 2) {
            if (const auto count = TextReading::parseInt64(cleanHTMLText(numbers.at(1))))
                total = *count;
        }
        m.upcomingPages = readInteger(matchFirst(m.pageStatus, Pattern::pagesToCome));
    }

    m.imageURL = Config::assetBase() + u"/comics/"_s + c + u'/' + n + u".png"_s;
    m.altText = m.chapterTitle + u" \u2014 Page "_s + n;
    m.imageWidth = 800;
    m.imageHeight = 1105;
    if (const auto tag = matchFirst(html, Pattern::pageImageTag)) {
        if (const auto src = matchFirst(*tag, Pattern::sourceAttribute)) {
            const QString url = normalizeAssetURL(*src);
            if (TextReading::parsesAsUrl(url))
                m.imageURL = url;
        }
        m.imageWidth = readInteger(matchFirst(*tag, Pattern::widthAttribute)).value_or(800);
        m.imageHeight = readInteger(matchFirst(*tag, Pattern::heightAttribute)).value_or(1105);
        if (const auto alt = matchFirst(*tag, Pattern::altAttribute))
            m.altText = trimmed(decodeHTMLEntities(*alt));
    }

    if (const auto href = matchFirst(html, Pattern::previousLink))
        m.prevPage = parsePageHREF(*href);
    if (const auto href = matchFirst(html, Pattern::nextLink))
        m.nextPage = parsePageHREF(*href);

    for (const QStringList &groups : matchesWithCaptureGroups(html, Pattern::scrubberEntry)) {
        if (groups.size() < 3)
            continue;
        const auto page = TextReading::parseInt64(groups.at(0));
        if (!page)
            continue;
        ScrubberItem item;
        item.page = *page;
        item.accentHex = matchFirst(groups.at(1), Pattern::backgroundColour);
        item.thumbUrl = Config::assetBase() + u"/dynimg/lqthumb/"_s + c + u'-' + QString::number(*page) + u".jpg"_s;
        if (const auto image = matchFirst(groups.at(2), Pattern::backgroundImage)) {
            const QString url = normalizeAssetURL(TextReading::stripCharacters(*image, u"'\""));
            if (TextReading::parsesAsUrl(url))
                item.thumbUrl = url;
        }
        m.scrubber.append(std::move(item));
    }

    m.transcript = parseTranscript(html);
    m.commentary = parseCommentary(html);
    Comments comments = parseComments(html);
    m.commentsHeading = std::move(comments.heading);
    m.comments = std::move(comments.comments);

    if (const auto block = matchFirst(html, Pattern::teaserBlock)) {
        if (const auto image = matchFirst(*block, Pattern::teaserImage)) {
            const QString url = normalizeAssetURL(*image);
            if (TextReading::parsesAsUrl(url))
                m.teaserPreviewURL = url;
        }
        if (const auto comment = matchFirst(*block, Pattern::teaserComment)) {
            const QString author = cleanHTMLText(matchFirst(*comment, Pattern::boldWithAttributes).value_or(QString()));
            QString quote = cleanHTMLText(*comment);
            if (!author.isEmpty()) {
                const qsizetype at = quote.indexOf(author);
                if (at >= 0)
                    quote = TextReading::stripCharacters(quote.mid(at + author.size()), u": \n\r\t\"\u201C\u201D");
            }
            if (!quote.isEmpty())
                m.teaserQuote = TeaserQuote{author, quote};
        }
    }

    m.totalPagesInChapter = std::max<qint64>(total, m.scrubber.size());
    return m;
}

QList<TranscriptSegment> VOSHTMLParser::parseTranscript(const QString &html) const
{
    QList<TranscriptSegment> segments;
    const auto block = matchFirst(html, Pattern::transcriptBlock);
    if (!block)
        return segments;

    for (const QString &paragraph : matches(*block, Pattern::paragraph)) {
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
            if (const auto a = matchFirst(line, Pattern::action)) {
                const QString text = cleanHTMLText(*a);
                if (!text.isEmpty()) {
                    segments.append(TranscriptSegment::action(text));
                    continue;
                }
            }
            if (const auto c = matchFirst(line, Pattern::caption)) {
                const QString text = cleanHTMLText(*c);
                if (!text.isEmpty()) {
                    segments.append(TranscriptSegment::caption(text));
                    continue;
                }
            }
            if (const auto groups = matchCaptureGroups(line, Pattern::dialogue); groups && groups->size() >= 3) {
                const QString characterClass = trimmed(groups->at(0));
                const QString speaker = TextReading::stripCharacters(cleanHTMLText(groups->at(1)), u":");
                const QString text = cleanHTMLText(groups->at(2));
                if (!speaker.isEmpty() || !text.isEmpty()) {
                    segments.append(TranscriptSegment::dialogue(characterClass, speaker, text));
                    continue;
                }
            }
            const QString text = cleanHTMLText(line);
            if (!text.isEmpty())
                segments.append(TranscriptSegment::plain(text));
        }
    }
    return segments;
}

QList<CommentaryParagraph> VOSHTMLParser::parseCommentary(const QString &html) const
{
    QList<CommentaryParagraph> paragraphs;
    const auto block = matchFirst(html, Pattern::commentaryBlock);
    if (!block)
        return paragraphs;

    for (const QString &raw : matches(*block, Pattern::paragraph)) {
        QString text = cleanHTMLText(raw);
        std::optional<QString> author;
        if (const auto label = matchFirst(raw, Pattern::boldWithAttributes)) {
            const QString l = cleanHTMLText(*label);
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

VOSHTMLParser::Comments VOSHTMLParser::parseComments(const QString &html) const
{
    Comments result;
    result.heading = u"Reader comments"_s;
    if (const auto heading = matchFirst(html, Pattern::commentsHeading))
        result.heading = cleanHTMLText(*heading);

    auto block = matchFirst(html, Pattern::commentsBlockFirst);
    if (!block)
        block = matchFirst(html, Pattern::commentsBlockSecond);
    if (!block)
        block = matchFirst(html, Pattern::commentsBlockLast);
    if (!block)
        return result;

    for (const QStringList &groups : matchesWithCaptureGroups(*block, Pattern::comment)) {
        if (groups.size() < 4)
            continue;
        QStringList paragraphs;
        for (const QString &p : matches(groups.at(2), Pattern::paragraph)) {
            QString text = cleanHTMLText(p);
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
        const auto author = matchFirst(groups.at(3), Pattern::bold);
        comment.author = author ? cleanHTMLText(*author) : u"Anonymous"_s;
        comment.date = cleanHTMLText(matchFirst(groups.at(3), Pattern::smallPrint).value_or(QString()));
        result.comments.append(std::move(comment));
    }
    return result;
}
