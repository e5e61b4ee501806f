// The hand-written scanners against the regex rendering of the same rules they replaced
// (ReferenceParser): the same record, field by field, on sample-site pages as written, cut short,
// with pieces removed, with tags in capitals and with stray rule fragments dropped in.

#include "ReferenceParser.h"
#include "SampleCatalogue.h"
#include "SamplePageWriter.h"

#include "model/Config.h"
#include "site/VOSHTMLParser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Every difference between two JSON values, one line each.
void diff(const QJsonValue &expected, const QJsonValue &actual, const QString &path, QStringList &out)
{
    // A pair of objects or a pair of arrays is walked member by member. A mismatch in kind, such
    // as an object against a string, falls to the last branch and is printed whole.
    if (expected.isObject() && actual.isObject()) {
        const QJsonObject e = expected.toObject();
        const QJsonObject a = actual.toObject();
        // Keys of both sides are merged so that a member only one record has still gets compared:
        // the other side's value() is then Undefined and is shown as "(absent)".
        QStringList keys = e.keys() + a.keys();
        keys.removeDuplicates();
        for (const QString &key : keys)
            diff(e.value(key), a.value(key), path + u'.' + key, out);
    } else if (expected.isArray() && actual.isArray()) {
        const QJsonArray e = expected.toArray();
        const QJsonArray a = actual.toArray();
        // Runs to the longer length. at() past the end of a QJsonArray gives Undefined, so arrays
        // of 2 and 3 entries report index 2 as absent on one side instead of hiding it.
        for (qsizetype i = 0; i < std::max(e.size(), a.size()); ++i)
            diff(e.at(i), a.at(i), path + u'[' + QString::number(i) + u']', out);
    } else if (expected != actual) {
        // QJsonDocument takes an object or an array at its top, so a plain value is wrapped in a
        // one-element array and a text prints as ["x"]. Undefined is handled first because inside
        // an array it would turn into null and look like a real null.
        const auto show = [](const QJsonValue &v) {
            return v.isUndefined()
                       ? u"(absent)"_s
                       : QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
        };
        out.append(path + u": expected "_s + show(expected) + u", got "_s + show(actual));
    }
}

// Differences between the reference's record and the parser's, empty when they agree.
QString differences(const PageKey &key, const QString &html)
{
    // Both parsers get the same key, because it supplies the fallback texts and numbers for
    // whatever the page does not hold.
    const PageMetadata expected = ReferenceParser().parseComicPage(key, html);
    const PageMetadata actual = VOSHTMLParser().parseComicPage(key, html);
    QStringList out;
    diff(expected.toJson(), actual.toJson(), u"record"_s, out);
    // Equality is checked apart from the JSON, so a member that toJson() does not write out still
    // counts as a difference and an empty result means full agreement.
    if (out.isEmpty() && !(expected == actual))
        out.append(u"records differ outside their JSON"_s);
    // A damaged page can make a great many fields differ, so the message stops after twelve lines.
    // With no differences the joined text is empty, which is what the tests check for.
    return out.mid(0, 12).join(u'\n');
}

// Pieces of the rules that, dropped anywhere, open or close something the parser must get right.
const QStringList fragments = {
    u"<div id=\"comments\">"_s,
    u"</div>"_s,
    u"</div>\n <div id=\"footer"_s,
    u"<div id=\"thumbstrip"_s,
    u"<div class=\"comment reply vok\" id=\"comment_77\">"_s,
    u"<div class=\"text\"><p>x</p>"_s,
    u"<div class=\"authorline\">"_s,
    u"<strong class=\"character \u00A0x\">"_s,
    u"<strong>"_s,
    u"</strong>"_s,
    u"<small>"_s,
    u"</\u017Fmall>"_s, // long s again, in a closing tag
    u"<STRONG class=\"marisel\">"_s,
    u"<br>"_s,
    u"<br />"_s,
    u"\n"_s,
    u"<p>"_s,
    u"</p>"_s,
    u"<em class=\"action\">"_s,
    u"</em>"_s,
    u"<li id=\"scrubber_9\" style=\""_s,
    u"<span style=\"background-image: url('/a.jpg')\""_s,
    u"<li id=\"scrubber_4\" class=\"scrubber_item\" style=\""_s, // the site's own layout
    u"<span class=\"scrubber_thumb\" style=\""_s,
    u"background-image: url(//a.example/b.jpg)"_s,
    u"<span "_s,
    u"style=\""_s,
    u"<img "_s,
    u"id=\"page_img\""_s,
    u"src=\"\""_s,
    u" width=\"12\""_s,
    u">"_s,
    u"\""_s,
    u"&amp;nbsp;"_s,
    u"&mdash;"_s,
    u"\u017F"_s, // long s: folds to "s"
    u"\u212A"_s, // Kelvin sign: folds to "k"
    u"\u0663"_s, // Arabic-Indic three: a digit
    u"\u180E"_s,
    u"\u2003"_s,
    u"<div class=\"progbar_chapter\"><h2>"_s,
    u"<h3>"_s,
    u"</h3>"_s,
    u"<p class=\"pagenavlink prev\"><a href=\"/c3/p2\">"_s,
    u"<div id=\"patreonpreview\">"_s,
    u"<p id=\"teasercomment\">"_s,
    u"7 pages still to come"_s,
};

// Picks about one in three "<" and puts the whole tag in capitals, attribute names and values
// included: <p class="text"> becomes <P CLASS="TEXT">. Rules that compare without case and values
// that keep their case are both put to work.
QString upperCaseSomeTags(const QString &html, QRandomGenerator &random)
{
    QString result = html;
    // The search goes on one character after the last "<", not after the tag's end.
    // QChar::toUpper() gives one code unit for one, so the length and the position stay valid
    // while the text is edited.
    for (qsizetype at = result.indexOf(u'<'); at >= 0; at = result.indexOf(u'<', at + 1)) {
        if (random.bounded(3) != 0)
            continue;
        const qsizetype end = result.indexOf(u'>', at);
        // A "<" with no ">" after it is raised up to the end of the page.
        for (qsizetype i = at; i < (end < 0 ? result.size() : end); ++i)
            result[i] = result[i].toUpper();
    }
    return result;
}

} // namespace

// Both tests pass their HTML through differences(), so a failure names the path of the field, such
// as record.comments[0].author, with the reference's value as the expected one.
class ParserEquivalenceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The bases are process-wide settings and have to be in place before the first page is parsed,
    // since addresses without a host are completed from them.
    void initTestCase()
    {
        Config::setSiteBase(u"https://www.velvetorchid.example"_s);
        Config::setAssetBase(u"https://assets.velvetorchid.example"_s);
    }

    // Small pages that reach the corners of the regex semantics: caseless folding beyond ASCII,
    // Unicode digits and spaces, unclosed and empty parts, and first-versus-later starts.
    void corners_data()
    {
        QTest::addColumn<QString>("html");
        const QString h = u"<div class=\"progbar_chapter\">"_s;
        // In caseless Unicode matching the long s folds to "s" and the Kelvin sign to "k". A
        // scanner that folds ASCII alone would see neither the <strong> nor the pagenavlink class
        // here.
        QTest::addRow("long s and Kelvin sign in tags")
            << h + u"<h2><\u017Ftrong>T</STRONG>, x</h2><h3>P <strong>1</strong> of <strong>4</strong></h3>"_s +
                   u"<p class=\"pagenavlin\u212A prev\"><a href=\"/c2/p1\"></a></p>"_s;
        QTest::addRow("Unicode digits and spaces")
            << h + u"<h3>\u0663\u0663\u2003pageS\u180Estill to\u00A0come</h3>"_s +
                   u"<img id=\"page_img\" width=\"\u0663\" height=\"\"12\">"_s;
        // "4 pagesstill" lacks the space before "still", so an attempt starting at 4 fails. The
        // search has to start over and find "5 pages still to come" further on.
        QTest::addRow("second digit run counts") << h + u"<h3>4 pagesstill 5 pages still to come</h3>"_s;
        // The first tag is closed before the id appears, so its src belongs to a different image
        // and must not be joined with the id of the second.
        QTest::addRow("image id after the tag's end")
            << u"<img src=\"a\"><img id=\"page_img\" src=\"/b.png\">"_s;
        QTest::addRow("image tag never closed") << u"<img id=\"page_img\" src=\"/b.png\""_s;
        // Repeated attributes: the comparison settles whether an empty value ends the search or
        // the later one is taken. The alt text also carries an entity that decoding turns into
        // another entity.
        QTest::addRow("empty attribute then a real one")
            << u"<img id=\"page_img\" src=\"\" src=\"//x/y.png\" alt=\"\" alt=\"&amp;quot;a\">"_s;
        // Text that looks like an attribute stands between the tags here, and #abcdef0 has seven
        // hex digits, one more than the six digits a colour can hold.
        QTest::addRow("scrubber style after the item's tag")
            << u"<li id=\"scrubber_1\">x style=\"a\"<span style=\"b\"><li id=\"scrubber_2\" style=\"background-color:#abcdef0\"><span><span x style=\"background-image: url( )\">"_s;
        QTest::addRow("scrubber span style after its tag")
            << u"<li id=\"scrubber_3\" style=\"\"><span>style=\"x\"<span style=\"background-image:url('/t.jpg')\">"_s;
        // The input ends inside an attribute value, so a scan for the closing quote meets the end
        // of the text.
        QTest::addRow("scrubber without a closing quote") << u"<li id=\"scrubber_3\" style=\"a"_s;
        // Items in the site's own attribute order. The first has a long s in its class value and
        // in the name of its style attribute; the second has a span without a style before the one
        // that carries it.
        QTest::addRow("scrubber in the site's layout, folded and broken")
            << u"<li id=\"scrubber_1\" CLASS=\"\u017Fcrubber_item\" \u017Ftyle=\"background-color: #abc\"><a>"_s
               u"<span class=\"scrubber_thumb\" style=\"background-image: url('/t.jpg')\">"_s
               u"<li id=\"scrubber_2\" class=\"scrubber_item\" style=\"a\"><span class=\"scrubber_thumb\">"_s
               u"<span class=\"scrubber_thumb\" style=\"x\"><li id=\"scrubber_3\" class=\"scrubber_item\" style=\"\">"_s;
        QTest::addRow("comment header variants")
            << u"<div id=\"comments\"><h3>C</h3><div class=\"comment x\" id=\"comment_\">"_s
               u"<div class=\"comment reply\" id=\"comment_12\"><div class=\"text\"><p>a</p><p> </p><p>b</p></div>"_s
               u"<div class=\"authorline\"><span>anon</span> <small>now</small></div>"_s
               u"<DIV CLASS=\"COMMENT VOK\" ID=\"COMMENT_13\"><div class=\"text\"><p>c</p></div><div class=\"authorline\"><strong>z</strong></div>"_s
               u"</div> \n<div id=\"footer\"></div> <div id=\"thumbstrip\">"_s;
        // Names and dates are found by pairing tags, so the rows nest them, close a <small> with a
        // long s, start with a stray closing tag, leave a <strong> open and let the two kinds
        // overlap.
        QTest::addRow("author line names and dates, nested, unclosed, out of order")
            << u"<div id=\"comments\">"_s
               u"<div class=\"comment\" id=\"comment_1\"><div class=\"text\"><p>a</p></div><div class=\"authorline\">"_s
               u"<STRONG>n1<strong>n2</strong></strong> <small>d1<SMALL>d2</\u017Fmall></small></div></div>"_s
               u"<div class=\"comment\" id=\"comment_2\"><div class=\"text\"><p>b</p></div><div class=\"authorline\">"_s
               u"</small><strong>open <small>d</small></div></div>"_s
               u"<div class=\"comment\" id=\"comment_3\"><div class=\"text\"><p>c</p></div><div class=\"authorline\">"_s
               u"<small>late <strong>n</small></strong><strong></strong></div></div>"_s
               u"</div><div id=\"thumbstrip\">"_s;
        QTest::addRow("comments block without strip or footer")
            << u"<div id=\"comments\"><div class=\"comment\" id=\"comment_1\"><div class=\"text\"><p>a</p></div><div class=\"authorline\"></div>"_s;
        // Covers an action that is blank once decoded, break tags in several spellings, a tab and
        // spaces within a class value, a quote that ends the class early, and speakers with an
        // empty name or no line.
        QTest::addRow("transcript lines")
            << u"<div id=\"transcripttext\"><p><em class=\"action\">&nbsp;</em><em class=\"caption\">Cap</em><BR>"_s
               u"<strong class=\"character\t wren \">Wren:</strong> Hi<br/>x<br /><strong class=\"character a\"b\">"_s
               u"</strong><strong class=\"character c\">:</strong>\n<strong class=\"character d\">D</strong></p></div>"_s;
        QTest::addRow("commentary voices")
            << u"<div id=\"authorcommentary\" class=\"x\"><p><strong>Teodric:</strong> a</p>"_s
               u"<p><b CLASS=\"MARISEL\">x</b><strong>y</strong> y: z</p><p>no label</p></div>"_s;
        // Three images precede the text: one with no src, one with an empty src and one with an
        // address, so picking the preview depends on how an empty value is treated.
        QTest::addRow("teaser")
            << u"<div id=\"patreonpreview\"><img alt=\"x\"><img src=\"\" x><img src=\"/t.jpg\">"_s
               u"<p id=\"teasercomment\"><strong class=\"q\">Ann</strong>: &ldquo;Hi&rdquo;</p></div>"_s;
        // A voice can come from a class or from the text. These paragraphs vary the case, use a
        // long s, put the name in the middle and set the class on a tag other than <strong>.
        QTest::addRow("voices named in capitals, with a long s, or only in the text")
            << u"<div id=\"authorcommentary\"><p><strong>A</strong> MARISEL: a</p>"_s
               u"<p><strong>B</strong> mari\u017Fel: b</p><p><strong>C</strong> x Teodric:</p>"_s
               u"<p><i class=\"marisel\"></i><strong>D</strong> d</p></div>"_s;
        // The ids comment, foot and thumb begin like the ids that matter but are cut short. A
        // scanner that compares prefixes carelessly would end the comments block at one of them
        // instead of at the FOOTER tag.
        QTest::addRow("comments block end among other blocks")
            << u"<div id=\"comments\"><div class=\"comment\" id=\"comment_1\"><DIV CLASS=\"TEXT\"><p>a</p></div>"_s
               u"<div class=\"authorline\"><strong>n</strong></div></div>\n<div id=\"comment\"></div>"_s
               u"<div id=\"foot\"></div>\t<DIV ID=\"FOOTER\"></div>\u2003<div id=\"thumb\"></div> "_s;
        // One complete comment, ending in two closing tags. The two rows below rely on that
        // ending, because what stands right before a strip tag decides whether it can end the
        // block.
        const QString oneComment =
            u"<div class=\"comment\" id=\"comment_1\"><div class=\"text\"><p>a</p></div>"_s
            u"<div class=\"authorline\"><strong>n</strong></div></div>"_s;
        QTest::addRow("strip tags before, inside and after the comments")
            << u"</div> <div id=\"thumbstrip\"><div id=\"comments\">"_s + oneComment +
                   u"<span></span><div id=\"thumbstrip\"></DIV>\u2003 \n<DIV ID=\"THUMBSTRIP\"></div>"_s
                   u"<div id=\"thumbstrip\">"_s;
        // Six strip tags follow the comment. The first and the last come right after a closing
        // </div>; the four between them come after another strip tag. The block's end must come
        // out the same however many of them the scanner remembers.
        QTest::addRow("more strip tags than the walk keeps") << u"<div id=\"comments\">"_s + oneComment +
                                                                    u"<div id=\"thumbstrip\">"_s.repeated(5) +
                                                                    u"</div><div id=\"thumbstrip\">"_s;
        // The first comment has no text or author line of its own. A pattern that runs on until it
        // finds them reaches into the second comment, and the scanner has to pair id and parts in
        // the same way.
        QTest::addRow("comment parts only in a later comment")
            << u"<div id=\"comments\"><div class=\"comment\" id=\"comment_1\"><div class=\"avatar\"><img></div>"_s
               u"<div class=\"comment\" id=\"comment_2\"><dIv class=\"text\"><p>b</p></div><li><p>"_s
               u"<div class=\"authorline\"><small>d</small></div></div></div><div id=\"footer\">"_s;
        // The second number has 20 digits and exceeds the largest qint64, 9223372036854775807. The
        // third has 18 digits and still fits, so both sides of the limit are covered.
        QTest::addRow("scrubber numbers beyond ASCII and past 64 bits")
            << u"<li id=\"scrubber_\u0663\" class=\"scrubber_item\" style=\"background-color: #abc\"><span class=\"scrubber_thumb\" style=\"x\">"_s
               u"<li id=\"scrubber_99999999999999999999\" class=\"scrubber_item\" style=\"\"><span class=\"scrubber_thumb\" style=\"\">"_s
               u"<li id=\"scrubber_123456789012345678\" class=\"scrubber_item\" style=\"\"><span class=\"scrubber_thumb\" style=\"\">"_s;
        // The bold title's text also stands in front of it, so the remaining date text depends on
        // which "ab" is taken out, or whether both are.
        QTest::addRow("repeated label")
            << u"<div class=\"progbar_chapter\"><h2>ab <strong>ab</strong>, x</h2>"_s;
    }

    void corners()
    {
        QFETCH(QString, html);
        // The fixed key shows up in fallback values, so "Chapter 4" or page 2 in a failure may
        // come from the key and not from the HTML.
        const QString found = differences(PageKey(u"4"_s, 2), html);
        QVERIFY2(found.isEmpty(), qPrintable(found));
    }

    // Sample-site pages across the catalogue, each as written and in a damaged form chosen by a
    // seeded generator (the seed is in the failure message).
    void samplePages()
    {
        // All picks below draw from this one generator in turn, so an added or removed draw
        // changes the pages and damage of the rounds that follow it.
        const quint32 seed = 20250729;
        QRandomGenerator random(seed);
        const SamplePageWriter plain(u"https://www.velvetorchid.example"_s,
                                     u"https://assets.velvetorchid.example"_s);
        SamplePageWriter::Options options;
        options.protocolRelativeThumbs = true;
        // The second writer uses hosts other than the configured bases and protocol-relative
        // thumbnails, so addresses that differ from the defaults are compared too.
        const SamplePageWriter other(u"http://127.0.0.1:8123"_s, u"http://127.0.0.1:8124"_s, options);
        const auto &chapters = SampleCatalogue::shared().chapters();
        int compared = 0;
        for (int round = 0; round < 300; ++round) {
            const auto &chapter = chapters.at(random.bounded(static_cast<int>(chapters.size())));
            // A chapter may have fewer pages published than planned. The lower bound of 1 keeps
            // the argument of bounded() positive, and the page falls in 1 to pages.
            const int pages = std::max(1, chapter.published.value_or(chapter.pages));
            const qint64 page = 1 + random.bounded(pages);
            // The writer alternates with round % 2 and the damage with round % 5. As 2 and 5 share
            // no factor, ten rounds in a row cover each pairing of writer and form once.
            QString html = (round % 2 ? other : plain).comicPage(chapter.id, page);
            // Skipped rounds are not counted in compared. Going on with an empty page would also
            // give bounded() a limit of zero below.
            if (html.isEmpty())
                continue;
            QString form = u"as written"_s;
            switch (round % 5) {
            case 1: {
                // The cut lies between 0 and size - 1, so at least one character goes and an empty
                // page is possible.
                const qsizetype cut = random.bounded(static_cast<int>(html.size()));
                html.truncate(cut);
                form = u"cut at %1"_s.arg(cut);
                break;
            }
            case 2: {
                const qsizetype at = random.bounded(static_cast<int>(html.size()));
                // Takes 0 to 399 characters. QString::remove() stops at the end of the text when
                // the piece would reach past it.
                const qsizetype length = random.bounded(400);
                html.remove(at, length);
                form = u"%1 removed at %2"_s.arg(length).arg(at);
                break;
            }
            case 3:
                html = upperCaseSomeTags(html, random);
                form = u"tags in capitals"_s;
                break;
            case 4:
                // The limit is size + 1 so that a fragment can also land after the last character.
                // Each insertion lengthens the page, hence the size is read again every time.
                for (int i = 0; i < 12; ++i)
                    html.insert(random.bounded(static_cast<int>(html.size()) + 1),
                                fragments.at(random.bounded(static_cast<int>(fragments.size()))));
                form = u"fragments dropped in"_s;
                break;
            default:
                break;
            }
            const QString found = differences(PageKey(chapter.id, page), html);
            // The last two values go in through a single arg() call, so a percent sign followed by
            // a digit in the reported page text is not taken for another placeholder.
            QVERIFY2(found.isEmpty(), qPrintable(u"seed %1 round %2, c%3 p%4 %5:\n%6"_s.arg(seed)
                                                     .arg(round)
                                                     .arg(chapter.id)
                                                     .arg(page)
                                                     .arg(form, found)));
            ++compared;
        }
        // Without this the test would pass even if the writer returned empty pages throughout; at
        // most 49 of the 300 rounds may be skipped.
        QVERIFY(compared > 250);
    }
};

QTEST_GUILESS_MAIN(ParserEquivalenceTest)
#include "ParserEquivalenceTest.moc"
