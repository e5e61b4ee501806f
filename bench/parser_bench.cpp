// Parser throughput on real-shaped pages and worst-case time on crafted ones.
//
//   parser_bench                         fixture page, generated 400 KB page, crafted 4 MB pages
//   parser_bench --chapter C --page P FILE...   the same figure for any HTML file
//   parser_bench --size BYTES            size of the crafted pages (default 4 MB)
//   parser_bench --write-generated FILE  writes the generated page, to measure it elsewhere

#include "site/VOSClient.h"
#include "site/VOSHTMLParser.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Times VOSHTMLParser::parseComicPage in three ways, all on text held in memory so that no disk or
// network time counts. measure() repeats a parse and report() prints the throughput;
// reportAgainstFloor() sets the parse beside a plain UTF-8 decode of the same bytes;
// reportLoaded() runs pairs of parses on two threads and compares their records. The pages come
// from fixtures, from generatedPage() or from crafted(), and main picks the part to run from the
// arguments. All results go through this one stream, which is written from the main thread only.
QTextStream out(stdout);

struct Figure
{
    double medianMicros;
    double mbPerSecond;
};

// Parses until both minRuns and minSeconds are reached, and returns the median, which a few slow
// runs hardly move. With 200 runs and 1 second, a 10 ms parse stops after 200 runs, about 2
// seconds.
Figure measure(const PageKey &key, const QString &html, int minRuns, double minSeconds)
{
    std::vector<double> micros;
    QElapsedTimer total;
    total.start();
    // Volatile, so the compiler has to keep the writes and cannot drop the parse as unused work.
    volatile qsizetype sink = 0;
    while (static_cast<int>(micros.size()) < minRuns || total.elapsed() < minSeconds * 1000) {
        QElapsedTimer t;
        t.start();
        const PageMetadata m = VOSHTMLParser().parseComicPage(key, html);
        sink = sink + m.comments.size();
        micros.push_back(static_cast<double>(t.nsecsElapsed()) / 1000.0);
        // Caps quick pages: at 100 us a parse, 2000 runs end the loop after about 0.2 seconds,
        // well before minSeconds.
        if (micros.size() >= 2000)
            break;
    }
    std::sort(micros.begin(), micros.end());
    const double median = micros[micros.size() / 2];
    // The rate is based on the UTF-8 size, the size of the page as sent, and not on the UTF-16
    // text in memory. 23,000 bytes in 100 us come out as 230 MB/s.
    const double bytes = static_cast<double>(html.toUtf8().size());
    return {median, bytes / median}; // bytes per microsecond is MB/s
}

void report(const QString &name, const QString &html, const Figure &f)
{
    out << name.leftJustified(44) << QString::number(html.toUtf8().size() / 1000.0, 'f', 1).rightJustified(9)
        << " KB " << QString::number(f.medianMicros, 'f', 1).rightJustified(10) << " us/parse "
        << QString::number(f.mbPerSecond, 'f', 1).rightJustified(8) << " MB/s\n";
    out.flush();
}

// Builds a complete comic page whose text depends on the arguments alone, so figures from
// different runs or machines concern the same input. shortComments leaves the three extra
// paragraphs out of each comment, which allows many more comments at a similar page size.
QString generatedPage(int comments, int scrubberEntries, bool shortComments = false)
{
    QString html;
    html += uR"(<!DOCTYPE html><html><head><title>Generated</title></head><body><div id="comicwrap">
<div class="progbar"><div class="progbar_chapter"><h2><strong>The Long Table</strong>, July 29, 2025</h2>
<h3>Page <strong>22</strong> of <strong>60</strong> &bull; 38 pages still to come</h3></div></div>
<div class="pagenav"><p class="pagenavlink prev"><a href="/c120/p21" rel="prev">&#9668; Previous</a></p>
<p class="pagenavlink next"><a href="/c120/p23" rel="next">Next &#9658;</a></p></div>
<div id="comicpage"><img id="page_img" src="https://assets.velvetorchid.example/comics/120/22.png" width="900" height="1300" alt="A long table &amp; a crow" /></div>
<div id="scrubber"><ul class="scrubber_list">
)"_s;
    for (int i = 1; i <= scrubberEntries; ++i) {
        html +=
            uR"(<li id="scrubber_%1" class="scrubber_item" style="background-color: #92CDA9;"><a href="/c120/p%1" title="Page %1"><span class="scrubber_thumb" style="background-image: url('/dynimg/lqthumb/120-%1.jpg');"></span></a></li>
)"_s.arg(i);
    }
    html += uR"(</ul></div><div id="transcript"><div id="transcripttext">
<p><em class="caption">The Velvet Orchid.</em></p>
<p><strong class="character wren">Wren:</strong> Cups up!<br />
<strong class="character pip">Pip:</strong> The teapot counts.</p></div></div>
<div id="authorcommentary" class="sidebox"><p><strong class="marisel">Marisel:</strong> Forty-one characters.</p>
<p><strong class="teodric">Teodric:</strong> Forty-two with the crow.</p></div>
<div id="patreonpreview"><img src="/dynimg/teaser/120-23.jpg" alt="Preview" /><p id="teasercomment"><strong>Ilsabet</strong>: &ldquo;Cups up.&rdquo;</p></div>
<div id="comments"><h3>Reader comments</h3>
)"_s;
    static const QString longTail =
        uR"(<p>Sixth and last: whoever letters this comic deserves a raise, a medal and a very large pot of tea, with biscuits.</p><p>Fifth, for the record: the tea in Ilsabet&rsquo;s cup has gone cold in every panel since page nine, and I respect the commitment to continuity.</p><p>Fourth: I have reread the whole chapter twice and the kettle in the background of page three is still steaming, which means somebody left it on the stove for a week.</p>)"_s;
    for (int i = 0; i < comments; ++i) {
        // The test for 7 comes first, so comment 21, a multiple of both 3 and 7, gets " reply
        // vok"; 3 gets " reply" and 1 gets no extra class. The leading space separates it from
        // "comment" in the template.
        const QString cls = i % 7 == 0 ? u" reply vok"_s : (i % 3 == 0 ? u" reply"_s : QString());
        // Each arg() fills the lowest-numbered marker left, everywhere it occurs, so the calls
        // must stay in this order: class, id, minute, long tail. The minute is padded to two
        // digits: comment 65 gets 6:05 pm.
        html += uR"(<div class="comment%1" id="comment_%2">
<div class="avatar"><img src="https://assets.velvetorchid.example/avatars/%2.png" alt="" width="40" height="40" /></div>
<div class="text"><p>Comment number %2 says the crow on the cake is the best thing &mdash; truly &hellip; the best. The teapot, however, remains the real star of the chapter and I will hear no argument about it.</p><p>Second thoughts &amp; more: the gold leaf door is still a crime against good taste, and Isolde knows it.</p><p>Third paragraph, because some readers have a lot to say about cake, and about the crow, and about whether a crow standing on a cake is a crime or a celebration.</p>%4</div>
<div class="authorline"><strong>reader_%2</strong> <small>July 29, 2025 at 6:%3 pm</small> <a class="permalink" href="#comment_%2">#</a></div>
</div>
)"_s.arg(cls)
                    .arg(90000 + i)
                    .arg(i % 60, 2, 10, QChar(u'0'))
                    .arg(shortComments ? QString() : longTail);
    }
    html += u"</div>\n<div id=\"thumbstrip\"></div>\n<div id=\"footer\">&copy; 2025</div></body></html>\n"_s;
    return html;
}

// Repeats a fragment that opens a lazy pattern without ever closing it, up to the given size.
QString crafted(const QString &prefix, const QString &fragment, const QString &suffix, qsizetype size)
{
    // The size is an upper bound that the page approaches in whole fragments. With no prefix,
    // "<p>" as fragment, "</div>" as suffix and a size of 20, four fragments fit and the page has
    // 18 characters. The fragment must not be empty, or the loop below would never end.
    QString html = prefix;
    html.reserve(size + suffix.size());
    while (html.size() + fragment.size() + suffix.size() <= size)
        html += fragment;
    html += suffix;
    return html;
}

// One crafted page with the label printed beside its result.
struct Hostile
{
    QString name;
    QString html;
};

// Each page repeats one construct that starts something the rest of the page does not finish, or
// packs very many small pieces into one section. At 4 MB, "<p>" alone occurs over 1.3 million
// times, so a parser that searched to the end of the page from each opening would need quadratic
// time. All 16 pages are held at once, about 128 MB of UTF-16 text at the default size.
std::vector<Hostile> hostilePages(qsizetype size)
{
    const QString heading = uR"(<div class="progbar_chapter"><h2>)"_s;
    return {
        {u"unclosed <strong> in the chapter heading"_s,
         crafted(heading, u"<strong>x "_s, u"</h2></div>"_s, size)},
        {u"unclosed <strong> across the page"_s, crafted({}, u"<strong>x "_s, {}, size)},
        {u"chapter headings never closed"_s,
         crafted({}, uR"(<div class="progbar_chapter"><h2>x)"_s, {}, size)},
        {u"chapter headings without <h2>"_s, crafted({}, uR"(<div class="progbar_chapter">)"_s, {}, size)},
        {u"scrubber items without <span>"_s,
         crafted({}, uR"(<li id="scrubber_1" style="background-color: #fff;">)"_s, {}, size)},
        {u"image tags never closed"_s, crafted({}, u"<img a "_s, {}, size)},
        {u"comment blocks without text"_s,
         crafted(uR"(<div id="comments">)"_s, uR"(<div class="comment" id="comment_1">)"_s,
                 u"</div><div id=\"thumbstrip\">"_s, size)},
        {u"comments without an author line"_s,
         crafted(uR"(<div id="comments">)"_s,
                 uR"(<div class="comment" id="comment_1"><div class="text"><p>x</p></div>)"_s,
                 u"</div><div id=\"thumbstrip\">"_s, size)},
        {u"scrubber items with unterminated styles"_s,
         crafted({}, uR"(<li id="scrubber_1" style="a)"_s, {}, size)},
        {u"dialogue lines of bold speakers"_s,
         crafted(uR"(<div id="transcripttext"><p>)"_s, uR"(<strong class="character x">A</strong> )"_s,
                 u"</p></div>"_s, size)},
        {u"transcript paragraphs never closed"_s,
         crafted(uR"(<div id="transcripttext">)"_s, u"<p>"_s, u"</div>"_s, size)},
        {u"comments sections never closed"_s, crafted({}, uR"(<div id="comments">)"_s, {}, size)},
        {u"line breaks inside a transcript"_s,
         crafted(uR"(<div id="transcripttext"><p>)"_s, u"<br>"_s, u"</p></div>"_s, size)},
        {u"bold speakers, no line end or paragraph end"_s,
         crafted(uR"(<div id="transcripttext"><p>)"_s, uR"(<strong class="character x">A</strong> )"_s, {},
                 size)},
        {u"scrubber items, spans without style"_s,
         crafted({}, uR"(<li id="scrubber_1" style="a"><span>)"_s, {}, size)},
        {u"comments with text, no author line, no end"_s,
         crafted(uR"(<div id="comments">)"_s, uR"(<div class="comment" id="comment_1"><div class="text">)"_s,
                 {}, size)},
    };
}

// Works on a copy, so the caller keeps its order. The vector must not be empty; 15 values give the
// one at index 7.
double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The factor, the number of rounds and both time budgets are also spelled out in floorHeading, and
// the budgets are passed in by main. A change to one has to be made in all those places.
constexpr double floorTarget = 15.0;
constexpr int floorRounds = 15;
const char *const floorHeading =
    "Against the floor: parse vs QString::fromUtf8 of the same bytes, interleaved, median of 15 rounds\n"
    "(targets: 23 KB under 200 us, 400 KB under 2000 us, each under 15x its decode)\n";

// The parse set beside the cheapest thing any parse must do first: turning the bytes into text.
void reportAgainstFloor(const QString &name, const PageKey &key, const QString &html, double budgetMicros)
{
    const QByteArray bytes = html.toUtf8();
    std::vector<double> decode;
    std::vector<double> parse;
    volatile qsizetype sink = 0;
    // Decode and parse take turns in every round, so a change in the load of the machine touches
    // both medians alike. The repetitions aim at about 2 MB of input per measurement: 86 for a
    // 23,000-byte page, 5 for 400,000 bytes, and 1 for anything above 2 MB.
    for (int round = 0; round < floorRounds; ++round) {
        // Many repetitions per round so small pages are timed well above the clock's resolution.
        const int repeat =
            std::max<int>(1, static_cast<int>(2'000'000 / std::max<qsizetype>(bytes.size(), 1)));
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < repeat; ++i)
            sink = sink + QString::fromUtf8(bytes).size();
        decode.push_back(static_cast<double>(t.nsecsElapsed()) / 1000.0 / repeat);
        t.restart();
        // html is already decoded, so the parse time does not include the decode it is compared
        // with.
        for (int i = 0; i < repeat; ++i)
            sink = sink + VOSHTMLParser().parseComicPage(key, html).comments.size();
        parse.push_back(static_cast<double>(t.nsecsElapsed()) / 1000.0 / repeat);
    }
    // The ratio and the time budget are judged separately. A parse of 150 us against a decode of
    // 20 us prints 7.5x and 0.50 of the target, and a budget of 200 us is met as well.
    const double d = medianOf(decode);
    const double p = medianOf(parse);
    out << name.leftJustified(30) << QString::number(bytes.size() / 1000.0, 'f', 1).rightJustified(9) << " KB"
        << "  decode " << QString::number(d, 'f', 1).rightJustified(8) << " us"
        << "  parse " << QString::number(p, 'f', 1).rightJustified(8) << " us"
        << "  parse/decode " << QString::number(p / d, 'f', 1).rightJustified(6) << "x"
        << "  = " << QString::number(p / d / floorTarget, 'f', 2) << " of the " << floorTarget << "x target ("
        << (p / d <= floorTarget ? "met" : "missed") << "), time " << (p <= budgetMicros ? "met" : "missed")
        << "\n";
    out.flush();
}

// Ten rounds, each two parses on two threads at once so the machine is busy; reports the slowest
// parse against the decode floor and whether every parse gave the first round's record.
void reportLoaded(const QString &name, const PageKey &key, const QString &html, int expectComments = -1)
{
    const QByteArray bytes = html.toUtf8();
    QElapsedTimer floorTimer;
    floorTimer.start();
    // A single decode, timed before any second thread is started, so the floor is that of the
    // machine without the extra load.
    volatile qsizetype sink = QString::fromUtf8(bytes).size();
    (void)sink;
    const double floorMs = static_cast<double>(floorTimer.nsecsElapsed()) / 1e6;

    std::optional<PageMetadata> first;
    int same = 0;
    int rightCount = 0;
    double slowest = 0;
    for (int round = 0; round < 10; ++round) {
        // Each thread writes only its own slot, index 1 for the side thread and 0 for this one, so
        // no lock is needed. The arrays belong to the round and must outlive the thread that
        // refers to them.
        PageMetadata records[2];
        double ms[2] = {0, 0};
        std::thread side([&] {
            QElapsedTimer t;
            t.start();
            records[1] = VOSHTMLParser().parseComicPage(key, html);
            ms[1] = static_cast<double>(t.nsecsElapsed()) / 1e6;
        });
        QElapsedTimer t;
        t.start();
        records[0] = VOSHTMLParser().parseComicPage(key, html);
        ms[0] = static_cast<double>(t.nsecsElapsed()) / 1e6;
        // Must come before records and ms are read: the join makes the side thread's writes
        // visible here, and destroying a thread that is still joinable would end the program.
        side.join();
        // The first round's record from this thread is the reference for all later ones, and it is
        // compared with itself too. Ten rounds of two records make the 20 in the printed totals,
        // so those texts depend on the loop count.
        if (!first)
            first = records[0];
        for (int i = 0; i < 2; ++i) {
            slowest = std::max(slowest, ms[i]);
            same += records[i] == *first ? 1 : 0;
            // With the default of -1 this matches no record, since a size is not negative, and the
            // count is not printed either.
            rightCount += records[i].comments.size() == expectComments ? 1 : 0;
        }
    }
    out << name.leftJustified(46) << QString::number(bytes.size() / 1e6, 'f', 1).rightJustified(4) << " MB"
        << "  slowest " << QString::number(slowest, 'f', 1).rightJustified(6) << " ms"
        << "  (" << QString::number(slowest / floorMs, 'f', 1).rightJustified(5) << "x decode)"
        << "  same record " << same << "/20";
    if (expectComments >= 0)
        out << "  " << expectComments << " comments " << rightCount << "/20";
    // first is set after the loop, because the first round fills it. The section names come from
    // that reference record alone.
    if (!first->cutSections.isEmpty())
        out << "  cut: " << first->cutSections.join(u", "_s);
    out << "\n";
    out.flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);

    QString chapter = u"120"_s;
    qint64 page = 22;
    qsizetype craftedSize = 4 * 1000 * 1000;
    QStringList files;
    bool floorOnly = false;
    // An option takes its value by moving i on. Whatever is not recognised counts as a file name,
    // including an option in last place with its value left out.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--chapter"_s && i + 1 < args.size())
            chapter = args[++i];
        else if (args[i] == u"--page"_s && i + 1 < args.size())
            page = args[++i].toLongLong();
        else if (args[i] == u"--write-generated"_s && i + 1 < args.size()) {
            // Writes the page and leaves at once, so arguments after this one have no effect. It
            // is the same 300-comment page that is measured below, which makes outside
            // measurements comparable.
            QFile generatedFile(args[++i]);
            if (!generatedFile.open(QIODevice::WriteOnly))
                return 1;
            generatedFile.write(generatedPage(300, 60).toUtf8());
            return 0;
        } else if (args[i] == u"--floor-only"_s)
            floorOnly = true;
        else if (args[i] == u"--size"_s && i + 1 < args.size())
            craftedSize = args[++i].toLongLong();
        else
            files.append(args[i]);
    }

    // Given files replace the whole standard program. Only this branch uses --chapter and --page;
    // the pages below have fixed keys.
    if (!files.isEmpty()) {
        for (const QString &path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
                return 1;
            }
            const QString html = VOSClient::decodePageBody(file.readAll()).value_or(QString());
            report(QFileInfo(path).fileName(), html, measure(PageKey(chapter, page), html, 20, 1.0));
        }
        return 0;
    }

    const QString fixtures = QStringLiteral(INKVALE_FIXTURES_DIR) + u"/pages"_s;
    QString largest;
    // Starting at -1 lets even an empty file win over none, and of equally large files the first
    // listed is kept. If the directory has no match, largest stays empty and the open below fails,
    // which leads to the message about missing fixtures.
    qint64 largestSize = -1;
    for (const QFileInfo &info : QDir(fixtures).entryInfoList({u"*.html"_s}, QDir::Files)) {
        if (info.size() > largestSize) {
            largestSize = info.size();
            largest = info.absoluteFilePath();
        }
    }
    QFile file(largest);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no fixture pages in %s\n", qPrintable(fixtures));
        return 1;
    }
    const QString fixture = QString::fromUtf8(file.readAll());
    const QString page400 = generatedPage(300, 60);
    // Leaves before the throughput part and the crafted pages, so a check against the floor alone
    // is quick.
    if (floorOnly) {
        out << floorHeading;
        reportAgainstFloor(u"largest fixture page"_s, PageKey(u"88"_s, 31), fixture, 200);
        reportAgainstFloor(u"generated page"_s, PageKey(u"120"_s, 22), page400, 2000);
        return 0;
    }
    out << "Parser throughput (median of repeated parses)\n";
    report(u"largest fixture page "_s + QFileInfo(largest).fileName(), fixture,
           measure(PageKey(u"88"_s, 31), fixture, 200, 1.0));
    const QString typical = generatedPage(40, 36);
    report(u"generated page (40 comments, 36 scrubber)"_s, typical,
           measure(PageKey(u"120"_s, 22), typical, 200, 1.0));
    // Asks for 50 runs where the smaller pages ask for 200, because each parse of this page takes
    // longer; the minimum of one second still applies.
    const QString generated = generatedPage(300, 60);
    report(u"generated page (300 comments, 60 scrubber)"_s, generated,
           measure(PageKey(u"120"_s, 22), generated, 50, 1.0));

    out << "\n" << floorHeading;
    reportAgainstFloor(u"largest fixture page"_s, PageKey(u"88"_s, 31), fixture, 200);
    reportAgainstFloor(u"generated page"_s, PageKey(u"120"_s, 22), page400, 2000);

    out << "\nCrafted pages, 10 rounds of two parses side by side (target: each under 100 ms, one record)\n";
    std::vector<Hostile> pages = hostilePages(craftedSize);
    // Well-formed input of a large size, to set beside the crafted pages: it shows whether all
    // comments are still found under load. It is the only page with an expected count, so its line
    // alone ends with the number of records that had 5000 comments.
    const QString comments5000 = generatedPage(5000, 60, true);
    for (Hostile &h : pages)
        reportLoaded(h.name, PageKey(u"1"_s, 1), h.html);
    reportLoaded(u"5000 well-formed comments"_s, PageKey(u"120"_s, 22), comments5000, 5000);
    return 0;
}
