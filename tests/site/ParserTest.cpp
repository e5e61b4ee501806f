/*
 * Feeds HTML to VOSHTMLParser and checks the records and texts that come back: fixture pages
 * against stored JSON, small snippets against written-out values, random texts against a plainer
 * calculation, and huge repetitive pages against their defaults. TextReading's address check is
 * held against QUrl in the same way. Snippets given to parse() without a key count as chapter 5,
 * page 3, which is where those numbers in the expected values come from. The bases set in
 * initTestCase must be in place first, because expected addresses are completed from them. Test
 * functions read their rows by column name, so both sides must use the same names.
 */
#include "model/Config.h"
#include "model/TextReading.h"
#include "site/VOSHTMLParser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>
#include <QUrl>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QString fixtures = QStringLiteral(INKVALE_FIXTURES_DIR);

// Builds a new parser with its default work limit for each call, so no test depends on an earlier
// one and two threads can call this at once.
PageMetadata parse(const QString &html, const QString &chapter = u"5"_s, qint64 page = 3)
{
    return VOSHTMLParser().parseComicPage(PageKey(chapter, page), html);
}

// Leaving out h3 gives a null string and no <h3> at all, while an empty but non-null string would
// still write <h3></h3>.
QString heading(const QString &h2, const QString &h3 = {})
{
    return u"<div class=\"progbar_chapter\"><h2>"_s + h2 + u"</h2>"_s +
           (h3.isNull() ? QString() : u"<h3>"_s + h3 + u"</h3>"_s) + u"</div>"_s;
}

// Every difference between two JSON values, one line each, for a readable failure.
void diff(const QJsonValue &expected, const QJsonValue &actual, const QString &path, QStringList &out)
{
    // Descends as long as both values are of the same container kind; path grows with each step,
    // so a line can read c88-p31.comments[0].author.
    if (expected.isObject() && actual.isObject()) {
        const QJsonObject e = expected.toObject();
        const QJsonObject a = actual.toObject();
        // The union of both key lists reports a member on either side alone. A null in one record
        // and an absent member in the other also count as different.
        QStringList keys = e.keys() + a.keys();
        keys.removeDuplicates();
        for (const QString &key : keys)
            diff(e.value(key), a.value(key), path + u'.' + key, out);
    } else if (expected.isArray() && actual.isArray()) {
        const QJsonArray e = expected.toArray();
        const QJsonArray a = actual.toArray();
        // Covers the longer array; the shorter one yields Undefined past its end, which prints as
        // "(absent)".
        for (qsizetype i = 0; i < std::max(e.size(), a.size()); ++i)
            diff(e.at(i), a.at(i), path + u'[' + QString::number(i) + u']', out);
    } else if (expected != actual) {
        const auto show = [](const QJsonValue &v) {
            // An undefined value has to be named before wrapping, as an array would store it as
            // null. The one-element array is there because a JSON document cannot hold a bare
            // value.
            return v.isUndefined()
                       ? u"(absent)"_s
                       : QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
        };
        out.append(path + u": expected "_s + show(expected) + u", got "_s + show(actual));
    }
}

// The entity table as its definition reads: each row replaced everywhere, one row after another.
QString sequentialEntities(QString text)
{
    // The order of the rows is part of the definition. &quot; comes before &amp;, so &amp;quot;
    // ends as &quot;. &nbsp; comes after &amp;, so &amp;nbsp; becomes &nbsp; and then a space.
    // Moving a row changes the expected result of such texts.
    const std::pair<QString, QString> rows[] = {
        {u"&mdash;"_s, u"\u2014"_s},  {u"&ndash;"_s, u"\u2013"_s}, {u"&rsquo;"_s, u"\u2019"_s},
        {u"&lsquo;"_s, u"\u2018"_s},  {u"&rdquo;"_s, u"\u201D"_s}, {u"&ldquo;"_s, u"\u201C"_s},
        {u"&quot;"_s, u"\""_s},       {u"&amp;"_s, u"&"_s},        {u"&nbsp;"_s, u" "_s},
        {u"&hellip;"_s, u"\u2026"_s}, {u"&bull;"_s, u"\u2022"_s},  {u"&copy;"_s, u"\u00A9"_s},
        {u"&#9658;"_s, u"\u25BA"_s},  {u"&#9668;"_s, u"\u25C4"_s}, {u"&#8217;"_s, u"\u2019"_s},
        {u"&#8220;"_s, u"\u201C"_s},  {u"&#8221;"_s, u"\u201D"_s}, {u"&#8212;"_s, u"\u2014"_s},
    };
    // A replacement made by one row is visible to the rows after it but not to those before it,
    // which is what the one-pass decoder has to reproduce.
    for (const auto &[entity, replacement] : rows)
        text.replace(entity, replacement);
    return text;
}

// Builds a page with count comments whose ids and authors run from 0 to count - 1, so the last of
// 5000 is r4999.
QString manyComments(int count)
{
    QString html = heading(u"<strong>Long</strong>"_s, u"<strong>1</strong> of <strong>9</strong>"_s) +
                   u"<div id=\"comments\"><h3>Many</h3>"_s;
    for (int i = 0; i < count; ++i) {
        // arg() fills each %1 in the text with the same number, so id, body and author of one
        // comment agree.
        html +=
            u"<div class=\"comment\" id=\"comment_%1\"><div class=\"text\"><p>Comment %1 with some text to make it long enough, and then some more words about the crow and the cake.</p><p>Another paragraph of the same comment, also long.</p></div><div class=\"authorline\"><strong>r%1</strong> <small>today</small></div></div>\n"_s
                .arg(i);
    }
    // The closing tag directly before the strip marks the end of the comments section.
    return html + u"</div><div id=\"thumbstrip\"></div>"_s;
}

// Fills up to size characters with whole fragments and does not go over it if prefix and suffix
// fit. For "<img a " (7 characters) and ">" with 2,000,000, it stops after 285,714 fragments at
// 1,999,999 characters. The fragment must not be empty, or the loop would not end.
QString repeated(const QString &prefix, const QString &fragment, const QString &suffix, qsizetype size)
{
    QString html = prefix;
    while (html.size() + fragment.size() + suffix.size() <= size)
        html += fragment;
    return html + suffix;
}

} // namespace

// Qt Test calls the private slots: initTestCase once at the start, and a slot named with _data
// before the test it feeds, which then runs once per row.
class ParserTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The fixture pages link to these two hosts.
        Config::setSiteBase(u"https://www.velvetorchid.example"_s);
        // Default page images and default thumbnails are built on the asset base, while
        // root-relative addresses found in a page are completed with the site base. The two hosts
        // differ so that a mix-up shows.
        Config::setAssetBase(u"https://assets.velvetorchid.example"_s);
    }

    void fixturePages_data()
    {
        QTest::addColumn<QString>("name");
        const QStringList pages = QDir(fixtures + u"/pages"_s).entryList({u"*.html"_s}, QDir::Files);
        // A wrong or empty folder gives an empty list, so the minimum keeps the test from ending
        // with nothing compared.
        QVERIFY(pages.size() >= 8);
        // addRow() takes a format string, hence the "%s". completeBaseName() drops just the last
        // suffix, so a chapter number with a dot, as in c12.5-p1.html, stays whole.
        for (const QString &file : pages)
            QTest::addRow("%s", qPrintable(file)) << QFileInfo(file).completeBaseName();
    }

    // Each fixture page against its reviewed record; a change in any field shows up by name.
    void fixturePages()
    {
        QFETCH(QString, name);
        QFile html(fixtures + u"/pages/"_s + name + u".html"_s);
        QFile golden(fixtures + u"/golden/"_s + name + u".json"_s);
        QVERIFY(html.open(QIODevice::ReadOnly));
        QVERIFY(golden.open(QIODevice::ReadOnly));
        // The key is read from the file name. In "c88-p31" the last "-p" is at 3, so mid(1, 2)
        // gives chapter 88 and mid(5) gives page 31.
        const qsizetype dash = name.lastIndexOf(u"-p"_s);
        const PageKey key(name.mid(1, dash - 1), name.mid(dash + 2).toLongLong());

        const PageMetadata parsed = VOSHTMLParser().parseComicPage(key, QString::fromUtf8(html.readAll()));
        QStringList differences;
        // A golden file that is not valid JSON reads as an empty object, so the parsed fields are
        // then listed as unexpected and the test fails.
        diff(QJsonDocument::fromJson(golden.readAll()).object(), parsed.toJson(), name, differences);
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(u'\n')));
    }

    // The texts of a record share storage between them; each must still behave as a string of its own:
    // valid after the record is gone, terminated right after its last character, and changed alone.
    void recordTextsStandAlone()
    {
        QFile html(fixtures + u"/pages/c88-p31.html"_s);
        QVERIFY(html.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(html.readAll());
        // The copies made here share their data with the record's strings, as QString is
        // implicitly shared. That is the point: kept must hold on to that storage, not to fresh
        // characters.
        const auto textsOf = [](const PageMetadata &m) {
            QStringList texts;
            for (const ScrubberItem &item : m.scrubber)
                texts << item.thumbUrl << item.accentHex.value_or(QString());
            for (const TranscriptSegment &segment : m.transcript)
                texts << segment.characterClass << segment.speaker << segment.text;
            for (const CommentaryParagraph &paragraph : m.commentary)
                texts << paragraph.text;
            for (const ReaderComment &comment : m.comments)
                texts << comment.id << comment.author << comment.date << comment.body;
            return texts;
        };
        // Declared outside the block so that the texts outlive the record they come from, which is
        // destroyed at the closing brace.
        QStringList kept;
        {
            const PageMetadata parsed = VOSHTMLParser().parseComicPage(PageKey(u"88"_s, 31), page);
            // Makes sure the fixture still has enough in it: the edits below need a second comment
            // and a second scrubber item as untouched neighbours.
            QVERIFY(parsed.scrubber.size() > 1 && parsed.comments.size() > 1);
            QVERIFY(!parsed.transcript.isEmpty() && !parsed.commentary.isEmpty());
            kept = textsOf(parsed);
        }
        // A second parse gives an independent record to compare with; if the kept texts pointed
        // into storage that had been released, they could differ from it.
        const PageMetadata again = VOSHTMLParser().parseComicPage(PageKey(u"88"_s, 31), page);
        QCOMPARE(kept, textsOf(again));
        // The index text.size() is one past the last character. Where several texts lie in one
        // buffer, a zero must still stand there, or code reading the text as a terminated string
        // would run into the next one.
        for (const QString &text : std::as_const(kept)) {
            if (!text.isNull())
                QCOMPARE(text.utf16()[text.size()], u'\0');
        }

        // The copy is changed in three ways: made longer, overwritten at its start and cut short.
        // The checks after that look at the neighbouring texts in the copy and at the record it
        // was copied from.
        PageMetadata changed = again;
        changed.comments[0].author.append(u"!"_s);
        changed.comments[0].id.replace(0, 1, u"x"_s);
        changed.scrubber[0].thumbUrl.truncate(3);
        QCOMPARE(changed.comments[0].author, again.comments[0].author + u"!"_s);
        QCOMPARE(changed.comments[0].body, again.comments[0].body);
        QCOMPARE(changed.comments[1], again.comments[1]);
        QCOMPARE(changed.scrubber[1], again.scrubber[1]);
        // Compares the whole source record once more, so an edit that wrote through into shared
        // storage is caught wherever it landed.
        QCOMPARE(textsOf(again), kept);
    }

    void chapterHeading_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("posted");
        // The bold part becomes the title and what follows it the date, without the comma between
        // them.
        QTest::addRow("bold title and date") << heading(u"<strong>Quiet Mornings</strong>, March 3, 2019"_s)
                                             << u"Quiet Mornings"_s << u"March 3, 2019"_s;
        // With no bold part the whole trimmed heading is the title, comma included, and there is
        // no date.
        QTest::addRow("no bold part")
            << heading(u"  Quiet Mornings, March 3 "_s) << u"Quiet Mornings, March 3"_s << QString();
        // A bold part that is blank counts as no title: the default from the key is used and
        // "March" is not taken as a date.
        QTest::addRow("empty bold") << heading(u"<strong> </strong> March"_s) << u"Chapter 5"_s << QString();
        // From " ,, May 1 ," the commas and spaces at both ends go, leaving "May 1". The title's
        // entity is decoded.
        QTest::addRow("entities in title")
            << heading(u"<strong>Tea &amp; Toast</strong> ,, May 1 ,"_s) << u"Tea & Toast"_s << u"May 1"_s;
        // Written out by hand because heading() produces lower-case tags.
        QTest::addRow("upper-case tags")
            << u"<DIV CLASS=\"progbar_chapter\"><H2><STRONG>Loud</STRONG>, Now</H2>"_s << u"Loud"_s
            << u"Now"_s;
        QTest::addRow("no heading") << u"<p>nothing</p>"_s << u"Chapter 5"_s << QString();
    }

    void chapterHeading()
    {
        QFETCH(QString, html);
        QFETCH(QString, title);
        QFETCH(QString, posted);
        const PageMetadata m = parse(html);
        QCOMPARE(m.chapterTitle, title);
        QCOMPARE(m.postedInfo, posted.isNull() ? QString() : posted);
        // These snippets have no page image, so the alt text is the default, built from the title
        // found here and the page of the key.
        QCOMPARE(m.altText, title + u" \u2014 Page 3"_s);
    }

    void pageHeading_data()
    {
        QTest::addColumn<QString>("h3");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("upcoming"); // -1: absent
        // The second bold number is the total, so 3 of 40 gives 40. The count before "still to
        // come" is read separately.
        QTest::addRow("two numbers and pages to come")
            << u"Page <strong>3</strong> of <strong>40</strong>, 12 pages still to come"_s << qint64(40)
            << qint64(12);
        // A single bold number is taken as the total.
        QTest::addRow("one number") << u"Page <strong>3</strong>"_s << qint64(3) << qint64(-1);
        QTest::addRow("singular") << u"Page <strong>3</strong> of <strong>4</strong> 1 page still to come"_s
                                  << qint64(4) << qint64(1);
        QTest::addRow("unicode space")
            << u"<strong>3</strong>/<strong>9</strong> 2\u00A0pages still to come"_s << qint64(9)
            << qint64(2);
        // U+0663 is a digit to a Unicode-aware pattern but does not convert to a number, so the
        // count stays absent instead of becoming 0 or 3.
        QTest::addRow("non-ascii digits do not read")
            << u"<strong>3</strong>/<strong>9</strong> \u0663 pages still to come"_s << qint64(9)
            << qint64(-1);
        // Twenty digits do not fit into a qint64. The total is then 3 and not a wrapped or clamped
        // number.
        QTest::addRow("overflowing total")
            << u"<strong>3</strong> of <strong>99999999999999999999</strong>"_s << qint64(3) << qint64(-1);
    }

    void pageHeading()
    {
        QFETCH(QString, h3);
        QFETCH(qint64, total);
        QFETCH(qint64, upcoming);
        const PageMetadata m = parse(heading(u"<strong>T</strong>"_s, h3));
        QCOMPARE(m.totalPagesInChapter, total);
        // The column cannot hold an absent value, so -1 stands for it on both sides.
        QCOMPARE(m.upcomingPages.value_or(-1), upcoming);
        // The status is the cleaned text of the whole <h3>, so the expected value is made with the
        // parser's own cleaning function and not repeated in the rows.
        QCOMPARE(m.pageStatus, VOSHTMLParser::cleanHTMLText(h3));
    }

    void scrubberRaisesTotal()
    {
        // The heading claims 2 pages, but the scrubber below lists items 1 to 4, so the larger
        // number has to win.
        QString html = heading(u"<strong>T</strong>"_s, u"<strong>3</strong> of <strong>2</strong>"_s);
        for (int i = 1; i <= 4; ++i)
            html += u"<li id=\"scrubber_%1\" style=\"x\"><span style=\"y\"></span></li>"_s.arg(i);
        QCOMPARE(parse(html).totalPagesInChapter, 4);
    }

    void image_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("url");
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<QString>("alt");
        const QString defaultUrl = u"https://assets.velvetorchid.example/comics/5/3.png"_s;
        const QString defaultAlt = u"Chapter 5 \u2014 Page 3"_s;
        // An image without the page_img id is not the page image: its src is ignored and address,
        // size and alt text take their defaults.
        QTest::addRow("no tag") << u"<img src=\"x.png\">"_s << defaultUrl << qint64(800) << qint64(1105)
                                << defaultAlt;
        // Each attribute falls back by itself, so a given width goes with the default height.
        QTest::addRow("width only") << u"<img id=\"page_img\" width=\"640\">"_s << defaultUrl << qint64(640)
                                    << qint64(1105) << defaultAlt;
        QTest::addRow("unquoted sizes") << u"<img id=\"page_img\" width=700 height=900>"_s << defaultUrl
                                        << qint64(700) << qint64(900) << defaultAlt;
        QTest::addRow("protocol-relative")
            << u"<img src=\"//cdn.example/a.png\" id=\"page_img\">"_s << u"https://cdn.example/a.png"_s
            << qint64(800) << qint64(1105) << defaultAlt;
        QTest::addRow("root-relative goes to the site")
            << u"<img src=\"/comics/5/3.png\" id=\"page_img\">"_s
            << u"https://www.velvetorchid.example/comics/5/3.png"_s << qint64(800) << qint64(1105)
            << defaultAlt;
        QTest::addRow("relative kept") << u"<img src=\"pages/3.png\" id=\"page_img\">"_s << u"pages/3.png"_s
                                       << qint64(800) << qint64(1105) << defaultAlt;
        // The space in the host makes the address invalid, so the default address stays in place
        // instead of an unusable one.
        QTest::addRow("unparsable keeps default") << u"<img src=\"http://a b/c\" id=\"page_img\">"_s
                                                  << defaultUrl << qint64(800) << qint64(1105) << defaultAlt;
        // Decoding &quot; comes before &amp;, so &amp;quot; is left as &quot; while the plain
        // &quot; becomes a quote. The text is trimmed, but "<i" stays, since an alt text is not
        // stripped of tags.
        QTest::addRow("alt decoded, tags kept")
            << u"<img id=\"page_img\" alt=\" A &amp;quot;B&quot; <i \">"_s << defaultUrl << qint64(800)
            << qint64(1105) << u"A &quot;B\" <i"_s;
    }

    void image()
    {
        QFETCH(QString, html);
        const PageMetadata m = parse(html);
        // QTEST fetches the expected value by column name itself, so these columns need no QFETCH.
        QTEST(m.imageURL, "url");
        QTEST(m.imageWidth, "width");
        QTEST(m.imageHeight, "height");
        QTEST(m.altText, "alt");
    }

    void neighbours()
    {
        // Covers spaces around the address, a chapter with a decimal part, page 0, which comes
        // back as page 1, a link marked disabled, which still counts, and a query, which is
        // ignored.
        const PageMetadata m = parse(
            u"<p class=\"pagenavlink prev\"><a href=\" /c12.5/p0 \">\n<p class=\"pagenavlink next disabled\"><a href=\"https://www.velvetorchid.example/c13/p1?x=1\">"_s);
        QCOMPARE(m.prevPage, PageKey(u"12.5"_s, 1));
        QCOMPARE(m.nextPage, PageKey(u"13"_s, 1));
        // A link that does not lead to a comic page gives no neighbour at all.
        QVERIFY(!parse(u"<p class=\"pagenavlink next\"><a href=\"/archive\">"_s).nextPage);
        // A page number too large for a qint64 makes the whole address unreadable instead of
        // yielding a clamped page.
        QCOMPARE(VOSHTMLParser::parsePageHREF(u"/c7/p99999999999999999999"_s), std::nullopt);
    }

    void scrubberEntries()
    {
        // Four items, three entries: "x9" is not a number, so that item is dropped. "007" reads as
        // 7.
        const PageMetadata m = parse(
            u"\n<li id=\"scrubber_007\" class=\"s\" style=\"background-color: #ABC;\"><a><span class=\"t\" style=\"background-image: url('/dynimg/lqthumb/5-7.jpg');\"></span></a></li>\n<li id=\"scrubber_8\" style=\"color: red\"><span style=\"width: 3px\"></span></li>\n<li id=\"scrubber_x9\" style=\"a\"><span style=\"b\"></span></li>\n<li id=\"scrubber_10\" style=\"background-color:#12345678\"><span style=\"background-image:url(&quot;x&quot;)\"></span></li>"_s);
        QCOMPARE(m.scrubber.size(), 3);
        QCOMPARE(m.scrubber[0].page, 7);
        QCOMPARE(m.scrubber[0].accentHex, u"#ABC"_s);
        QCOMPARE(m.scrubber[0].thumbUrl, u"https://www.velvetorchid.example/dynimg/lqthumb/5-7.jpg"_s);
        QCOMPARE(m.scrubber[1].accentHex, std::nullopt);
        // The second item has no background image, so its thumbnail is the default on the asset
        // host, named after chapter 5 of the key and page 8 of the item.
        QCOMPARE(m.scrubber[1].thumbUrl, u"https://assets.velvetorchid.example/dynimg/lqthumb/5-8.jpg"_s);
        QCOMPARE(m.scrubber[2].page, 10);
        // At most six hex digits are taken, so #12345678 gives #123456.
        QCOMPARE(m.scrubber[2].accentHex, u"#123456"_s);
    }

    void teaser_data()
    {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<bool>("hasQuote");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("text");
        // With a bold author the name and the colon go, and so do the curly quotes around the
        // text.
        QTest::addRow("bold author") << u"<strong>Pip</strong>: &ldquo;Full.&rdquo;"_s << true << u"Pip"_s
                                     << u"Full."_s;
        // With no author to split off, the text is kept as it is, curly quotes included, and the
        // author is empty.
        QTest::addRow("no bold") << u"&ldquo;Quiet.&rdquo;"_s << true << QString() << u"\u201CQuiet.\u201D"_s;
        // Nothing is left after the author and the colon, so there is no quote at all, not one
        // with an empty text.
        QTest::addRow("only the author")
            << u"<strong class=\"who\">Pip</strong> :"_s << false << QString() << QString();
        QTest::addRow("upper case") << u"<STRONG>Isolde</STRONG>: How quaint."_s << true << u"Isolde"_s
                                    << u"How quaint."_s;
    }

    void teaser()
    {
        QFETCH(QString, comment);
        QFETCH(bool, hasQuote);
        const PageMetadata m =
            parse(u"<DIV ID=\"patreonpreview\"><img src=\"/t/5-4.jpg\"><p id=\"teasercomment\">"_s + comment +
                  u"</p></div>"_s);
        QCOMPARE(m.teaserPreviewURL, u"https://www.velvetorchid.example/t/5-4.jpg"_s);
        QCOMPARE(m.teaserQuote.has_value(), hasQuote);
        // The quote is optional and must not be dereferenced when absent; the texts of such a row
        // are placeholders.
        if (hasQuote) {
            QTEST(m.teaserQuote->author, "author");
            QTEST(m.teaserQuote->text, "text");
        }
    }

    void transcript()
    {
        // Breaks split a paragraph into lines, and each line is tried as an action or caption,
        // then as dialogue, then as plain text. An action with text drops the rest of its line,
        // whereas one that is blank after decoding lets the line go on to plain text.
        const auto segments = VOSHTMLParser().parseTranscript(
            u"<div id=\"transcripttext\">\n<p>One<br />Two<br />Three</p>\n<p><em class=\"action\">Runs.</em> and more text</p>\n<p><em class=\"action\">&nbsp;</em> falls through</p>\n<p><strong class=\"character wren\">Wren:</strong> Hello <em>there</em>.<br>\n<strong class=\"character  pip \">Pip:</strong></p>\n<p><strong class=\"character\">:</strong></p>\n<p><em class=\"caption\">Later.</em><BR>kept together</p>\n</div>"_s);
        const QList<TranscriptSegment> expected = {
            TranscriptSegment::plain(u"One"_s),
            TranscriptSegment::plain(u"Two"_s),
            TranscriptSegment::plain(u"Three"_s),
            TranscriptSegment::action(u"Runs."_s),
            TranscriptSegment::plain(u"falls through"_s),
            TranscriptSegment::dialogue(u"wren"_s, u"Wren"_s, u"Hello there."_s),
            TranscriptSegment::dialogue(u"pip"_s, u"Pip"_s, QString()),
            // Speaker and line both empty: the line falls through to plain text.
            TranscriptSegment::plain(u":"_s),
            // Upper-case break tags do not split, and only the caption's own text counts.
            TranscriptSegment::caption(u"Later."_s),
        };
        QCOMPARE(segments, expected);
    }

    void commentary()
    {
        // The voice comes from the bold label's class or from its text. The third paragraph names
        // a class but has no bold label, so it has no voice; the fourth loses its label although
        // the voice is unknown; the last has nothing after the label and is dropped.
        const auto paragraphs = VOSHTMLParser().parseCommentary(
            u"<div id=\"authorcommentary\" class=\"box\">\n<p><strong class=\"marisel\">Marisel:</strong> Hello there.</p>\n<p><strong>Teodric:</strong>  Labelled by text.</p>\n<p><span class=\"teodric\">No bold, so no voice.</span></p>\n<p><strong>Guest</strong>: unknown voice</p>\n<p><strong class=\"marisel\">Marisel:</strong></p>\n</div>"_s);
        const QList<CommentaryParagraph> expected = {
            {u"Marisel"_s, u"Hello there."_s},
            {u"Teodric"_s, u"Labelled by text."_s},
            {std::nullopt, u"No bold, so no voice."_s},
            {std::nullopt, u"unknown voice"_s},
        };
        QCOMPARE(paragraphs, expected);
    }

    void comments()
    {
        // The class words reply and vok set the two flags. Non-empty paragraphs are joined by a
        // blank line. The author must stand in <strong>, otherwise the name is Anonymous. The
        // third comment has no paragraph and is left out, whatever the heading's count says.
        const auto result = VOSHTMLParser().parseComments(
            u"<div id=\"comments\"><h3>Talk (3)</h3>\n<div class=\"comment reply vok\" id=\"comment_7\"><div class=\"text\"><p>One</p><p></p><p>Two &amp; three</p></div>\n<div class=\"authorline\"><strong>ann</strong> <small>today</small></div></div>\n<div class=\"comment\" id=\"comment_8\"><div class=\"text\"><p>Plain</p></div><div class=\"authorline\"><em>gone</em></div></div>\n<div class=\"comment\" id=\"comment_9\"><div class=\"text\">no paragraphs</div><div class=\"authorline\"><strong>x</strong></div></div>\n</div>\n<div id=\"thumbstrip\"></div>"_s);
        QCOMPARE(result.heading, u"Talk (3)"_s);
        QCOMPARE(result.comments.size(), 2);
        QCOMPARE(result.comments[0],
                 (ReaderComment{u"7"_s, u"ann"_s, u"today"_s, u"One\n\nTwo & three"_s, true, true}));
        QCOMPARE(result.comments[1],
                 (ReaderComment{u"8"_s, u"Anonymous"_s, QString(), u"Plain"_s, false, false}));

        // A page without the section gives the default heading and an empty list, not an error.
        const auto none = VOSHTMLParser().parseComments(u"<p>no comments here</p>"_s);
        QCOMPARE(none.heading, u"Reader comments"_s);
        QVERIFY(none.comments.isEmpty());
    }

    void entities_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::addRow("amp then quot stays an entity") << u"&amp;quot;"_s << u"&quot;"_s;
        QTest::addRow("amp then nbsp becomes a space") << u"a&amp;nbsp;b"_s << u"a b"_s;
        // The text put in by a replacement is not scanned again by the same row, so one level of
        // escaping is removed and not two.
        QTest::addRow("double amp") << u"&amp;amp;"_s << u"&amp;"_s;
        // Names outside the table stay as they are, and the names are matched with their case.
        QTest::addRow("unknown entity") << u"&lt;3 &Amp;"_s << u"&lt;3 &Amp;"_s;
        QTest::addRow("numeric") << u"&#9658;&#8212;&#8217;"_s << u"\u25BA\u2014\u2019"_s;
        QTest::addRow("nbsp is a plain space") << u"&nbsp;"_s << u" "_s;
        QTest::addRow("trailing ampersand") << u"tea &"_s << u"tea &"_s;
    }

    void entities()
    {
        QFETCH(QString, in);
        QTEST(VOSHTMLParser::decodeHTMLEntities(in), "out");
    }

    // The one-pass decoder must agree with the table applied row after row on any text.
    void entitiesAgreeWithSequentialTable()
    {
        // The pieces are halves and wholes of entities, so that joining them can form nested ones:
        // "&", "amp;" and "nbsp;" give &amp;nbsp;, where the order of the rows matters.
        const QStringList pieces = {
            u"&"_s, u"amp;"_s,  u"quot;"_s,  u"nbsp;"_s,  u"mdash;"_s, u"#8217;"_s,  u"hellip;"_s, u"x"_s,
            u";"_s, u"&amp;"_s, u"&nbsp;"_s, u"#9668;"_s, u"copy;"_s,  u"&ldquo;"_s, u"bull"_s,    u"&#"_s};
        QRandomGenerator random(20261213);
        for (int round = 0; round < 5000; ++round) {
            QString text;
            // The upper bound is exclusive, so a text has 1 to 7 pieces.
            const int count = random.bounded(1, 8);
            for (int i = 0; i < count; ++i)
                text += pieces[random.bounded(int(pieces.size()))];
            QCOMPARE(VOSHTMLParser::decodeHTMLEntities(text), sequentialEntities(text));
        }
    }

    void assetAddresses_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::addRow("protocol-relative") << u" //cdn.example/x.png "_s << u"https://cdn.example/x.png"_s;
        QTest::addRow("root-relative") << u"/x.png"_s << u"https://www.velvetorchid.example/x.png"_s;
        QTest::addRow("absolute") << u"http://a.example/x.png"_s << u"http://a.example/x.png"_s;
        QTest::addRow("relative") << u"x.png"_s << u"x.png"_s;
    }

    void assetAddresses()
    {
        QFETCH(QString, in);
        QTEST(VOSHTMLParser::normalizeAssetURL(in), "out");
    }

    // The address check skips the strict URL parse for the addresses the site writes; whatever it
    // answers must be what the strict parse answers.
    void addressCheck_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<bool>("siteShape");
        // siteShape marks addresses the strict parse is also required to accept. For the other
        // rows just the agreement with QUrl is checked, so they state no verdict of their own.
        const auto row = [](const char *name, const QString &in, bool siteShape = false) {
            QTest::addRow("%s", name) << in << siteShape;
        };
        row("thumbnail", u"https://assets.velvetorchid.example/dynimg/lqthumb/88-1.jpg"_s, true);
        row("thumbnail with query", u"https://assets.velvetorchid.example/dynimg/lqthumb/88-3.jpg?v=2"_s,
            true);
        row("site page", u"https://www.velvetorchid.example/c88/p31"_s, true);
        row("plain http", u"http://a.example/x.png"_s, true);
        row("host only", u"https://a.example"_s, true);
        row("root only", u"https://a.example/"_s, true);
        row("escape", u"https://a.example/a%20b.png"_s, true);
        row("fragment", u"https://a.example/x#y"_s, true);
        row("delimiters in path", u"https://a.example/a:b@c[d]!$&'()*+,;=~"_s, true);
        row("digit labels", u"https://1.2a.example/x"_s, true);
        row("inner hyphen", u"https://a-b.example/x"_s, true);
        row("space in path", u"https://a.example/a b"_s);
        row("tab in path", u"https://a.example/a\tb"_s);
        row("quote", u"https://a.example/a\"b"_s);
        row("angle", u"https://a.example/<b>"_s);
        row("backslash", u"https://a.example/a\\b"_s);
        row("caret", u"https://a.example/a^b"_s);
        row("backtick", u"https://a.example/a`b"_s);
        row("braces", u"https://a.example/{b}"_s);
        row("bar", u"https://a.example/a|b"_s);
        row("delete", u"https://a.example/a\x7F"_s);
        row("cut escape", u"https://a.example/a%2"_s);
        row("bad escape", u"https://a.example/a%zz"_s);
        row("bare percent", u"https://a.example/%"_s);
        row("escape split by query", u"https://a.example/a%2?1"_s);
        row("non-ASCII path", u"https://a.example/caf\u00E9"_s);
        row("lone surrogate", u"https://a.example/\xD800"_s);
        row("capital scheme and host", u"HTTPS://A.EXAMPLE/x"_s);
        row("port", u"https://a.example:8080/x"_s);
        row("empty port", u"https://a.example:/x"_s);
        row("bad port", u"https://a.example:99999/x"_s);
        row("user", u"https://u@a.example/x"_s);
        row("user and password", u"https://u:p@a.example/x"_s);
        row("empty host", u"https:///x"_s);
        row("scheme only", u"https://"_s);
        row("leading dot", u"https://.a.example/x"_s);
        row("empty label", u"https://a..example/x"_s);
        row("trailing dot", u"https://a.example./x"_s);
        row("leading hyphen", u"https://-a.example/x"_s);
        row("trailing hyphen", u"https://a-.example/x"_s);
        row("double hyphen", u"https://ab--c.example/x"_s);
        row("punycode", u"https://xn--caf-dma.example/x"_s);
        row("bad punycode", u"https://xn--a.example/x"_s);
        // A label of 64 characters, one more than the 63 that DNS allows.
        row("long label", u"https://"_s + QString(64, u'a') + u".example/x"_s);
        // Five labels of 60 characters with their dots make 305, and "example" brings the host to
        // 312, beyond the length DNS allows for a whole name although each label is short enough.
        row("long host", u"https://"_s + QString(QString(60, u'a') + u'.').repeated(5) + u"example/x"_s);
        row("IPv4", u"https://1.2.3.4/x"_s);
        row("IPv4 out of range", u"https://999.1.1.1/x"_s);
        row("hex IPv4", u"https://0x7f.1/x"_s);
        row("underscore host", u"https://a_b.example/x"_s);
        row("IPv6", u"https://[::1]/x"_s);
        row("bad IPv6", u"https://[::g]/x"_s);
        row("query after host", u"https://a.example?x"_s);
        row("space in host", u"https://a .example/x"_s);
        row("non-ASCII host", u"https://caf\u00E9.example/x"_s);
        row("relative", u"dynimg/x.jpg"_s);
        // The part before the colon can be read as a scheme, so this is not simply a relative
        // path.
        row("colon before slash", u"a:b/c"_s);
        row("protocol-relative", u"//cdn.example/x"_s);
        row("other scheme", u"javascript:alert(1)"_s);
        row("leading space", u" https://a.example/x"_s);
        // The "<" is followed by nine characters, so it lies just outside the last eight. This row
        // and the next place a refused character on either side of that border, where a check
        // working on blocks of eight changes its step.
        row("refused character before the last eight", u"https://a.example/ab<cdefghijk"_s);
        row("refused character in the last eight", u"https://a.example/abcdefgh^ijk"_s);
        // The escape is cut off by the end of the text, so a check has to notice that a second hex
        // digit does not follow.
        row("escape in the last eight", u"https://a.example/abcdefgh%4"_s);
        // After the scheme just six characters remain, fewer than one block of eight.
        row("short host and path", u"https://a.bc/x"_s);
        row("http scheme", u"http://a.example/abcdefghij"_s);
        row("scheme in capitals", u"HTTPS://a.example/x"_s);
    }

    void addressCheck()
    {
        QFETCH(QString, in);
        QFETCH(bool, siteShape);
        const bool strict = QUrl(in, QUrl::StrictMode).isValid();
        QCOMPARE(TextReading::parsesAsUrl(in), strict);
        // Agreement alone would also hold if both refused the address, so rows in the site's shape
        // must be valid as well.
        if (siteShape)
            QVERIFY(strict);
    }

    // Site-shaped addresses with hostile characters dropped in anywhere, against the strict parse.
    void addressCheckOnMutations()
    {
        // The base has a host, path, query and fragment, so an edit can fall into any of these
        // parts or into the scheme.
        const QString base = u"https://assets.velvetorchid.example/dynimg/lqthumb/88-3.jpg?v=2#f"_s;
        const QString pool = u" \t\"<>\\^`{|}%:@[]./?#-_~xX09\u00E9\x7F\u212A"_s;
        QRandomGenerator random(20261214);
        for (int round = 0; round < 4000; ++round) {
            QString text = base;
            // The upper bound is exclusive: one to three edits.
            const int edits = random.bounded(1, 4);
            for (int i = 0; i < edits; ++i) {
                const int at = random.bounded(int(text.size()));
                const QChar c = pool[random.bounded(int(pool.size()))];
                // Half of the edits overwrite and half insert, so the length changes and the
                // characters behind an insertion move to other positions.
                if (random.bounded(2) == 0)
                    text[at] = c;
                else
                    text.insert(at, c);
            }
            QVERIFY2(TextReading::parsesAsUrl(text) == QUrl(text, QUrl::StrictMode).isValid(),
                     qPrintable(text));
        }
    }

    void matchingOperations()
    {
        // A group that did not take part: the whole match stands in for matchFirst, matches skips it.
        QCOMPARE(VOSHTMLParser::matchFirst(u"ab"_s, u"a(x)?b"_s), u"ab"_s);
        // Both "ab" and "axb" match, but in the first the group takes no part, so the list holds
        // just the "x" of the second.
        QCOMPARE(VOSHTMLParser::matches(u"ab axb"_s, u"a(x)?b"_s), QStringList{u"x"_s});
        // A group that took no part leaves a null string in its place, so the groups after it
        // would keep their index.
        QCOMPARE(VOSHTMLParser::matchCaptureGroups(u"ab"_s, u"(a)(x)?b"_s), (QStringList{u"a"_s, QString()}));
        // The pattern matches three times but has no groups, so there is nothing to list.
        QCOMPARE(VOSHTMLParser::matchesWithCaptureGroups(u"aaa"_s, u"a"_s), QList<QStringList>());
        // Matching ignores case, which is why the capital is found as well and returned as
        // written.
        QCOMPARE(VOSHTMLParser::matches(u"A a"_s, u"a"_s), (QStringList{u"A"_s, u"a"_s}));
        // A pattern that does not compile gives the empty result.
        QCOMPARE(VOSHTMLParser::matchFirst(u"abc"_s, u"(unclosed"_s), std::nullopt);
        QVERIFY(VOSHTMLParser::matches(u"abc"_s, u"["_s).isEmpty());
        // Unicode classes: \d takes other scripts' digits, \s the no-break space.
        QCOMPARE(VOSHTMLParser::matchFirst(u"x \u0663 y"_s, u"\\d"_s), u"\u0663"_s);
        QCOMPARE(VOSHTMLParser::matchFirst(u"a\u00A0b"_s, u"a\\sb"_s), u"a\u00A0b"_s);
    }

    void brokenTextStillParses()
    {
        // A lone high surrogate in the title and a lone low one as the last character of the page.
        // They are far apart and so do not form a pair; the one in the title becomes U+FFFD and
        // the page is parsed as usual.
        QString html = heading(u"<strong>Broken \xD800 title</strong>"_s);
        html.append(QChar(0xDC00));
        const PageMetadata m = parse(html);
        QCOMPARE(m.chapterTitle, u"Broken \uFFFD title"_s);
    }

    // Broken text is found wherever the page holds it, and text beyond the common characters is kept.
    void brokenTextAnywhere_data()
    {
        // The filler's length, used in front of the heading and again behind it, puts the odd
        // characters deep inside the page, beyond what a check of its beginning would see.
        QTest::addColumn<qsizetype>("before");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("parsed");
        QTest::addRow("lone high surrogate deep in the page")
            << qsizetype(1000) << u"Broken \xD800 title"_s << u"Broken \uFFFD title"_s;
        QTest::addRow("lone low surrogate deeper still")
            << qsizetype(5000) << u"Broken \xDC00 title"_s << u"Broken \uFFFD title"_s;
        // A high surrogate followed by its low one is valid text and must come through unchanged.
        QTest::addRow("surrogate pair") << qsizetype(5000) << u"Smile \U0001F600"_s << u"Smile \U0001F600"_s;
        // These code units lie above 0x8000 like the surrogates, but outside 0xD800 to 0xDFFF, so
        // a quick test of the top bit is not enough to call them broken.
        QTest::addRow("characters from U+8000 on")
            << qsizetype(5000) << u"\u9F8D\uFFFD\uE000"_s << u"\u9F8D\uFFFD\uE000"_s;
    }

    void brokenTextAnywhere()
    {
        QFETCH(qsizetype, before);
        QFETCH(QString, title);
        QFETCH(QString, parsed);
        const QString html =
            QString(before, u'x') + heading(u"<strong>"_s + title + u"</strong>"_s) + QString(before, u'y');
        QCOMPARE(parse(html).chapterTitle, parsed);
    }

    void errorPageGetsEveryDefault()
    {
        // With nothing to read in the page, the title, status, total and image address come from
        // the key: chapter 121, page 1.
        const PageMetadata m = parse(u"<html><body><h1>Not found</h1></body></html>"_s, u"121"_s, 1);
        QCOMPARE(m.chapterTitle, u"Chapter 121"_s);
        QCOMPARE(m.pageStatus, u"Page 1"_s);
        QCOMPARE(m.totalPagesInChapter, 1);
        QCOMPARE(m.imageURL, u"https://assets.velvetorchid.example/comics/121/1.png"_s);
        QVERIFY(m.scrubber.isEmpty() && m.transcript.isEmpty() && m.commentary.isEmpty() &&
                m.comments.isEmpty());
        QCOMPARE(m.commentsHeading, u"Reader comments"_s);
    }

    // Every comment of a page holding thousands: no limit of the matcher may drop the later ones.
    void thousandsOfCommentsAllKept()
    {
        const PageMetadata m = parse(manyComments(5000));
        QCOMPARE(m.comments.size(), 5000);
        // The first author is r0, so r4999 proves that the last comment was reached and not just
        // that the count is right.
        QCOMPARE(m.comments.last().author, u"r4999"_s);
        QCOMPARE(m.commentsHeading, u"Many"_s);
        QVERIFY(m.cutSections.isEmpty());
    }

    // A section that reaches the work limit is named in the record, which says so in its JSON; a
    // complete record's JSON keeps its old form, and both read back as they were.
    void workLimitIsReported()
    {
        const QString html = manyComments(300);
        // The constructor's argument is the work limit, here the smallest positive one, so that
        // 300 comments are certain to exceed it.
        const PageMetadata cut = VOSHTMLParser(1).parseComicPage(PageKey(u"5"_s, 3), html);
        QCOMPARE(cut.cutSections, QStringList{u"comments"_s});
        // How many comments survive is left open; the record just has to show that some were lost.
        QVERIFY(cut.comments.size() < 300);
        // Reaching the limit in the comments does not cost the heading, which is still read.
        QCOMPARE(cut.chapterTitle, u"Long"_s);
        QCOMPARE(cut.toJson().value(u"cut_sections"_s).toArray(), QJsonArray{u"comments"_s});
        QCOMPARE(PageMetadata::fromJson(cut.toJson()).value(), cut);

        const PageMetadata whole = parse(html);
        QCOMPARE(whole.comments.size(), 300);
        QVERIFY(!whole.toJson().contains(u"cut_sections"_s));
        QCOMPARE(PageMetadata::fromJson(whole.toJson()).value(), whole);

        QJsonObject wrong = cut.toJson();
        // The list must hold texts. A number in it makes fromJson() report failure instead of
        // skipping the entry.
        wrong.insert(u"cut_sections"_s, QJsonArray{1});
        QVERIFY(!PageMetadata::fromJson(wrong).ok());
    }

    // Crafted pages that would make backtracking patterns scan quadratically: each parses to its
    // defaults, and to the same record when two parses run side by side.
    void craftedPages_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("comments");
        QTest::addColumn<int>("transcript");
        // At two million characters, a scan that starts again at each fragment and runs to the end
        // would take far too long to finish, while a linear one is quick.
        const qsizetype size = 2'000'000;
        QTest::addRow("scrubber items without span")
            << repeated({}, u"<li id=\"scrubber_1\" style=\"background-color: #fff;\">"_s, {}, size) << 0
            << 0;
        QTest::addRow("image tags never closed") << repeated({}, u"<img a "_s, u">"_s, size) << 0 << 0;
        QTest::addRow("comment sections never closed")
            << repeated({}, u"<div id=\"comments\">"_s, u"</div>"_s, size) << 0 << 0;
        QTest::addRow("headings without h2")
            << repeated({}, u"<div class=\"progbar_chapter\">"_s, u"</h2>"_s, size) << 0 << 0;
        QTest::addRow("unclosed bold in a heading")
            << repeated(u"<div class=\"progbar_chapter\"><h2>"_s, u"<strong>x "_s, u"</h2>"_s, size) << 0
            << 0;
        // Each comment has a text but no author line, so none is complete and none is kept.
        QTest::addRow("comments without an author line")
            << repeated(u"<div id=\"comments\">"_s,
                        u"<div class=\"comment\" id=\"comment_1\"><div class=\"text\"><p>x</p></div>"_s,
                        u"</div><div id=\"thumbstrip\">"_s, size)
            << 0 << 0;
        // The breaks split the paragraph into a great many lines, but the empty ones are dropped,
        // leaving "a" and "b".
        QTest::addRow("breaks inside a transcript")
            << repeated(u"<div id=\"transcripttext\"><p>a"_s, u"<br>"_s, u"b</p></div>"_s, size) << 0 << 2;
        // No break separates the speakers, so the whole paragraph is one line and gives one
        // segment.
        QTest::addRow("bold speakers without line ends")
            << repeated(u"<div id=\"transcripttext\"><p>"_s, u"<strong class=\"character x\">A</strong> "_s,
                        u"</p></div>"_s, size)
            << 0 << 1;
    }

    void craftedPages()
    {
        QFETCH(QString, html);
        QFETCH(int, comments);
        QFETCH(int, transcript);
        // Written by the second thread and read here after join(), so no lock is needed. Both
        // threads only read html.
        PageMetadata side;
        std::thread other([&] { side = parse(html); });
        const PageMetadata m = parse(html);
        // The join has to come before the first check: a failing QCOMPARE returns from the
        // function, and destroying a thread that is still joinable ends the program.
        other.join();
        QCOMPARE(side, m);
        QVERIFY(m.cutSections.isEmpty());
        QVERIFY(m.scrubber.isEmpty());
        QCOMPARE(m.comments.size(), comments);
        QCOMPARE(m.transcript.size(), transcript);
        // None of these pages has an image with the page_img id, so the width is the default.
        QCOMPARE(m.imageWidth, 800);
    }
};

// Runs with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(ParserTest)
#include "ParserTest.moc"
