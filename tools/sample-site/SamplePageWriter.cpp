/*
 * Builds a whole comic page as one HTML string from the shared SampleCatalogue and the fixed text
 * banks below. comicPage checks the chapter and page, then passes the growing string through a
 * chain of write methods that append their sections in document order. That order matters:
 * writeHead opens a wrapper that comicPage closes after the thumbnail strip, and writeNavigation
 * finds the next address that writeComic puts round the picture. Sections with invented content
 * each seed their own SampleRandom from chapter id, page and salt, so no generator state passes
 * between them. Dates are calculated from the catalogue's posting dates, not from the clock.
 */
#include "SamplePageWriter.h"

#include "SampleImageMaker.h"
#include "SampleRandom.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// Salts keep the sections of one page independent: changing the comments never reshuffles the transcript.
enum Salt : quint64
{
    // The values feed the seed, so append new salts at the end: inserting one in the middle
    // renumbers those after it and changes the text of their sections on every page. Counting
    // starts at 1 because 0 is SampleRandom's default and adds nothing to the seed.
    TranscriptSalt = 1,
    CommentarySalt,
    CommentsSalt,
    AltSalt,
    TeaserSalt
};

// Text banks. Entities as the site writes them; the only literal non-ASCII letters are Latin-1 ones, so a
// page survives being served as ISO-8859-1.
const QList<QString> &captions()
{
    // Built once on first use and then shared. SampleRandom::pick takes a draw modulo the list
    // size, so adding, removing or reordering entries changes what existing pages say; the same
    // goes for the other banks.
    static const QList<QString> bank = {
        u"The common room, just after opening."_s,
        u"Later that evening."_s,
        u"Meanwhile, in the kitchen&hellip;"_s,
        u"The harbour road, in the rain."_s,
        u"Lanterncross market, the morning after."_s,
        u"The attic landing. Late."_s,
        u"Somewhere above the stables."_s,
        u"The Velvet Orchid&rsquo;s back garden."_s,
        u"Three days until the lantern festival."_s,
        u"The lighthouse, seen from the end of the pier."_s,
    };
    return bank;
}

const QList<QString> &actions()
{
    static const QList<QString> bank = {
        u"The kettle begins to whistle."_s,
        u"Pip peeks out of the kitchen hatch."_s,
        u"Lune knocks a teacup off the counter, very slowly."_s,
        u"The door bangs open; rain sweeps across the floorboards."_s,
        u"A crow lands on the windowsill and stares."_s,
        u"Everyone turns to look at the stairs."_s,
        u"A stack of letters slides off the table."_s,
        u"The lanterns flicker, then steady."_s,
        u"Somebody drops a tray. Nobody admits to it."_s,
        u"The clock strikes eleven &mdash; then twelve, by mistake."_s,
    };
    return bank;
}

// Spoken lines for dialogueLine. They go into the page unescaped, so an entry may carry markup
// such as the em element below, and a bare ampersand has to be written as an entity.
const QList<QString> &lines()
{
    static const QList<QString> bank = {
        u"Has anyone seen my good teapot?"_s,
        u"I&rsquo;m not saying it was the cat. I&rsquo;m saying the cat was there."_s,
        u"Two sugars. No, three. It&rsquo;s been a day."_s,
        u"That is absolutely not how you fold a map."_s,
        u"We open in ten minutes &amp; the floor is covered in flour!"_s,
        u"If the captain asks, I was never here."_s,
        u"Is it raining again, or is the roof leaking again?"_s,
        u"&ldquo;Fine teas,&rdquo; she says. Fine teas!"_s,
        u"Don&rsquo;t touch that. Or that. <em>Especially</em> not that."_s,
        u"I brought biscuits. Well. I brought most of the biscuits."_s,
        u"Say that again, slowly."_s,
        u"Whose boots are these?"_s,
        u"The letter came back. It has never come back before."_s,
        u"&hellip;Right. Well. Goodnight to you too."_s,
        u"You paid your rent, dear. Mostly."_s,
        u"Nobody sits in that chair."_s,
        u"&hellip;Who invited the crow?"_s,
        u"Left! Your left!"_s,
        u"I have questions. Many questions."_s,
        u"Tea first. Then the mystery."_s,
    };
    return bank;
}

const QList<QString> &signs()
{
    static const QList<QString> bank = {
        u"ON THE SIGN: THE VELVET ORCHID &bull; TEAS &amp; ROOMS"_s,
        u"Postcard, back: the hills are all sheep. The sheep all have opinions. &mdash; T."_s,
        u"NOTICE: NO CROWS IN THE COMMON ROOM (THIS MEANS YOU, SABLE)"_s,
        u"Menu, chalked: seed cake &bull; harbour broth &bull; the usual"_s,
    };
    return bank;
}

// Speakers the cast list does not know, as the site has them: the reader shows them in the default colour.
const QList<std::pair<QString, QString>> &strangers()
{
    // Each pair is the CSS class, then the label shown before the line; dialogueLine unpacks them
    // in that order. Several strangers may share a class.
    static const QList<std::pair<QString, QString>> bank = {
        {u"extra"_s, u"Traveller"_s},
        {u"extra"_s, u"Harbourmaster"_s},
        {u"guest"_s, u"Coach Driver"_s},
    };
    return bank;
}

// Middle part of the alternative text: writeComic puts a cast name before it and a place after it,
// then adds the full stop. Entries therefore start with a lower-case verb and have no closing
// punctuation. They end up inside a double-quoted attribute, so a plain double quote would cut the
// text short.
const QList<QString> &sceneDoings()
{
    static const QList<QString> bank = {
        u"pours tea for a table of soaked travellers"_s, u"argues with Pip over the last biscuit"_s,
        u"reads a sealed letter by lantern light"_s,     u"waves from the doorway of the Velvet Orchid"_s,
        u"counts the cups twice &amp; frowns"_s,         u"hides a map behind the counter"_s,
        u"carries a tray up the crooked stairs"_s,
    };
    return bank;
}

// Every page's alternative text ends in one of these, so every page carries a Latin-1 letter.
const QList<QString> &scenePlaces()
{
    static const QList<QString> bank = {
        u"in the café at the end of the pier"_s,
        u"beside the inn&rsquo;s crooked façade"_s,
        u"over a plate of crème brûlée"_s,
        u"next to a collapsed soufflé"_s,
        u"at the harbour fête"_s,
        u"in front of the naïve mural by the stairs"_s,
        u"behind a tower of éclairs"_s,
    };
    return bank;
}

const QList<QString> &commentaryLines()
{
    static const QList<QString> bank = {
        u"This page took three tries. The first two had the wrong number of cups."_s,
        u"We finally drew the back stairs! They have been in our notes since the first chapter."_s,
        u"Yes, the crow is the same crow. No, we will not explain the crow."_s,
        u"Every lantern on this page was painted by hand &mdash; and then again, because the scanner ate the first lot."_s,
        u"Thank you for all the comments on the last page; we read every one of them."_s,
        u"The rain effect is new. Tell us if it looks like rain or like static."_s,
        u"Pip&rsquo;s apron has a new stain on every page. Keep count, it matters later."_s,
        u"Short update this week: the next two pages are one big spread."_s,
        u"We visited a real lighthouse for reference. It was closed. We drew it anyway."_s,
        u"If you spotted the map in the background, you are ahead of the story&hellip;"_s,
    };
    return bank;
}

// Names go into the author line unescaped, hence the entity in one of them.
const QList<QString> &commenters()
{
    static const QList<QString> bank = {
        u"rowan_reads"_s,  u"tidepool"_s,        u"lanternfish"_s,  u"Fen&rsquo;s Alibi"_s,
        u"KettleWatch"_s,  u"OrchidBrigade"_s,   u"paperlantern"_s, u"inkwell_owl"_s,
        u"stormglass"_s,   u"Bergamot Bandit"_s, u"harbourlight"_s, u"sprig_of_mint"_s,
        u"pumpernickel"_s, u"Marigold_Tea"_s,    u"old_salt"_s,     u"Zoë draws"_s,
    };
    return bank;
}

const QList<QString> &commentTexts()
{
    static const QList<QString> bank = {
        u"NOOO not a cliffhanger again"_s,
        u"They planned this. They always plan this."_s,
        u"Lune&rsquo;s face in the third panel is doing a lot of emotional work."_s,
        u"The lighting on this page! One candle, three shadows. Gorgeous."_s,
        u"&ldquo;Mostly.&rdquo; Ilsabet never changes."_s,
        u"I&rsquo;m not crying, you&rsquo;re crying."_s,
        u"Who else zoomed in on the map? There&rsquo;s a name on it&hellip;"_s,
        u"Pip for mayor of Lanterncross."_s,
        u"Tea first, then the mystery. Words to live by."_s,
        u"&copy; this comic for breaking my heart twice a week."_s,
        u"Three shadows but only two people on the landing. Hmm."_s,
        u"The crow is my favourite character and I will not be taking questions."_s,
        u"Re-reading from the start and the foreshadowing is unreal."_s,
        u"Sorrel having to share a bench is character development."_s,
        u"see you on Friday, Lanterncross"_s,
        u"The café scene was so cosy I made tea halfway through."_s,
    };
    return bank;
}

// Entries have no outer quotation marks because writeTeaser adds them.
const QList<QString> &teaserQuotes()
{
    static const QList<QString> bank = {
        u"Cups up, everyone. Yes, Pip, the teapot counts."_s,
        u"Nobody open that door until I say so."_s,
        u"Is that&hellip; my chair?"_s,
        u"One more page and then dessert. I promise."_s,
    };
    return bank;
}

// For catalogue text that is still plain, such as chapter titles. Text from the banks must not
// pass through here, or its entities would be escaped again and show up literally.
QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Turning numbers into strings lets callers use the QString::arg overload that takes several
// strings. It fills all markers in one pass, so a percent sign and digit inside an inserted text
// is not mistaken for a marker.
QString number(qint64 value)
{
    return QString::number(value);
}

// The C locale fixes the English month names whatever the machine's language. Text that does not
// match the pattern gives an invalid QDate, which pageDate checks for.
QDate parsedDate(const QString &text)
{
    return QLocale::c().toDate(text, u"MMMM d, yyyy"_s);
}

// The inverse of parsedDate with the same pattern, for example "March 3, 2019".
QString writtenDate(QDate date)
{
    return QLocale::c().toString(date, u"MMMM d, yyyy"_s);
}

// Pages of a chapter are spread evenly between its posting date and the next chapter's.
QDate pageDate(qsizetype index, qint64 page)
{
    const auto &chapters = SampleCatalogue::shared().chapters();
    const SampleCatalogue::Chapter &chapter = chapters.at(index);
    QDate posted = parsedDate(chapter.posted);
    // Without a readable posting date, chapters are placed 20 days apart from a fixed start, so
    // the result still depends only on the index: index 3 gives 3 March 2019 plus 60 days, which
    // is 2 May 2019.
    if (!posted.isValid()) {
        posted = QDate(2019, 3, 3).addDays(index * 20);
    }
    // Two days per page is the fallback when there is no later chapter to measure against. The
    // lower bound of 1 also covers a chapter with no pages.
    qint64 span = qMax(1, chapter.pages) * 2;
    if (index + 1 < chapters.size()) {
        const QDate next = parsedDate(chapters.at(index + 1).posted);
        // A missing, equal or earlier next date keeps the fallback, so the span stays positive and
        // dates never run backwards within a chapter.
        if (next.isValid() && next > posted) {
            span = posted.daysTo(next);
        }
    }
    // Multiplying before dividing keeps the spread even in whole days. With 12 pages over 30 days,
    // page 1 falls on the posting date, page 6 on day 5 * 30 / 12 = 12 and page 12 on day 27,
    // still before the next chapter starts. Dividing first would put page 6 on day 10.
    return posted.addDays((page - 1) * span / qMax(1, chapter.pages));
}

// "September 24, 2021 at 6:01 pm", the way the comment author line writes a moment.
QString writtenMoment(const QDateTime &moment)
{
    const QTime time = moment.time();
    // Both midnight and noon are written as 12: hour 0 becomes 12 am, hour 12 becomes 12 pm and
    // hour 18 becomes 6 pm.
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return u"%1 at %2:%3 %4"_s.arg(writtenDate(moment.date()), number(hour),
                                   number(time.minute()).rightJustified(2, u'0'),
                                   time.hour() < 12 ? u"am"_s : u"pm"_s);
}

} // namespace

// Delegates with default options: thumbnails keep their scheme and each chapter serves the
// catalogue's count.
SamplePageWriter::SamplePageWriter(QString siteBase, QString assetBase)
    : SamplePageWriter(std::move(siteBase), std::move(assetBase), Options())
{}

SamplePageWriter::SamplePageWriter(QString siteBase, QString assetBase, Options options)
    : m_siteBase(std::move(siteBase))
    , m_assetBase(std::move(assetBase))
    , m_options(std::move(options))
{}

// The override is looked up by the chapter's id as the catalogue holds it and is used as it
// stands. An override of 0 takes the whole chapter offline, since comicPage then rejects every
// page number. This count can differ from chapter.pages, the full length that progress and dates
// are measured against.
int SamplePageWriter::servedPages(const Chapter &chapter) const
{
    return m_options.servedPages.value(chapter.id, chapter.availablePages());
}

QString SamplePageWriter::pageImagePath(const QString &chapter, qint64 page, bool retina)
{
    // Normalising first means that the JPEG test and the path both use the same form of the id,
    // whichever spelling the caller passed.
    const QString id = SampleCatalogue::normalizeId(chapter);
    return u"/comics/%1/%2%3.%4"_s.arg(id, number(page), retina ? u"@2x"_s : QString(),
                                       SampleImageMaker::isJpegOnly(id, page) ? u"jpg"_s : u"png"_s);
}

// Needs no writer instance: the one link is root-relative, so it leads back to whichever host
// served the error.
QString SamplePageWriter::errorPage(int status)
{
    const QString heading = status == 404 ? u"This page has wandered off"_s : u"Something went wrong"_s;
    return uR"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8" />
<title>%1 &bull; Velvet Orchid Saga</title>
</head>
<body class="comicpage">
<div id="errorpage">
<h1>%1 &ndash; %2</h1>
<p>We looked behind the counter, under the stairs and in the café&rsquo;s flour bin, but there is no page here.</p>
<ul class="errorlinks">
<li><a href="/c1/p1">Start from the beginning</a></li>
</ul>
</div>
</body>
</html>
)"_s.arg(number(status), heading);
}

QString SamplePageWriter::comicPage(const QString &chapterId, qint64 page) const
{
    const SampleCatalogue &catalogue = SampleCatalogue::shared();
    const qsizetype index = catalogue.indexOf(chapterId);
    if (index < 0) {
        return {};
    }
    const Chapter &chapter = catalogue.chapters().at(index);
    // The upper bound is the number of pages online, not the chapter's length, so pages still to
    // come are answered like unknown ones.
    if (page < 1 || page > servedPages(chapter)) {
        return {};
    }
    const bool newestChapter = index == catalogue.chapters().size() - 1;
    // The newest page is the last one online in the last chapter of the catalogue. It gets the
    // teaser and a fixed number of comments.
    const bool newestPage = newestChapter && page == servedPages(chapter);

    QString html;
    html.reserve(40 * 1024);
    // Filled by writeNavigation and read by writeComic. It has to start empty, because
    // writeNavigation leaves it untouched when nothing follows.
    QString nextHref;
    writeHead(html, chapter, page);
    writeProgress(html, chapter, page, newestChapter);
    writeNavigation(html, index, page, nextHref);
    writeComic(html, chapter, page, nextHref);
    writeScrubber(html, chapter, page);
    writeTranscript(html, chapter, page);
    writeCommentary(html, chapter, page);
    if (newestPage) {
        writeTeaser(html, chapter, page);
    }
    writeComments(html, index, page, newestPage);
    writeThumbstrip(html, chapter, page);
    html += u"</div>\n"_s; // comicwrap
    writeFooter(html, chapter, page);
    return html;
}

// Leaves the comicwrap element open for the sections that follow. The title is escaped here
// because it comes from the catalogue as plain text.
void SamplePageWriter::writeHead(QString &html, const Chapter &chapter, qint64 page) const
{
    html += uR"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8" />
<meta name="viewport" content="width=device-width, initial-scale=1" />
<title>Velvet Orchid Saga &bull; %1 &bull; Page %2</title>
<meta name="description" content="Velvet Orchid Saga, a web comic about a teahouse-inn at the harbour end of Lanterncross." />
<link rel="canonical" href="%3/c%4/p%2" />
<link rel="stylesheet" href="/css/vos-main.css?v=41" />
</head>
<body class="comicpage">
<div id="header">
  <a href="/" id="logo">Velvet Orchid Saga</a>
  <ul id="mainnav">
    <li class="active"><a href="/">Comic</a></li>
    <li><a href="/archive">Archive</a></li>
    <li><a href="/cast">Cast</a></li>
    <li><a href="/about">About</a></li>
  </ul>
</div>
<div id="comicwrap">
)"_s.arg(escaped(chapter.title), number(page), m_siteBase, chapter.id);
}

void SamplePageWriter::writeProgress(QString &html, const Chapter &chapter, qint64 page,
                                     bool newestChapter) const
{
    QString status =
        u"Page <strong>%1</strong> of <strong>%2</strong>"_s.arg(number(page), number(chapter.pages));
    // Pages that belong to the chapter but are not online yet. With 24 pages and 20 served, the
    // newest chapter reads "4 pages still to come"; older chapters do not announce a gap.
    const qint64 toCome = chapter.pages - servedPages(chapter);
    if (newestChapter && toCome > 0) {
        status += u", %1 %2 still to come"_s.arg(number(toCome), toCome == 1 ? u"page"_s : u"pages"_s);
    } else if (page == chapter.pages) {
        status += u" &bull; last page of the chapter"_s;
    }
    const qsizetype chapterIndex = SampleCatalogue::shared().indexOf(chapter.id);
    // The fill is a whole percentage of the full chapter length, rounded down: page 7 of 30 gives
    // 700 / 30 = 23. The percent sign after the fourth marker has no digit behind it, so arg
    // leaves it in place as the CSS unit.
    html += uR"(<div class="progbar">
<div class="progbar_chapter">
<h2><strong>%1</strong>, %2</h2>
<h3>%3</h3>
</div>
<div class="progbar_track"><div class="progbar_fill" style="width: %4%;"></div></div>
</div>
)"_s.arg(escaped(chapter.title), writtenDate(pageDate(chapterIndex, page)), status,
         number(page * 100 / qMax(1, chapter.pages)));
}

// Works out both neighbours and appends the links. The next address is also handed back through
// nextHref, so that the picture and the link lead to the same page.
void SamplePageWriter::writeNavigation(QString &html, qsizetype index, qint64 page, QString &nextHref) const
{
    const auto &chapters = SampleCatalogue::shared().chapters();
    const Chapter &chapter = chapters.at(index);

    // Within a chapter the site links root-relative; across chapters it writes the whole address.
    QString prevHref;
    if (page > 1) {
        prevHref = u"/c%1/p%2"_s.arg(chapter.id, number(page - 1));
    } else if (index > 0) {
        // Going back from page 1 lands on the last page online in the previous chapter, which may
        // be short of its full length.
        const Chapter &previous = chapters.at(index - 1);
        prevHref = u"%1/c%2/p%3"_s.arg(m_siteBase, previous.id, number(servedPages(previous)));
    }
    // The served count decides where a chapter ends. If 18 of 20 pages are online, page 18 leads
    // to page 1 of the next chapter instead of the absent page 19.
    if (page < servedPages(chapter)) {
        nextHref = u"/c%1/p%2"_s.arg(chapter.id, number(page + 1));
    } else if (index + 1 < chapters.size()) {
        nextHref = u"%1/c%2/p1"_s.arg(m_siteBase, chapters.at(index + 1).id);
    }

    html += u"<div class=\"pagenav\">\n"_s;
    // A missing neighbour still gets its paragraph, marked disabled and without an anchor, so the
    // block has two entries on every page.
    html +=
        prevHref.isEmpty()
            ? u"<p class=\"pagenavlink prev disabled\"><span>&#9668; Previous</span></p>\n"_s
            : u"<p class=\"pagenavlink prev\"><a href=\"%1\" rel=\"prev\">&#9668; Previous</a></p>\n"_s.arg(
                  prevHref);
    html += nextHref.isEmpty()
                ? u"<p class=\"pagenavlink next disabled\"><span>Next &#9658;</span></p>\n"_s
                : u"<p class=\"pagenavlink next\"><a href=\"%1\" rel=\"next\">Next &#9658;</a></p>\n"_s.arg(
                      nextHref);
    html += u"</div>\n"_s;
}

// Must run after writeNavigation, which supplies nextHref. The alternative text is put together
// from unescaped pieces, as the banks already hold entities.
void SamplePageWriter::writeComic(QString &html, const Chapter &chapter, qint64 page,
                                  const QString &nextHref) const
{
    SampleRandom random(chapter.id, page, AltSalt);
    const auto &cast = SampleCatalogue::shared().cast();
    QString alt =
        u"%1 %2 %3."_s.arg(random.pick(cast).name, random.pick(sceneDoings()), random.pick(scenePlaces()));
    // Drawn after the three picks above. Moving it before them would shift the sequence and change
    // the alternative text of existing pages.
    if (random.chance(30)) {
        alt += u" Lune watches &mdash; unimpressed."_s;
    }
    // Size and path both ask for the normal resolution, so the width and height attributes fit the
    // file named in src.
    const QSize size = SampleImageMaker::pageSize(page, false);
    const QString image = u"<img id=\"page_img\" src=\"%1%2\" width=\"%3\" height=\"%4\" alt=\"%5\" />"_s.arg(
        m_assetBase, pageImagePath(chapter.id, page, false), number(size.width()), number(size.height()),
        alt);
    html += u"<div id=\"comicpage\">\n"_s;
    // With nothing to follow, the picture stands alone instead of being wrapped in a link.
    html += nextHref.isEmpty() ? image : u"<a href=\"%1\" title=\"Next page\">%2</a>"_s.arg(nextHref, image);
    html += u"\n</div>\n"_s;
}

QString SamplePageWriter::thumbnailUrl(const Chapter &chapter, qint64 page) const
{
    // The site writes its thumbnails several ways; each occurs on every strip of four pages or more.
    const QString path = u"/dynimg/lqthumb/%1-%2.jpg"_s.arg(chapter.id, number(page));
    // The page number picks the form: page 5 leaves remainder 1 and gets an unquoted address, page
    // 6 a quoted root-relative one, page 7 a query suffix and page 8 a quoted full address. Quotes
    // are single because the result sits inside a double-quoted style attribute.
    switch (page % 4) {
    case 1:
        return m_options.protocolRelativeThumbs ? m_assetBase.mid(m_assetBase.indexOf(u"//"_s)) + path
                                                : m_assetBase + path;
    case 2:
        // Has no base, so a browser resolves it against the host of the page, not the asset host.
        return u"'"_s + path + u"'"_s;
    case 3:
        return m_assetBase + path + u"?v=2"_s;
    default:
        return u"'"_s + m_assetBase + path + u"'"_s;
    }
}

// Lists every page online in the chapter, not just those near the current one, so its length grows
// with the served count. Each entry takes its colour from accentColour, the same source as the
// page's own background.
void SamplePageWriter::writeScrubber(QString &html, const Chapter &chapter, qint64 page) const
{
    html += u"<div id=\"scrubber\">\n<ul class=\"scrubber_list\">\n"_s;
    for (qint64 entry = 1; entry <= servedPages(chapter); ++entry) {
        html +=
            uR"(<li id="scrubber_%1" class="scrubber_item%2" style="background-color: %3;"><a href="/c%4/p%1" title="Page %1"><span class="scrubber_thumb" style="background-image: url(%5);"></span></a></li>
)"_s.arg(number(entry), entry == page ? u" current"_s : QString(),
            SampleImageMaker::accentColour(chapter.id, entry), chapter.id, thumbnailUrl(chapter, entry));
    }
    html += u"</ul>\n</div>\n"_s;
}

// Draws from the caller's generator by reference, so each call moves the caller's sequence on.
// Changing the number of draws here changes the rest of the transcript too.
QString SamplePageWriter::dialogueLine(SampleRandom &random)
{
    const auto &cast = SampleCatalogue::shared().cast();
    QString characterClass;
    QString label;
    // About one line in ten goes to a speaker from outside the cast list.
    if (random.chance(10)) {
        std::tie(characterClass, label) = random.pick(strangers());
    } else {
        const SampleCatalogue::CastMember &member = random.pick(cast);
        characterClass = member.characterClass;
        label = member.label;
    }
    return u"<strong class=\"character %1\">%2:</strong> %3"_s.arg(characterClass, label,
                                                                   random.pick(lines()));
}

// Appends an optional caption and two to five paragraphs, all from one generator. Every choice
// depends on the draws before it, so a new draw in the middle rewrites what follows on existing
// pages.
void SamplePageWriter::writeTranscript(QString &html, const Chapter &chapter, qint64 page) const
{
    SampleRandom random(chapter.id, page, TranscriptSalt);
    // Leaves before anything is appended, so such a page has no transcript element at all, not an
    // empty one.
    if (random.chance(15)) {
        return; // some pages go up before their transcript is written
    }
    html +=
        u"<div id=\"transcript\">\n<h4 class=\"sectiontitle\">Transcript</h4>\n<div id=\"transcripttext\">\n"_s;
    if (random.chance(60)) {
        html += u"<p><em class=\"caption\">%1</em></p>\n"_s.arg(random.pick(captions()));
    }
    const int paragraphs = random.between(2, 5);
    for (int i = 0; i < paragraphs; ++i) {
        // Out of ten values, 0 and 1 give a stage direction, 2 a direction with a line, 3 a sign,
        // and 4 to 9 plain dialogue, so about six paragraphs in ten are speech.
        const int kind = random.below(10);
        if (kind < 2) {
            html += u"<p><em class=\"action\">%1</em></p>\n"_s.arg(random.pick(actions()));
        } else if (kind < 3) {
            // A stage direction and a line in one paragraph, split the way older pages split them.
            html += u"<p><em class=\"action\">%1</em><br/>\n%2</p>\n"_s.arg(random.pick(actions()),
                                                                            dialogueLine(random));
        } else if (kind < 4) {
            html += u"<p>%1</p>\n"_s.arg(random.pick(signs()));
        } else {
            const int count = random.between(1, 3);
            QStringList spoken;
            for (int line = 0; line < count; ++line) {
                spoken.append(dialogueLine(random));
            }
            // Up to three speakers share one paragraph, separated only by line breaks, so a reader
            // of this markup has to split on the break as well as on the paragraph.
            html += u"<p>%1</p>\n"_s.arg(spoken.join(u"<br />\n"_s));
        }
    }
    html += u"</div>\n</div>\n"_s;
}

// About three pages in ten have no commentary and get no element for it.
void SamplePageWriter::writeCommentary(QString &html, const Chapter &chapter, qint64 page) const
{
    SampleRandom random(chapter.id, page, CommentarySalt);
    if (random.chance(30)) {
        return;
    }
    // Most pages mark the voice with a class on the label; some only name it in the label text.
    const bool classed = random.chance(70);
    // Only the first voice is drawn; the loop then alternates. Three paragraphs starting with
    // Marisel run Marisel, Teodric, Marisel. Whether labels carry a class is settled once for the
    // whole page.
    bool marisel = random.chance(50);
    const int paragraphs = random.between(1, 3);
    html +=
        u"<div id=\"authorcommentary\" class=\"sidebox\">\n<h4 class=\"sectiontitle\">From the authors</h4>\n"_s;
    for (int i = 0; i < paragraphs; ++i) {
        const QString voice = marisel ? u"marisel"_s : u"teodric"_s;
        const QString name = marisel ? u"Marisel"_s : u"Teodric"_s;
        html += u"<p><strong%1>%2:</strong> %3</p>\n"_s.arg(
            classed ? u" class=\"%1\""_s.arg(voice) : QString(), name, random.pick(commentaryLines()));
        marisel = !marisel;
    }
    html += u"</div>\n"_s;
}

// Called for the newest page only, so page + 1 in the picture address names a page that comicPage
// does not serve yet.
void SamplePageWriter::writeTeaser(QString &html, const Chapter &chapter, qint64 page) const
{
    SampleRandom random(chapter.id, page, TeaserSalt);
    const auto &cast = SampleCatalogue::shared().cast();
    html += uR"(<div id="patreonpreview">
<h4 class="sectiontitle">Coming up next</h4>
<a href="%1/support" class="teaserlink"><img src="%2/dynimg/teaser/%3-%4.jpg" alt="Preview of the next page" width="%5" height="%6" /></a>
<p id="teasercomment"><strong>%7</strong>: &ldquo;%8&rdquo;</p>
<p class="teaserfooter">Supporters see every page a week early.</p>
</div>
)"_s.arg(m_siteBase, m_assetBase, chapter.id, number(page + 1), number(SampleImageMaker::teaserSize.width()),
         number(SampleImageMaker::teaserSize.height()), random.pick(cast).label, random.pick(teaserQuotes()));
}

// Takes the chapter index, not the chapter, because both the page date and the comment ids are
// worked out from it.
void SamplePageWriter::writeComments(QString &html, qsizetype index, qint64 page, bool newestPage) const
{
    const Chapter &chapter = SampleCatalogue::shared().chapters().at(index);
    SampleRandom random(chapter.id, page, CommentsSalt);
    // The newest page has a fixed 12 comments and makes no draw here. Once a newer page appears,
    // the same page draws a count from 0 to 9, and its later draws shift as well.
    const int count = newestPage ? 12 : random.between(0, 9);
    // Readers arrive in the evening the page goes up and keep coming for a while.
    QDateTime moment(pageDate(index, page), QTime(17, 0), Qt::UTC);
    // The starting point lies between 17:00 and 19:00 on the page's date. Counting in UTC keeps
    // the machine's time zone and clock changes out of the result.
    moment = moment.addSecs(random.between(0, 120) * 60);
    html += u"<div id=\"comments\">\n"_s;
    // Some pages leave the count out of the heading. With no comments the count is always written,
    // so an empty section says "(0)".
    html += count > 0 && random.chance(15) ? u"<h3>Comments</h3>\n"_s
                                           : u"<h3>Reader comments (%1)</h3>\n"_s.arg(number(count));
    // Ids rise by 1 to 3 per comment, so 12 comments use at most 36 of the 100 numbers set aside
    // per page. Page 4 of the chapter at index 2 starts from 30000 + 400, and its first id is
    // 30401 to 30403. Ranges stay apart for chapters of up to 100 pages.
    qint64 id = (index + 1) * 10000 + page * 100;
    for (int i = 0; i < count; ++i) {
        id += random.between(1, 3);
        QString classes;
        // The first comment is never a reply, as nothing stands before it.
        if (i > 0 && random.chance(35)) {
            classes += u" reply"_s;
        }
        // A single draw decides both the class on the comment and the badge beside the author, so
        // the two agree.
        const bool vok = random.chance(20);
        if (vok) {
            classes += u" vok"_s;
        }
        QString text = u"<p>%1</p>"_s.arg(random.pick(commentTexts()));
        if (random.chance(20)) {
            text += u"<p>%1</p>"_s.arg(random.pick(commentTexts()));
        }
        // Guests have no account, so their name is not in bold.
        const QString author = random.chance(8) ? u"<span class=\"guestname\">anon</span>"_s
                                                : u"<strong>%1</strong>"_s.arg(random.pick(commenters()));
        const QString badge =
            vok ? u" <span class=\"vokbadge\" title=\"VOK supporter\">VOK</span>"_s : QString();
        // Adds at least a minute each time, so comments are in strict time order and a long thread
        // can run into the following days.
        moment = moment.addSecs(random.between(1, 180) * 60);
        const QString when = writtenMoment(moment);
        html += uR"(<div class="comment%1" id="comment_%2">
<div class="avatar"><span class="initial">%3</span></div>
<div class="text">%4</div>
<div class="authorline">%5%6 <small>%7</small> <a class="permalink" href="#comment_%2">#</a></div>
</div>
)"_s.arg(classes, number(id), number(i + 1), text, author, badge, when);
    }
    html += u"</div>\n"_s;
}

void SamplePageWriter::writeThumbstrip(QString &html, const Chapter &chapter, qint64 page) const
{
    html += u"<div id=\"thumbstrip\">\n<h4 class=\"sectiontitle\">More pages</h4>\n"_s;
    const QSize size = SampleImageMaker::thumbnailSize;
    // Shows the current page and up to six before it: page 10 lists 4 to 10, page 3 lists 1 to 3.
    // It never looks ahead, so no check against the served count is needed.
    for (qint64 entry = qMax<qint64>(1, page - 6); entry <= page; ++entry) {
        html +=
            u"<a href=\"/c%1/p%2\"><img src=\"%3/dynimg/lqthumb/%1-%2.jpg\" alt=\"Page %2\" width=\"%4\" height=\"%5\" /></a>\n"_s
                .arg(chapter.id, number(entry), m_assetBase, number(size.width()), number(size.height()));
    }
    html += u"</div>\n"_s;
}

// Closes the body and the document, so it has to be the last section. The script gives the chapter
// id as a string and the page as a number.
void SamplePageWriter::writeFooter(QString &html, const Chapter &chapter, qint64 page) const
{
    html += uR"(<div id="footer">
<p>&copy; 2019&ndash;2025 Marisel &amp; Teodric. Velvet Orchid Saga is updated every Tuesday and Friday.</p>
</div>
<script>
  window.VOS_PAGE = { chapter: "%1", page: %2 };
</script>
</body>
</html>
)"_s.arg(chapter.id, number(page));
}
