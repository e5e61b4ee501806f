/*
 * Drives the sample site over real HTTP and checks that its pages, images, faults and control
 * addresses answer as the reader's tests expect. A single server lives through the whole run and
 * is reset before each test row, so rows may set faults, publish pages or switch the thumbnails
 * without undoing it. Requests go through fetch(), which blocks until the answer is in. The markup
 * is then taken apart with the regular expressions below and compared with the fixture catalogue,
 * or with pages built directly by SampleSite's static functions. Two tests work differently: one
 * walks the comic without network, one starts the stand-alone program.
 */
#include "SampleSite.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets a Fault travel as a column value from faults_data() to QFETCH in faults(). The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(SampleSite::Fault)

namespace {

// The patterns the reader's parser applies to a page, as it applies them: case-insensitive, first match.
const QString ChapterHeading = uR"re(<div class="progbar_chapter">[\s\S]*?<h2>([\s\S]*?)</h2>)re"_s;
// In these patterns [\s\S] is used where a dot would stop at a line break, and the lazy *? ends
// the capture at the first closing tag.
const QString PageHeading = uR"re(<div class="progbar_chapter">[\s\S]*?<h3>([\s\S]*?)</h3>)re"_s;
const QString Bold = uR"re(<strong>([\s\S]*?)</strong>)re"_s;
const QString PagesToCome = uR"re((\d+)\s+pages?\s+still\s+to\s+come)re"_s;
// Used through captured(0): the whole tag is cut out first, and the attribute patterns below then
// search only inside it.
const QString PageImageTag = uR"re(<img[^>]*?id="page_img"[^>]*?>)re"_s;
const QString PrevLink = uR"re(<p class="pagenavlink prev[^"]*"><a href="([^"]+)")re"_s;
const QString NextLink = uR"re(<p class="pagenavlink next[^"]*"><a href="([^"]+)")re"_s;
// Group 1 is the page number, group 2 the style of the list item with its background colour, group
// 3 the style of the span with the thumbnail address.
const QString ScrubberEntry =
    uR"re(<li id="scrubber_(\d+)"[^>]*?style="([^"]*?)"[\s\S]*?<span[^>]*?style="([^"]*?)")re"_s;
// Meant for a piece already cut out of the page; run on a whole page, it would return the first
// src of whatever element comes first.
const QString Source = uR"re(src="([^"]+)")re"_s;
const QString Width = uR"re(width="?(\d+)"?)re"_s;
const QString Height = uR"re(height="?(\d+)"?)re"_s;
const QString Alt = uR"re(alt="([^"]+)")re"_s;
const QString BackgroundColour = uR"re(background-color:\s*(#[0-9a-fA-F]{3,6}))re"_s;
// The capture runs up to the closing bracket and so keeps quotes around the address, if there are
// any. Callers have to strip them or allow for them.
const QString BackgroundImage = uR"re(background-image:\s*url\(([^)]+)\))re"_s;
const QString TeaserImage = uR"re(<img[^>]*?src="([^"]+)")re"_s;
const QString TeaserBlock = uR"re(<div id="patreonpreview">([\s\S]*?)</div>)re"_s;
const QString TeaserComment = uR"re(<p id="teasercomment">([\s\S]*?)</p>)re"_s;
const QString PageLink = uR"re(/c([0-9.]+)/p(\d+))re"_s;
const QString TranscriptBlock = uR"re(<div id="transcripttext">([\s\S]*?)</div>)re"_s;
const QString Dialogue = uR"re(<strong class="character\s*([^"]*)">([\s\S]*?)</strong>([\s\S]*))re"_s;
const QString CommentaryBlock = uR"re(<div id="authorcommentary"[^>]*?>([\s\S]*?)</div>)re"_s;
const QString CommentsHeading = uR"re(<div id="comments">[\s\S]*?<h3>([\s\S]*?)</h3>)re"_s;
// A comment holds div elements of its own, so the first closing tag is not the end of the block.
// Only a closing tag directly followed by the thumbnail strip ends it.
const QString CommentsBlock = uR"re(<div id="comments">([\s\S]*?)</div>\s*<div id="thumbstrip)re"_s;
// Group 1 is the rest of the class with its leading space (" reply vok", or empty for a plain
// comment), group 2 the number, group 3 the text and group 4 the author line.
const QString Comment =
    uR"re(<div class="comment([^"]*)" id="comment_(\d+)"[\s\S]*?<div class="text">([\s\S]*?)</div>[\s\S]*?<div class="authorline">([\s\S]*?)</div>)re"_s;

// Compiled once per pattern: the whole-comic walk matches some hundred thousand times.
const QRegularExpression &compiled(const QString &pattern)
{
    // The returned reference points into this hash, and a later insert may move the stored values.
    // Use it at once, as the helpers below do, and do not keep it across another call.
    static QHash<QString, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end()) {
        it = cache.insert(pattern, QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
    }
    return *it;
}

QRegularExpressionMatch firstMatch(const QString &text, const QString &pattern)
{
    return compiled(pattern).match(text);
}

// Returns an empty string both when nothing matched and when the group matched nothing. Tests use
// that to mean "no such link" or "no such block"; where the difference matters, use firstMatch()
// and hasMatch().
QString first(const QString &text, const QString &pattern)
{
    return firstMatch(text, pattern).captured(1);
}

// Collects the matches from left to right without overlap, so entries come back in the order of
// the markup.
QList<QRegularExpressionMatch> allMatches(const QString &text, const QString &pattern)
{
    QList<QRegularExpressionMatch> found;
    auto it = compiled(pattern).globalMatch(text);
    while (it.hasNext()) {
        found.append(it.next());
    }
    return found;
}

// Turns a link into the form "chapter-page", for example "/c48.5/p1" into "48.5-1". An empty or
// foreign link gives an empty key, which is what ends the walk through the comic.
QString pageKey(const QString &href)
{
    const auto match = firstMatch(href, PageLink);
    return match.hasMatch() ? match.captured(1) + u'-' + match.captured(2) : QString();
}

struct Fetched
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Stays 0 when no HTTP answer arrived, since the reply then has no status attribute. The rows
    // for dropped connections expect exactly that.
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    // Time from just before sending until the whole body has been received, so a delay set on the
    // site is included.
    qint64 elapsedMs = 0;
};

// Names the check faults() makes on the received body. The value passes through the test table as
// an int and is cast back in the switch.
enum class Body
{
    Page,
    ErrorPage,
    Nothing,
    Latin1Page,
    // The normal content followed by filler up to an exact size, which the row gives in its size
    // column.
    Padded
};

} // namespace

class SampleSiteTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test, and init() before each test function and
    // again before each data row.
    void initTestCase();
    void init();

    void pageMarkup_data();
    void pageMarkup();
    void nextLinksReadTheWholeComicInOrder();
    void answersAreDeterministic();
    void images_data();
    void images();
    void faults_data();
    void faults();
    void delayedAnswerDoesNotHoldUpOthers();
    void countsRequestsPerPath();
    void controlEndpoint();
    void scrubberThumbnails_data();
    void scrubberThumbnails();
    void publishingAPageWhileRunning_data();
    void publishingAPageWhileRunning();
    void programPrintsItsBases();

private:
    Fetched fetch(const QString &url, const QByteArray &verb = "GET");

    // One server for all tests. It keeps its ports, so addresses stay valid from row to row, while
    // its state is cleared by init().
    SampleSite m_site;
    QNetworkAccessManager m_network;
    QHash<QString, QJsonObject> m_catalogue; // canonical id to catalogue row, read from the fixtures
};

void SampleSiteTest::initTestCase()
{
    QVERIFY(m_site.listen());
    QVERIFY(m_site.siteBase().startsWith("http://127.0.0.1:"_L1));
    // Pages and images must come from different bases; otherwise a test could not notice an
    // address built on the wrong one.
    QVERIFY(m_site.assetBase() != m_site.siteBase());

    QFile file(QString::fromUtf8(INKVALE_FIXTURES_DIR) + u"/chapters.json"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    for (const QJsonValue &row : QJsonDocument::fromJson(file.readAll()).array()) {
        // The fixtures write "104dot5" where links say "104.5". Keys are stored in the dotted
        // form, so lookups have to use that form too.
        m_catalogue.insert(row["id"_L1].toString().replace("dot"_L1, "."_L1), row.toObject());
    }
    // Catches a chapter that exists on one side only, and also a fixture that parsed to nothing,
    // which would leave the catalogue empty.
    QCOMPARE(SampleSite::chapterIds().size(), m_catalogue.size());
}

// Clears faults, request counts, published pages and the thumbnail switch, so a row that fails
// halfway leaves nothing behind for the next one.
void SampleSiteTest::init()
{
    m_site.reset();
}

// Sends one request and blocks until it has finished, successfully or not. An HTTP error is not a
// failure here: its status and body are returned like those of any other answer, and the caller
// decides what it expected.
Fetched SampleSiteTest::fetch(const QString &url, const QByteArray &verb)
{
    QNetworkRequest request{QUrl(url)};
    QElapsedTimer timer;
    timer.start();
    // The caller of sendCustomRequest() owns the reply, so the pointer frees it on both ways out.
    // The same call serves GET and POST; no request body is ever sent.
    std::unique_ptr<QNetworkReply> reply(m_network.sendCustomRequest(request, verb));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // wait() runs the event loop, without which the request would not make progress. The spy is
    // connected before that loop starts, so a quick answer cannot be missed.
    if (!finished.wait(30'000)) {
        qWarning("no answer from %s", qPrintable(url));
        // A timeout comes back as status 0 with an empty body, so the caller's comparison of the
        // status fails instead of the run hanging.
        return {QNetworkReply::TimeoutError, 0, {}, {}, timer.elapsed()};
    }
    return {reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll(),
            timer.elapsed()};
}

// Picks the pages where links change shape: the two ends of the comic, chapter boundaries and the
// chapter still being published. Inside a chapter a link is root-relative; across a boundary it
// carries the full site base, written "~".
void SampleSiteTest::pageMarkup_data()
{
    QTest::addColumn<QString>("chapter");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("prev"); // "" for none; "~" stands for the site base
    QTest::addColumn<QString>("next");
    QTest::addColumn<int>("toCome"); // -1 for none

    // The last page of the neighbouring chapter is asked from the site, so these two rows hold for
    // whatever page count the fixtures give.
    const int lastOf48_5 = SampleSite::availablePages(u"48.5"_s);
    const int lastOf104 = SampleSite::availablePages(u"104"_s);
    QTest::addRow("very first page") << u"1"_s << 1 << QString() << u"/c1/p2"_s << -1;
    QTest::addRow("last page of a chapter") << u"48"_s << 21 << u"/c48/p20"_s << u"~/c48.5/p1"_s << -1;
    QTest::addRow("first page after an intermission")
        << u"49"_s << 1 << u"~/c48.5/p%1"_s.arg(lastOf48_5) << u"/c49/p2"_s << -1;
    QTest::addRow("intermission stored as 104dot5")
        << u"104dot5"_s << 1 << u"~/c104/p%1"_s.arg(lastOf104) << u"/c104.5/p2"_s << -1;
    // The number still to come belongs to the chapter, not to the page: page 5 and page 22 both
    // say 14 while 22 pages are published.
    QTest::addRow("newest chapter") << u"120"_s << 5 << u"/c120/p4"_s << u"/c120/p6"_s << 14;
    QTest::addRow("newest page") << u"120"_s << 22 << u"/c120/p21"_s << QString() << 14;
}

// Fetches one page and compares each part the reader takes from it with the catalogue row and with
// the helpers of SampleSite.
void SampleSiteTest::pageMarkup()
{
    QFETCH(QString, chapter);
    QFETCH(int, page);
    QFETCH(QString, prev);
    QFETCH(QString, next);
    QFETCH(int, toCome);
    const QString id = chapter.replace("dot"_L1, "."_L1);
    const QJsonObject row = m_catalogue.value(id);
    const int pages = row["pages"_L1].toInt();
    // Only a chapter that is still running needs a "published" entry. Without one toInt() falls
    // back to its default, so the full page count is taken as available.
    const int available = row["published"_L1].toInt(pages);

    const Fetched fetched = fetch(u"%1/c%2/p%3"_s.arg(m_site.siteBase(), chapter).arg(page));
    QCOMPARE(fetched.status, 200);
    QVERIFY(fetched.contentType.startsWith("text/html"));
    const QString html = QString::fromUtf8(fetched.body);

    const QString heading = first(html, ChapterHeading);
    // The catalogue holds plain text and the page holds HTML, so characters such as & have to be
    // escaped before comparing.
    QCOMPARE(first(heading, Bold), row["title"_L1].toString().toHtmlEscaped());
    QVERIFY2(heading.contains("</strong>, "_L1), qPrintable(heading));

    const QString status = first(html, PageHeading);
    const auto bolds = allMatches(status, Bold);
    // The line must hold exactly two bold numbers, first the current page and then the chapter's
    // full length, including pages not yet published.
    QCOMPARE(bolds.size(), 2);
    QCOMPARE(bolds.at(0).captured(1), QString::number(page));
    QCOMPARE(bolds.at(1).captured(1), QString::number(pages));
    const QString upcoming = first(status, PagesToCome);
    // A missing sentence is mapped to -1, which keeps "no pages announced" apart from an announced
    // zero.
    QCOMPARE(upcoming.isEmpty() ? -1 : upcoming.toInt(), toCome);

    const QString image = firstMatch(html, PageImageTag).captured(0);
    const QSize size = SampleSite::pageImageSize(id, page);
    QCOMPARE(first(image, Source), m_site.assetBase() + SampleSite::pageImagePath(id, page));
    QCOMPARE(first(image, Width).toInt(), size.width());
    QCOMPARE(first(image, Height).toInt(), size.height());
    QVERIFY(!first(image, Alt).isEmpty());

    // replace() changes the string it is called on, so it works on a copy of the fetched column.
    // For an empty column the copy stays empty and matches a page without that link.
    QCOMPARE(first(html, PrevLink), QString(prev).replace(u'~', m_site.siteBase()));
    QCOMPARE(first(html, NextLink), QString(next).replace(u'~', m_site.siteBase()));

    const auto entries = allMatches(html, ScrubberEntry);
    // The scrubber lists the published pages only, while the heading above gives the full count.
    // On the newest chapter the two differ.
    QCOMPARE(entries.size(), available);
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries.at(i).captured(1).toInt(), i + 1);
        QVERIFY(firstMatch(entries.at(i).captured(2), BackgroundColour).hasMatch());
        const QString thumb = first(entries.at(i).captured(3), BackgroundImage);
        // Only the end of the address is compared, because the thumbnails of one page are written
        // in several forms: with or without quotes, root-relative or absolute.
        QVERIFY2(thumb.contains(u"/dynimg/lqthumb/%1-%2.jpg"_s.arg(id).arg(i + 1)), qPrintable(thumb));
    }

    const QString teaser = first(html, TeaserBlock);
    // The teaser belongs to a single page of the whole comic. Its picture carries the number of
    // the page to follow, so page 22 of chapter 120 shows 120-23.
    const bool newestPage = id == SampleSite::newestChapter() && page == SampleSite::newestPage();
    QCOMPARE(!teaser.isEmpty(), newestPage);
    if (newestPage) {
        QCOMPARE(first(teaser, TeaserImage),
                 u"%1/dynimg/teaser/%2-%3.jpg"_s.arg(m_site.assetBase(), id).arg(page + 1));
        QVERIFY(!first(first(teaser, TeaserComment), Bold).isEmpty());
    }

    QVERIFY(firstMatch(html, CommentsHeading).hasMatch());
    QVERIFY(firstMatch(html, CommentsBlock).hasMatch());
}

void SampleSiteTest::nextLinksReadTheWholeComicInOrder()
{
    // Offline: the reader turns pages by following next links, so the chain must pass every published
    // page of the catalogue once, in order, and stop at the newest page.
    const QString site = u"http://site.test"_s;
    // Both hosts only end up as text in the generated markup, and pageHtml() is called directly,
    // so neither is ever contacted.
    const QString assets = u"http://assets.test"_s;
    QStringList expected;
    for (const QString &id : SampleSite::chapterIds()) {
        for (int page = 1; page <= SampleSite::availablePages(id); ++page) {
            expected.append(u"%1-%2"_s.arg(id).arg(page));
        }
    }

    QSet<QString> seen; // features that must each turn up somewhere in the comic
    QStringList visited;
    QString previous;
    QString key = u"1-1"_s;
    // The limit on the size stops a chain of links that runs in a circle: after one page more than
    // expected the loop ends, and the comparison below reports the difference.
    while (!key.isEmpty() && visited.size() <= expected.size()) {
        visited.append(key);
        // Splits the key at its last dash, so "48.5-1" becomes chapter "48.5" and page 1.
        const qsizetype dash = key.lastIndexOf(u'-');
        const QByteArray bytes =
            SampleSite::pageHtml(key.left(dash), key.mid(dash + 1).toInt(), site, assets);
        QVERIFY2(!bytes.isEmpty(), qPrintable(key));
        const QString html = QString::fromUtf8(bytes);
        // Checks the chain backwards in the same pass: the prev link must name the page just left.
        // On the first page both sides are empty.
        QCOMPARE(pageKey(first(html, PrevLink)), previous);

        // Served as ISO-8859-1 the page must lose nothing and must not be valid UTF-8.
        QVERIFY2(std::all_of(html.cbegin(), html.cend(), [](QChar c) { return c.unicode() <= 0xff; }),
                 qPrintable(key));
        QVERIFY2(std::any_of(html.cbegin(), html.cend(), [](QChar c) { return c.unicode() > 0x7f; }),
                 qPrintable(key));

        const QString transcript = first(html, TranscriptBlock);
        // Presence and absence are recorded as separate features, so the list at the end demands
        // that both kinds of page exist.
        seen.insert(transcript.isEmpty() ? u"no transcript"_s : u"transcript"_s);
        for (const QString &kind : {u"action"_s, u"caption"_s}) {
            if (transcript.contains(u"<em class=\"%1\">"_s.arg(kind))) {
                seen.insert(kind);
            }
        }
        for (const auto &line : allMatches(transcript, Dialogue)) {
            // The class tells a named character from a passing one: "character extra" is recorded
            // as a stranger, another class as ordinary dialogue.
            seen.insert(line.captured(1) == "extra"_L1 ? u"stranger"_s : u"dialogue"_s);
        }
        if (transcript.contains("<br/>"_L1)) {
            seen.insert(u"br without space"_s);
        }
        const QString commentary = first(html, CommentaryBlock);
        seen.insert(commentary.isEmpty() ? u"no commentary"_s : u"commentary"_s);
        for (const QString &voice : {u"marisel"_s, u"teodric"_s}) {
            if (commentary.contains(u"class=\"%1\""_s.arg(voice))) {
                seen.insert(voice);
            }
        }
        // A speaker may also be marked only by a bold label at the start of a paragraph, without a
        // class to go by.
        if (commentary.contains("<p><strong>"_L1)) {
            seen.insert(u"voice by label only"_s);
        }
        for (const auto &comment : allMatches(first(html, CommentsBlock), Comment)) {
            // The captured suffix brings its own space, so the class "comment reply vok" is
            // recorded as exactly that and a plain one as "comment".
            seen.insert(u"comment" + comment.captured(1));
            // An author line without a bold name is taken to be a guest's.
            if (!comment.captured(4).contains("<strong>"_L1)) {
                seen.insert(u"guest comment"_s);
            }
        }
        for (const auto &entry : allMatches(html, ScrubberEntry)) {
            const QString thumb = first(entry.captured(3), BackgroundImage);
            // The address still has its quotes here, which is why two of the prefixes begin with
            // one: "'/dynimg" is root-relative and "'http" a quoted absolute address. Whatever
            // matches none of the prefixes counts as absolute without quotes.
            seen.insert(thumb.startsWith("//"_L1)      ? u"protocol-relative thumbnail"_s
                        : thumb.startsWith("'/"_L1)    ? u"root-relative thumbnail"_s
                        : thumb.startsWith("'http"_L1) ? u"quoted absolute thumbnail"_s
                                                       : u"absolute thumbnail"_s);
        }

        previous = key;
        key = pageKey(first(html, NextLink));
    }
    // Comparing the full lists catches a skipped page, a repeated one and a wrong order alike.
    QCOMPARE(visited, expected);
    // The expected list comes from the site's own helpers, so both lists could shrink together.
    // The fixed total catches that, and has to be changed when the fixtures gain or lose published
    // pages.
    QCOMPARE(visited.size(), 3892);

    const QStringList features = {u"transcript"_s,
                                  u"no transcript"_s,
                                  u"action"_s,
                                  u"caption"_s,
                                  u"dialogue"_s,
                                  u"stranger"_s,
                                  u"br without space"_s,
                                  u"commentary"_s,
                                  u"no commentary"_s,
                                  u"marisel"_s,
                                  u"teodric"_s,
                                  u"voice by label only"_s,
                                  u"comment"_s,
                                  u"comment reply"_s,
                                  u"comment vok"_s,
                                  u"comment reply vok"_s,
                                  u"guest comment"_s,
                                  u"root-relative thumbnail"_s,
                                  u"quoted absolute thumbnail"_s,
                                  u"absolute thumbnail"_s};
    for (const QString &feature : features) {
        QVERIFY2(seen.contains(feature), qPrintable(feature));
    }
    // A reader resolves those against https, where the sample site has nothing: only a fault writes them.
    QVERIFY(!seen.contains(u"protocol-relative thumbnail"_s));
}

// Asks for the same page and image twice, then from a second server, so that neither caching nor
// the ports can change the content.
void SampleSiteTest::answersAreDeterministic()
{
    const QString page = m_site.siteBase() + u"/c88/p31"_s;
    const QString image = m_site.assetBase() + u"/comics/88/31@2x.png"_s;
    const Fetched firstPage = fetch(page);
    QCOMPARE(firstPage.status, 200);
    QCOMPARE(fetch(page).body, firstPage.body);
    // Ties the server to the static function: given the same bases, the served bytes and the
    // directly built ones are equal. Other tests rely on this when they build the expected page
    // themselves.
    QCOMPARE(firstPage.body, SampleSite::pageHtml(u"88"_s, 31, m_site.siteBase(), m_site.assetBase()));
    const Fetched firstImage = fetch(image);
    QCOMPARE(firstImage.status, 200);
    QCOMPARE(fetch(image).body, firstImage.body);

    // Another instance on other ports, with nothing cached, gives the same content.
    SampleSite other;
    QVERIFY(other.listen());
    QByteArray otherPage = fetch(other.siteBase() + u"/c88/p31"_s).body;
    // Hosts turn up with and without the scheme; the longer port goes first so no port eats another.
    QList<std::pair<QByteArray, QByteArray>> hosts = {
        {QUrl(other.siteBase()).authority().toUtf8(), QUrl(m_site.siteBase()).authority().toUtf8()},
        {QUrl(other.assetBase()).authority().toUtf8(), QUrl(m_site.assetBase()).authority().toUtf8()}};
    // With ports 4321 and 43210, replacing the shorter address first would also hit the beginning
    // of the longer one and leave a stray 0 behind.
    std::sort(hosts.begin(), hosts.end(),
              [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
    for (const auto &[from, to] : hosts) {
        otherPage.replace(from, to);
    }
    QCOMPARE(otherPage, firstPage.body);
    QCOMPARE(fetch(other.assetBase() + u"/comics/88/31@2x.png"_s).body, firstImage.body);
}

// Each row is one address with the expected status, pixel size and type. For a 404 the last two
// stay empty and are not looked at.
void SampleSiteTest::images_data()
{
    QTest::addColumn<bool>("onSite"); // root-relative addresses resolve against the web site
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("type");

    // A retina picture has twice the width and height, here 1200 by 1732. A spread doubles only
    // the width.
    const QSize page(600, 866);
    QTest::addRow("page") << false << u"/comics/1/1.png"_s << 200 << page << QByteArray("image/png");
    QTest::addRow("page, retina") << false << u"/comics/1/1@2x.png"_s << 200 << page * 2
                                  << QByteArray("image/png");
    QTest::addRow("spread") << false << u"/comics/1/10.png"_s << 200 << QSize(1200, 866)
                            << QByteArray("image/png");
    // A page has one format only: where the JPEG exists, the PNG of the same page is a 404, in
    // both resolutions. The intermission rows show the same.
    QTest::addRow("JPEG-only page as PNG") << false << u"/comics/1/7.png"_s << 404 << QSize() << QByteArray();
    QTest::addRow("JPEG-only page") << false << u"/comics/1/7.jpg"_s << 200 << page
                                    << QByteArray("image/jpeg");
    QTest::addRow("JPEG-only page, retina PNG")
        << false << u"/comics/1/7@2x.png"_s << 404 << QSize() << QByteArray();
    QTest::addRow("JPEG-only page, retina")
        << false << u"/comics/1/7@2x.jpg"_s << 200 << page * 2 << QByteArray("image/jpeg");
    QTest::addRow("intermission as PNG")
        << false << u"/comics/12.5/3.png"_s << 404 << QSize() << QByteArray();
    QTest::addRow("intermission") << false << u"/comics/12.5/3.jpg"_s << 200 << page
                                  << QByteArray("image/jpeg");
    // Page 22 is the newest one published, so 23 is missing even though the chapter is planned to
    // be longer.
    QTest::addRow("unpublished page") << false << u"/comics/120/23.png"_s << 404 << QSize() << QByteArray();
    QTest::addRow("unknown chapter") << false << u"/comics/121/1.png"_s << 404 << QSize() << QByteArray();
    QTest::addRow("thumbnail") << false << u"/dynimg/lqthumb/48-2.jpg"_s << 200 << QSize(60, 84)
                               << QByteArray("image/jpeg");
    // The same thumbnail must load from the web site as well, because a root-relative address in a
    // page resolves against the page's own host.
    QTest::addRow("thumbnail on the site")
        << true << u"/dynimg/lqthumb/48-2.jpg"_s << 200 << QSize(60, 84) << QByteArray("image/jpeg");
    QTest::addRow("chapter icon") << false << u"/dynimg/chaptericons/104.5.png"_s << 200 << QSize(96, 96)
                                  << QByteArray("image/png");
    QTest::addRow("catalogue's own icon") << false << u"/dynimg/chaptericons/special/hundredth.png"_s << 200
                                          << QSize(96, 96) << QByteArray("image/png");
    QTest::addRow("teaser") << false << u"/dynimg/teaser/120-23.jpg"_s << 200 << QSize(300, 180)
                            << QByteArray("image/jpeg");
}

void SampleSiteTest::images()
{
    QFETCH(bool, onSite);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QSize, size);
    QFETCH(QByteArray, type);

    const Fetched fetched = fetch((onSite ? m_site.siteBase() : m_site.assetBase()) + path);
    QCOMPARE(fetched.status, status);
    if (status != 200) {
        // Even a missing picture is answered with the HTML error page, so a client cannot take a
        // non-empty body as a sign of success.
        QVERIFY(fetched.body.contains("<div id=\"errorpage\">"));
        return;
    }
    QCOMPARE(fetched.contentType, type);
    QCOMPARE(QImage::fromData(fetched.body).size(), size);

    // The helpers tests rely on tell the same story as the server.
    static const QRegularExpression pageImage(u"^/comics/([^/]+)/(\\d+)(@2x)?\\.(png|jpg)$"_s);
    // Only comic pages have these helpers; thumbnails, icons and teasers skip this part. The
    // optional third group is present only for "@2x" names, and that decides the retina argument.
    if (const auto match = pageImage.match(path); match.hasMatch()) {
        const int page = match.captured(2).toInt();
        const bool retina = match.hasCaptured(3);
        QCOMPARE(SampleSite::pageImageSize(match.captured(1), page, retina), size);
        QCOMPARE(SampleSite::pageImagePath(match.captured(1), page, retina), path);
    }
}

// Each row sets a fault on one path and requests a path that need not be the same, which is how
// the rows on precedence and on untouched paths work. A second fault may be set for every path.
void SampleSiteTest::faults_data()
{
    QTest::addColumn<QString>("faultPath");
    QTest::addColumn<SampleSite::Fault>("fault");
    QTest::addColumn<SampleSite::Fault>("everyPathFault");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("body");
    QTest::addColumn<qint64>("size");

    using F = SampleSite::Fault;
    const QString page = u"/c1/p2"_s;
    const auto ok = int(QNetworkReply::NoError);
    const auto closed = int(QNetworkReply::RemoteHostClosedError);
    // 5,242,881 bytes, one more than 5 MiB. The image size below is 42,991,616 bytes.
    const qint64 html = 5 * 1024 * 1024 + 1;
    const qint64 image = 41 * 1024 * 1024;
    QTest::addRow("status 404") << page << F{.status = 404} << F{} << page
                                << int(QNetworkReply::ContentNotFoundError) << 404 << int(Body::ErrorPage)
                                << 0LL;
    QTest::addRow("status 503") << page << F{.status = 503} << F{} << page
                                << int(QNetworkReply::ServiceUnavailableError) << 503 << int(Body::ErrorPage)
                                << 0LL;
    // The status is overridden but the page still does not exist, so the error page arrives
    // labelled as a success.
    QTest::addRow("status 200 on a missing page") << u"/c121/p1"_s << F{.status = 200} << F{} << u"/c121/p1"_s
                                                  << ok << 200 << int(Body::ErrorPage) << 0LL;
    QTest::addRow("delay") << page << F{.delayMs = 400} << F{} << page << ok << 200 << int(Body::Page) << 0LL;
    QTest::addRow("dropped connection")
        << page << F{.dropConnection = true} << F{} << page << closed << 0 << int(Body::Nothing) << 0LL;
    QTest::addRow("dropped after a delay") << page << F{.delayMs = 200, .dropConnection = true} << F{} << page
                                           << closed << 0 << int(Body::Nothing) << 0LL;
    QTest::addRow("Latin-1 body") << page << F{.latin1Body = true} << F{} << page << ok << 200
                                  << int(Body::Latin1Page) << 0LL;
    QTest::addRow("empty body") << page << F{.emptyBody = true} << F{} << page << ok << 200
                                << int(Body::Nothing) << 0LL;
    QTest::addRow("empty image") << u"/comics/1/1.png"_s << F{.emptyBody = true} << F{}
                                 << u"/comics/1/1.png"_s << ok << 200 << int(Body::Nothing) << 0LL;
    QTest::addRow("oversized page") << page << F{.oversizeBytes = html} << F{} << page << ok << 200
                                    << int(Body::Padded) << html;
    QTest::addRow("oversized image") << u"/comics/1/1.png"_s << F{.oversizeBytes = image} << F{}
                                     << u"/comics/1/1.png"_s << ok << 200 << int(Body::Padded) << image;
    QTest::addRow("every path") << SampleSite::anyPath() << F{.status = 500} << F{} << u"/c3/p3"_s
                                << int(QNetworkReply::InternalServerError) << 500 << int(Body::ErrorPage)
                                << 0LL;
    // Both faults apply to this request, and the one set on the path itself wins: the answer is an
    // empty 200, not a 500.
    QTest::addRow("own fault before every path")
        << page << F{.emptyBody = true} << F{.status = 500} << page << ok << 200 << int(Body::Nothing) << 0LL;
    QTest::addRow("other paths untouched")
        << page << F{.status = 404} << F{} << u"/c1/p3"_s << ok << 200 << int(Body::Page) << 0LL;
}

void SampleSiteTest::faults()
{
    QFETCH(QString, faultPath);
    QFETCH(SampleSite::Fault, fault);
    QFETCH(SampleSite::Fault, everyPathFault);
    QFETCH(QString, path);
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(int, body);
    QFETCH(qint64, size);

    m_site.setFault(faultPath, fault);
    // In the "every path" row the first fault is already stored under anyPath(); setting an empty
    // second one there would replace it.
    if (!everyPathFault.isNone()) {
        m_site.setFault(SampleSite::anyPath(), everyPathFault);
    }
    const Fetched fetched = fetch(m_site.siteBase() + path);
    QCOMPARE(int(fetched.error), error);
    QCOMPARE(fetched.status, status);
    // Only a lower bound is checked, since a busy machine may add any amount of time. Without a
    // delay the bound is 0.
    QVERIFY(fetched.elapsedMs >= m_site.faultFor(path).delayMs);

    const QRegularExpression key(u"^/c([^/]+)/p(\\d+)$"_s);
    const auto match = key.match(path);
    // Builds the undisturbed page to compare with. For a picture it stays empty.
    const QByteArray page = match.hasMatch()
                                ? SampleSite::pageHtml(match.captured(1), match.captured(2).toInt(),
                                                       m_site.siteBase(), m_site.assetBase())
                                : QByteArray();
    switch (Body(body)) {
    case Body::Page:
        QCOMPARE(fetched.body, page);
        break;
    case Body::ErrorPage:
        QVERIFY(fetched.body.contains("<div id=\"errorpage\">"));
        // The heading of the error page starts with the status code. The row that answers 200 for
        // a missing page is left out of this check.
        if (status >= 400) {
            QVERIFY(fetched.body.contains(QByteArray("<h1>" + QByteArray::number(status))));
        }
        break;
    case Body::Nothing:
        QVERIFY(fetched.body.isEmpty());
        break;
    case Body::Latin1Page: {
        auto utf8 = QStringDecoder(QStringDecoder::Utf8);
        // decode() does its work only when the result is converted to a QString, so the conversion
        // has to come before hasError() is asked.
        const QString decoded = utf8.decode(fetched.body);
        QVERIFY(utf8.hasError());
        // Read as Latin-1 the body must be the normal page again, apart from the charset it
        // declares about itself.
        QCOMPARE(QString::fromLatin1(fetched.body),
                 QString::fromUtf8(page).replace(u"charset=\"utf-8\""_s, u"charset=\"iso-8859-1\""_s));
        break;
    }
    case Body::Padded: {
        QCOMPARE(fetched.body.size(), size);
        const QByteArray content =
            page.isEmpty() ? fetch(m_site.assetBase() + u"/comics/1/1.png"_s).body : page;
        QVERIFY(fetched.body.startsWith(content));
        break;
    }
    }
}

// Starts a slow request, then completes a fast one while the first is still waiting. A server that
// slept during the delay would hold up both.
void SampleSiteTest::delayedAnswerDoesNotHoldUpOthers()
{
    m_site.setFault(u"/c1/p2"_s, {.delayMs = 1500});
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<QNetworkReply> slow(
        m_network.get(QNetworkRequest(QUrl(m_site.siteBase() + u"/c1/p2"_s))));
    // fetch() runs the event loop, and that carries the slow request along too, although nothing
    // waits for it yet.
    const Fetched quick = fetch(m_site.siteBase() + u"/c1/p3"_s);
    QCOMPARE(quick.status, 200);
    QVERIFY2(!slow->isFinished(), "the delayed answer came early");
    // No event loop runs between the check above and this spy, so the finished signal cannot slip
    // through before it is connected.
    QSignalSpy finished(slow.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(10'000));
    QCOMPARE(slow->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QVERIFY(timer.elapsed() >= 1500);
}

// The count is kept per path, regardless of host and query: the first three requests all land on
// "/c1/p1". With the image and the missing page that makes 5 in total.
void SampleSiteTest::countsRequestsPerPath()
{
    // Connected before the first request, so the signal can be compared with the total count: it
    // too is sent for unknown paths but not for control addresses.
    QSignalSpy received(&m_site, &SampleSite::requestReceived);
    fetch(m_site.siteBase() + u"/c1/p1"_s);
    fetch(m_site.siteBase() + u"/c1/p1?from=archive"_s);
    fetch(m_site.assetBase() + u"/c1/p1"_s);
    fetch(m_site.assetBase() + u"/comics/1/1.png"_s);
    fetch(m_site.siteBase() + u"/no/such/thing"_s);
    fetch(m_site.siteBase() + u"/__control/count"_s); // the switchboard is not part of the site

    QCOMPARE(m_site.requestCount(u"/c1/p1"_s), 3);
    QCOMPARE(m_site.requestCount(u"/comics/1/1.png"_s), 1);
    QCOMPARE(m_site.requestCount(u"/no/such/thing"_s), 1);
    QCOMPARE(m_site.requestCount(u"/c1/p2"_s), 0);
    QCOMPARE(m_site.totalRequestCount(), 5);
    QCOMPARE(received.size(), 5);
    QCOMPARE(received.first().first().toString(), u"/c1/p1"_s);

    m_site.resetCounts();
    QCOMPARE(m_site.requestCount(u"/c1/p1"_s), 0);
    QCOMPARE(m_site.totalRequestCount(), 0);
}

// Goes through the control addresses a separate process would use, and looks at the effect both
// from outside and through the C++ interface.
void SampleSiteTest::controlEndpoint()
{
    const QString control = m_site.siteBase() + u"/__control/"_s;
    const QString page = m_site.siteBase() + u"/c1/p2"_s;
    auto json = [](const Fetched &fetched) { return QJsonDocument::fromJson(fetched.body).object(); };

    // The path arrives percent-encoded here and plain further down; both must end up under the
    // same key, "/c1/p2".
    Fetched set = fetch(control + u"fault?path=%2Fc1%2Fp2&status=404&delay=100"_s, "POST");
    QCOMPARE(set.status, 200);
    QCOMPARE(json(set)["fault"_L1]["status"_L1].toInt(), 404);
    QCOMPARE(m_site.faultFor(u"/c1/p2"_s), (SampleSite::Fault{.status = 404, .delayMs = 100}));
    QCOMPARE(fetch(page).status, 404);
    // Asked twice on purpose: a fault stays until it is cleared and is not used up by the first
    // request.
    QCOMPARE(fetch(page).status, 404);

    const QJsonObject count = json(fetch(control + u"count?path=/c1/p2"_s));
    QCOMPARE(count["count"_L1].toInt(), 2);
    QCOMPARE(count["total"_L1].toInt(), 2);

    QCOMPARE(fetch(control + u"fault?path=/c1/p2"_s, "POST").status, 200); // no switches: cleared
    QCOMPARE(fetch(page).status, 200);

    // In this interface "*" stands for every path, so the fault reaches the image host as well.
    QCOMPARE(fetch(control + u"fault?path=*&empty=1"_s, "POST").status, 200);
    QVERIFY(fetch(m_site.assetBase() + u"/comics/1/1.png"_s).body.isEmpty());
    QCOMPARE(fetch(control + u"reset"_s, "POST").status, 200);
    QVERIFY(!fetch(m_site.assetBase() + u"/comics/1/1.png"_s).body.isEmpty());
    // The reset also cleared the counts, so only the image request after it is left.
    QCOMPARE(m_site.totalRequestCount(), 1);

    // Changing state needs POST, so a GET is answered with 405. A value that is no number, or a
    // missing path, gives 400.
    QCOMPARE(fetch(control + u"fault?path=/c1/p2&status=404"_s).status, 405);
    QCOMPARE(fetch(control + u"fault?path=/c1/p2&status=abc"_s, "POST").status, 400);
    QCOMPARE(fetch(control + u"fault?status=404"_s, "POST").status, 400);
    QCOMPARE(fetch(control + u"reset"_s).status, 405);
    QCOMPARE(fetch(control + u"nonsense"_s).status, 404);
    // The refused requests must not have stored anything, not even the part that was readable.
    QVERIFY(m_site.faultFor(u"/c1/p2"_s).isNone());
}

void SampleSiteTest::scrubberThumbnails_data()
{
    QTest::addColumn<bool>("protocolRelative");
    QTest::addColumn<bool>("throughControl"); // the switchboard instead of the C++ call

    QTest::addRow("default") << false << false;
    QTest::addRow("protocol-relative") << true << false;
    QTest::addRow("protocol-relative, switched from outside") << true << true;
}

// Compares one page before and after the switch, then follows the thumbnail addresses the way a
// browser would.
void SampleSiteTest::scrubberThumbnails()
{
    QFETCH(bool, protocolRelative);
    QFETCH(bool, throughControl);
    const QString page = m_site.siteBase() + u"/c120/p5"_s;
    // Cached first with the defaults, so a switch that left the cache alone would show the old page.
    const QByteArray before = fetch(page).body;
    QVERIFY(!before.isEmpty());

    if (throughControl) {
        const Fetched set = fetch(m_site.siteBase() + u"/__control/protocol-relative-thumbs"_s, "POST");
        QCOMPARE(set.status, 200);
        QCOMPARE(QJsonDocument::fromJson(set.body)["protocolRelativeThumbs"_L1].toBool(), true);
    } else {
        m_site.setProtocolRelativeThumbs(protocolRelative);
    }
    QCOMPARE(m_site.protocolRelativeThumbs(), protocolRelative);

    const Fetched fetched = fetch(page);
    QCOMPARE(fetched.status, 200);
    // servedPageHtml() belongs to the instance and takes its switch into account, so it matches
    // what the server sends in either setting.
    QCOMPARE(fetched.body, m_site.servedPageHtml(u"120"_s, 5));
    QCOMPARE(fetched.body == before, !protocolRelative);
    const QString html = QString::fromUtf8(fetched.body);
    const auto entries = allMatches(html, ScrubberEntry);
    QCOMPARE(entries.size(), 22);
    // Cuts the five characters "http:" off the base, which leaves the address starting with two
    // slashes.
    const QString schemeless = m_site.assetBase().mid(u"http:"_s.size());
    int withoutScheme = 0;
    for (const auto &entry : entries) {
        const int number = entry.captured(1).toInt();
        QString thumb = first(entry.captured(3), BackgroundImage);
        thumb.remove(u'\'');
        const QString path = u"/dynimg/lqthumb/120-%1.jpg"_s.arg(number);
        if (thumb.startsWith("//"_L1)) {
            ++withoutScheme;
            QCOMPARE(thumb, schemeless + path);
            continue;
        }
        // Root-relative or absolute http: either way the address a reader makes of it loads here.
        QVERIFY2(thumb.startsWith(u'/') || thumb.startsWith(m_site.assetBase() + u'/'), qPrintable(thumb));
        // resolved() puts a root-relative address onto the site's host and leaves an absolute one
        // as it is, so this loads thumbnails from both hosts.
        const Fetched image = fetch(QUrl(page).resolved(QUrl(thumb)).toString());
        QCOMPARE(image.status, 200);
        QCOMPARE(QImage::fromData(image.body).size(), SampleSite::thumbnailSize());
    }
    // Pages 1, 5, 9, 13, 17 and 21.
    QCOMPARE(withoutScheme, protocolRelative ? 6 : 0);

    // A reset returns to the default page, byte for byte.
    QCOMPARE(fetch(m_site.siteBase() + u"/__control/reset"_s, "POST").status, 200);
    QVERIFY(!m_site.protocolRelativeThumbs());
    QCOMPARE(fetch(page).body, before);
}

void SampleSiteTest::publishingAPageWhileRunning_data()
{
    QTest::addColumn<bool>("throughControl");

    QTest::addRow("from C++") << false;
    QTest::addRow("from outside") << true;
}

// Publishes page 23 of chapter 120, checks the new page and the one before it, then takes it back
// with a reset.
void SampleSiteTest::publishingAPageWhileRunning()
{
    QFETCH(bool, throughControl);
    const QString site = m_site.siteBase();
    const QString assets = m_site.assetBase();
    // Publishing has to open three addresses together: the page, its full picture and its
    // thumbnail. They are checked as 404 first, so the later 200 is known to come from publishing.
    const QStringList newPage = {site + u"/c120/p23"_s, assets + SampleSite::pageImagePath(u"120"_s, 23),
                                 assets + u"/dynimg/lqthumb/120-23.jpg"_s};
    const QString newest = site + u"/c120/p22"_s;
    for (const QString &url : newPage) {
        QCOMPARE(fetch(url).status, 404);
    }
    const QByteArray before = fetch(newest).body;
    QVERIFY(!first(QString::fromUtf8(before), TeaserBlock).isEmpty());

    if (throughControl) {
        const Fetched published = fetch(site + u"/__control/publish?chapter=120&pages=23"_s, "POST");
        QCOMPARE(published.status, 200);
        QCOMPARE(QJsonDocument::fromJson(published.body)["pages"_L1].toInt(), 23);
    } else {
        m_site.publishPages(u"120"_s, 23);
    }
    QCOMPARE(m_site.servedPages(u"120"_s), 23);
    QCOMPARE(SampleSite::availablePages(u"120"_s), 22); // the catalogue's truth stays as it was

    for (const QString &url : newPage) {
        QCOMPARE(fetch(url).status, 200);
    }
    // The page before it now leads on to it, lists it, counts one page less to come and hands the teaser on.
    const QString previous = QString::fromUtf8(fetch(newest).body);
    QCOMPARE(first(previous, NextLink), u"/c120/p23"_s);
    QCOMPARE(allMatches(previous, ScrubberEntry).size(), 23);
    // One page more is out, so the 14 still to come have become 13.
    QCOMPARE(first(previous, PagesToCome).toInt(), 13);
    QVERIFY(first(previous, TeaserBlock).isEmpty());
    const QString latest = QString::fromUtf8(fetch(site + u"/c120/p23"_s).body);
    QVERIFY(first(latest, NextLink).isEmpty());
    // The teaser has moved to page 23 and now announces page 24.
    QVERIFY(first(latest, TeaserBlock).contains(u"/dynimg/teaser/120-24.jpg"_s));

    // Never beyond the chapter's pages; a reset serves the catalogue's count again.
    m_site.publishPages(u"120"_s, 99);
    // A count of 99 is cut down to the chapter's full length rather than refused.
    QCOMPARE(m_site.servedPages(u"120"_s), SampleSite::totalPages(u"120"_s));
    m_site.reset();
    QCOMPARE(m_site.servedPages(u"120"_s), 22);
    for (const QString &url : newPage) {
        QCOMPARE(fetch(url).status, 404);
    }
    // The page must return to its earlier bytes, which would fail if a version built while 23
    // pages were out were still being served.
    QCOMPARE(fetch(newest).body, before);

    const QString control = site + u"/__control/publish"_s;
    // An unknown chapter, a count of zero and a missing count are refused with 400, and GET with
    // 405. None of them may change the number of served pages, as the last line checks.
    QCOMPARE(fetch(control + u"?chapter=121&pages=3"_s, "POST").status, 400);
    QCOMPARE(fetch(control + u"?chapter=120&pages=0"_s, "POST").status, 400);
    QCOMPARE(fetch(control + u"?chapter=120"_s, "POST").status, 400);
    QCOMPARE(fetch(control + u"?chapter=120&pages=23"_s).status, 405);
    QCOMPARE(m_site.servedPages(u"120"_s), 22);
}

// Runs the stand-alone program as another process would: read the two bases from its output, then
// talk to it by HTTP only.
void SampleSiteTest::programPrintsItsBases()
{
    QProcess program;
    program.start(QString::fromUtf8(INKVALE_SAMPLE_SITE_EXE), {});
    QVERIFY(program.waitForStarted());
    QString siteBase;
    QString assetBase;
    QElapsedTimer timer;
    timer.start();
    // The two lines may come in either order and between other output. The loop gives up after
    // about ten seconds, and the checks below then fail on the empty bases.
    while ((siteBase.isEmpty() || assetBase.isEmpty()) && timer.elapsed() < 10'000) {
        // Buffered lines are taken first. One read can bring both lines, and waiting for new
        // output would then stall although the second one is already there.
        if (!program.canReadLine() && !program.waitForReadyRead(1000)) {
            continue;
        }
        const QString line = QString::fromUtf8(program.readLine()).trimmed();
        if (line.startsWith("INKVALE_SITE_BASE="_L1)) {
            // Takes everything after the first equals sign, so a further one in the address would
            // not cut it short.
            siteBase = line.section(u'=', 1);
        } else if (line.startsWith("INKVALE_ASSET_BASE="_L1)) {
            assetBase = line.section(u'=', 1);
        }
    }
    QVERIFY(siteBase.startsWith("http://127.0.0.1:"_L1));
    QVERIFY(assetBase.startsWith("http://127.0.0.1:"_L1));

    QCOMPARE(fetch(siteBase + u"/c1/p1"_s).body, SampleSite::pageHtml(u"1"_s, 1, siteBase, assetBase));
    // Set through the site's address but tested on the image host: both hosts share one set of
    // faults.
    QCOMPARE(fetch(siteBase + u"/__control/fault?path=/comics/1/1.png&status=404"_s, "POST").status, 200);
    QCOMPARE(fetch(assetBase + u"/comics/1/1.png"_s).status, 404);
    // The page and the image make 2; the two control requests are not counted. The count can be
    // asked on the image host too.
    QCOMPARE(QJsonDocument::fromJson(fetch(assetBase + u"/__control/count"_s).body)["total"_L1].toInt(), 2);

    // The server is stopped from here instead of ending by itself. If a check above fails first,
    // the QProcess destructor kills it.
    program.kill();
    QVERIFY(program.waitForFinished());
}

// Without a GUI application: the network classes and QImage, which is all the tests need, work
// with a plain core application, so no display is required.
QTEST_GUILESS_MAIN(SampleSiteTest)
#include "SampleSiteTest.moc"
