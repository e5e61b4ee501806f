/*
 * Draws the sample site's pages, thumbnails, chapter icons and teasers from nothing but a chapter
 * id and a page number, and encodes them as PNG or JPEG. Each picture starts as a flat field, gets
 * a paper-coloured patch, and then has its chapter or page written on the patch by drawText(), so
 * a viewer can tell which image was served. Colours come from accentColour(), which ties a page's
 * thumbnail and teaser to the accent of its full image. Painters are confined to inner blocks
 * because drawText() opens its own, and an image takes one active painter at a time.
 */
#include "SampleImageMaker.h"

#include "SampleRandom.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace {

// Separate salts keep the two uses of SampleRandom apart, so changing how panels are drawn does
// not alter a page's accent colour.
constexpr quint64 AccentSalt = 11;
constexpr quint64 PanelSalt = 12;

const QColor Ink(0x2b, 0x26, 0x30);
const QColor Paper(0xfb, 0xf7, 0xef);

// The accent colours of the site's scrubber, in the forms it writes them (three digits included).
const QList<QString> &palette()
{
    static const QList<QString> colours = {u"#92CDA9"_s, u"#ddd"_s,    u"#E6A100"_s, u"#387bb2"_s,
                                           u"#D7EBF6"_s, u"#c4b5fd"_s, u"#8C2828"_s, u"#b0a1c9"_s};
    return colours;
}

// Seven segments, a to g, clockwise from the top with g in the middle; one bit each.
quint8 segmentsFor(QChar c)
{
    // The lowest bit is segment a and the seventh is g: '1' is 0b0000110, which lights b and c,
    // the two right-hand strokes. A character not listed gives 0 and shows as a gap.
    switch (c.unicode()) {
    case '0':
        return 0b0111111;
    case '1':
        return 0b0000110;
    case '2':
        return 0b1011011;
    case '3':
        return 0b1001111;
    case '4':
        return 0b1100110;
    case '5':
        return 0b1101101;
    case '6':
        return 0b1111101;
    case '7':
        return 0b0000111;
    case '8':
        return 0b1111111;
    case '9':
        return 0b1101111;
    case 'c':
        return 0b1011000;
    case 'p':
        return 0b1110011;
    case '-':
        return 0b1000000;
    default:
        return 0;
    }
}

} // namespace

// Every tenth page is a double-width spread, and retina doubles both sides: page 20 is 1200 by
// 866, or 2400 by 1732 in retina.
QSize SampleImageMaker::pageSize(qint64 page, bool retina)
{
    const QSize size = page % 10 == 0 ? QSize(1200, 866) : QSize(600, 866);
    return retina ? size * 2 : size;
}

// True for all pages of a chapter with a dot in its id, and for every seventh page of the others,
// such as 7 and 14.
bool SampleImageMaker::isJpegOnly(const QString &chapter, qint64 page)
{
    return chapter.contains(u'.') || page % 7 == 0;
}

QString SampleImageMaker::accentColour(const QString &chapter, qint64 page)
{
    SampleRandom random(chapter, page, AccentSalt);
    return random.pick(palette());
}

// Writes text as filled rectangles, so the result does not depend on installed fonts. The point x,
// y is the top left corner of the first character. At a height of 56, a digit is 28 wide with
// strokes of 6, and the next one starts 40 further on.
void SampleImageMaker::drawText(QImage &image, const QString &text, int x, int y, int digitHeight)
{
    QPainter painter(&image);
    const int height = digitHeight;
    const int width = height / 2;
    // Heights below 9 would divide down to a stroke of 0 and draw nothing, hence the minimum of 1.
    const int stroke = qMax(1, height / 9);
    const int half = height / 2;
    for (const QChar c : text) {
        // A dot is one stroke square on the baseline and moves on by three strokes, so "104.5"
        // does not get a full digit's gap in the middle.
        if (c == u'.') {
            painter.fillRect(x, y + height - stroke, stroke, stroke, Ink);
            x += stroke * 3;
            continue;
        }
        const quint8 segments = segmentsFor(c);
        // The order must match the bits of segmentsFor(): entry i is drawn when bit i is set.
        const QRect rects[7] = {
            {x, y, width, stroke},                        // a
            {x + width - stroke, y, stroke, half},        // b
            {x + width - stroke, y + half, stroke, half}, // c
            {x, y + height - stroke, width, stroke},      // d
            {x, y + half, stroke, half},                  // e
            {x, y, stroke, half},                         // f
            {x, y + half - stroke / 2, width, stroke},    // g
        };
        for (int i = 0; i < 7; ++i) {
            if (segments & (1 << i)) {
                painter.fillRect(rects[i], Ink);
            }
        }
        x += width + stroke * 2;
    }
}

QByteArray SampleImageMaker::encode(const QImage &image, Format format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format == Format::Png ? "png" : "jpg");
    // Flat colours compress well either way; a light PNG setting keeps a cold request quick.
    writer.setQuality(format == Format::Png ? 80 : 85);
    // A failure is only logged; the caller then gets whatever bytes were written, possibly none.
    if (!writer.write(image)) {
        qWarning("sample site: cannot encode an image: %s", qPrintable(writer.errorString()));
    }
    return bytes;
}

QByteArray SampleImageMaker::pageImage(const QString &chapter, qint64 page, bool retina, Format format)
{
    const QSize size = pageSize(page, retina);
    // Lengths below are multiplied by unit, so the retina image has the same layout at twice the
    // size. Neither retina nor the format goes into the random seed.
    const int unit = retina ? 2 : 1;
    QImage image(size, QImage::Format_RGB32);
    image.fill(Paper);

    // A page of two to four panel rows in shades of the page's accent colour, with ink borders.
    const QColor accent(accentColour(chapter, page));
    SampleRandom random(chapter, page, PanelSalt);
    const int margin = 24 * unit;
    const int gutter = 12 * unit;
    const int rows = random.between(2, 4);
    // With three rows on an 866 high page, 866 - 48 - 24 leaves 794, so each row is 264 high and
    // the spare 2 pixels widen the bottom margin.
    const int rowHeight = (size.height() - 2 * margin - (rows - 1) * gutter) / rows;
    {
        QPainter painter(&image);
        for (int row = 0; row < rows; ++row) {
            const int top = margin + row * (rowHeight + gutter);
            // Panel counts and shades are drawn from one sequence, so an added or moved draw
            // changes the look of everything after it.
            const int columns = random.between(1, 3);
            const int columnWidth = (size.width() - 2 * margin - (columns - 1) * gutter) / columns;
            for (int column = 0; column < columns; ++column) {
                const QRect panel(margin + column * (columnWidth + gutter), top, columnWidth, rowHeight);
                // The ink fills the whole panel first; the colour on top is inset by 3 units, and
                // what stays visible is the border.
                painter.fillRect(panel, Ink);
                painter.fillRect(panel.adjusted(3 * unit, 3 * unit, -3 * unit, -3 * unit),
                                 accent.lighter(100 + random.between(0, 40)));
            }
        }
        // A paper label in the first panel carries the chapter and page.
        painter.fillRect(margin + 10 * unit, margin + 10 * unit, 260 * unit, 150 * unit, Paper);
    }
    // The label spans 10 to 160 units below the margin. The two lines take 22 to 78 and 92 to 148,
    // so both fit with room between them.
    drawText(image, u"c"_s + chapter, margin + 24 * unit, margin + 22 * unit, 56 * unit);
    drawText(image, u"p"_s + QString::number(page), margin + 24 * unit, margin + 92 * unit, 56 * unit);
    return encode(image, format);
}

QByteArray SampleImageMaker::thumbnail(const QString &chapter, qint64 page)
{
    QImage image(thumbnailSize, QImage::Format_RGB32);
    image.fill(QColor(accentColour(chapter, page)));
    {
        QPainter painter(&image);
        painter.fillRect(4, 4, 52, 30, Paper);
    }
    // Three digits at this height end at x 49, inside the patch, which ends at 56.
    drawText(image, QString::number(page), 8, 8, 22);
    return encode(image, Format::Jpeg);
}

QByteArray SampleImageMaker::chapterIcon(const QString &chapter)
{
    QImage image(chapterIconSize, QImage::Format_RGB32);
    // An icon belongs to no page, so page 0 stands for the chapter as a whole when the colour is
    // picked.
    image.fill(QColor(accentColour(chapter, 0)));
    {
        QPainter painter(&image);
        painter.fillRect(8, 28, 80, 40, Paper);
    }
    drawText(image, chapter, 14, 37, 22);
    return encode(image, Format::Png);
}

QByteArray SampleImageMaker::teaser(const QString &chapter, qint64 page)
{
    QImage image(teaserSize, QImage::Format_RGB32);
    // Teasers are blurred previews on the site; a darker flat field stands in for that.
    image.fill(QColor(accentColour(chapter, page)).darker(140));
    {
        QPainter painter(&image);
        painter.fillRect(20, 20, 260, 80, Paper);
    }
    // The hyphen is drawn as the middle segment alone, so chapter 104, page 12 reads "104-12".
    drawText(image, chapter + u"-"_s + QString::number(page), 32, 40, 40);
    return encode(image, Format::Jpeg);
}
