/*
 * Works out the widget's whole geometry before anything is drawn. The constructor picks the small
 * or medium arrangement, fits the texts to their widths, sums the heights and then walks down the
 * content area placing texts, icon and bar. fit() chooses the font and lines but leaves the
 * rectangle at the origin; place() must follow to move it and set the baselines. Both need the
 * same paint device, since font metrics depend on its resolution. The pointers from texts() lead
 * into the layout and hold only while it lives.
 */
#include "ReadingStatusLayout.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QTextLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qreal contentMargin = 16;
constexpr qreal smallRowSpacing = 8;
constexpr qreal smallColumnSpacing = 2;
constexpr qreal smallPagesToBar = 4;
constexpr qreal mediumSpacing = 6;
constexpr qreal mediumRowSpacing = 12;
constexpr qreal mediumColumnSpacing = 3;
constexpr qreal headerSpacing = 8;

// No limit on the number of lines.
constexpr int anyLines = 0;

// Filled by position in the constructor, so the field order matters: {13, DemiBold, 1, 0.8} means
// size 13, opacity 1, shrinking to 10.4 at the least, on one line.
struct TextStyle
{
    qreal points;
    QFont::Weight weight;
    qreal opacity = 1;
    // The smallest fraction of the size the text may shrink to before it is cut short.
    qreal minimumScale = 1;
    int lineLimit = 1;
};

QTextOption wrapping(QTextOption::WrapMode mode)
{
    QTextOption option;
    option.setWrapMode(mode);
    return option;
}

// Whether the text fits the width at this font within the line limit, breaking lines only where
// line breaks may go (between words, after hyphens, between ideographs).
bool fits(const QString &text, const QFont &font, const QPaintDevice *device, qreal width, int lineLimit)
{
    if (lineLimit == 1)
        return QFontMetricsF(font, device).horizontalAdvance(text) <= width;
    QTextLayout layout(text, font, device);
    layout.setTextOption(wrapping(QTextOption::WordWrap));
    layout.beginLayout();
    int count = 0;
    bool overflow = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next createLine(), because it decides where this line
        // ends and the next begins.
        line.setLineWidth(width);
        // WordWrap does not split a word, so one wider than the line sticks out of it. That counts
        // as not fitting, and fit() goes on to a smaller size instead of accepting a broken word.
        overflow = overflow || line.naturalTextWidth() > width;
        ++count;
    }
    layout.endLayout();
    return !overflow && (lineLimit == anyLines || count <= lineLimit);
}

// The text in lines no wider than the width, a word too long for a line broken where it must, and
// the last allowed line cut short with an ellipsis when text is left over.
QStringList breakLines(const QString &text, const QFont &font, const QPaintDevice *device, qreal width,
                       int lineLimit)
{
    const QFontMetricsF metrics(font, device);
    if (lineLimit == 1)
        return {metrics.elidedText(text, Qt::ElideRight, width)};
    QTextLayout layout(text, font, device);
    // Unlike in fits(), a word may be broken here: the size is already settled, so breaking is the
    // last resort for one that is still too wide.
    layout.setTextOption(wrapping(QTextOption::WrapAtWordBoundaryOrAnywhere));
    layout.beginLayout();
    QStringList lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // The last allowed line takes all the remaining text, not just its own part. With a limit
        // of 2 and one line stored, the second gets everything from its start on; elidedText()
        // returns it unchanged if it fits.
        if (lineLimit != anyLines && lines.size() == lineLimit - 1) {
            lines.append(metrics.elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, width));
            break;
        }
        // The space a line was broken at belongs to that line; trimming keeps it out of the width
        // measured in fit(), and joined() puts a space between lines itself.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// Shrinks the text in steps of a hundredth of its size until it fits, down to its minimum scale;
// there it is cut short with an ellipsis.
WidgetText fit(const QString &text, const TextStyle &style, qreal width, const QPaintDevice *device)
{
    WidgetText fitted;
    fitted.opacity = style.opacity;
    // Whole percents let the loop count in integers and try the minimum itself: 0.75 gives 75, so
    // up to 26 sizes are tried, while a scale of 1 gives a single try.
    const int smallest = qRound(style.minimumScale * 100);
    for (int percent = 100; percent >= smallest; --percent) {
        // When no size fits, the font keeps the last and smallest one tried, and breakLines() cuts
        // the text at that size.
        fitted.font = ReadingStatusLayout::systemFont(style.points * percent / 100, style.weight, device);
        if (fits(text, fitted.font, device, width, style.lineLimit))
            break;
    }
    // An empty text gets no lines, so its rectangle is empty and it takes no height in the layout.
    if (!text.isEmpty()) {
        for (const QString &line : breakLines(text, fitted.font, device, width, style.lineLimit))
            fitted.lines.append({line, {}});
    }

    const QFontMetricsF metrics(fitted.font, device);
    qreal widest = 0;
    for (const WidgetText::Line &line : std::as_const(fitted.lines))
        widest = std::max(widest, metrics.horizontalAdvance(line.text));
    // Leading counts only between lines, not after the last: with a height of 12 and a line
    // spacing of 14, three lines take 12 + 2 × 14 = 40.
    const qreal height =
        fitted.lines.isEmpty() ? 0 : metrics.height() + (fitted.lines.size() - 1) * metrics.lineSpacing();
    fitted.rect = QRectF(0, 0, std::min(widest, width), height);
    return fitted;
}

// Puts the text's top left corner at the point and its lines' baselines below it.
void place(WidgetText &text, QPointF topLeft, const QPaintDevice *device)
{
    const QFontMetricsF metrics(text.font, device);
    text.rect.moveTopLeft(topLeft);
    // The first baseline lies one ascent below the top, and the others follow at the line spacing
    // that fit() used for the height.
    qreal baseline = topLeft.y() + metrics.ascent();
    for (WidgetText::Line &line : text.lines) {
        line.baseline = QPointF(topLeft.x(), baseline);
        baseline += metrics.lineSpacing();
    }
}

QString chapterText(const ReadingWidgetData &data)
{
    return u"Chapter "_s + data.chapterID;
}

QString pagesText(const ReadingWidgetData &data)
{
    return u"Page "_s + QString::number(data.currentPage) + u" of "_s + QString::number(data.totalPages);
}

} // namespace

QString WidgetText::joined() const
{
    QStringList texts;
    for (const Line &line : lines)
        texts.append(line.text);
    return texts.join(u' ');
}

// The device must not be null. At a logical 96 dpi a size of 12 becomes 9 Qt points; at 72 dpi it
// stays 12.
QFont ReadingStatusLayout::systemFont(qreal points, QFont::Weight weight, const QPaintDevice *device)
{
    QFont font(u"Inter"_s);
    // A widget point is a device-independent pixel; Qt's points are 1/72 inch at the device's
    // logical resolution.
    font.setPointSizeF(points * 72.0 / device->logicalDpiY());
    font.setWeight(weight);
    // Unhinted outlines scale evenly, so a text shrunk by a hundredth really is a hundredth narrower.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QString ReadingStatusLayout::percentText(const ReadingWidgetData &data)
{
    // Truncated, not rounded: 29 of 100 is 28.999999999999996 in double precision and shows 28%.
    return QString::number(static_cast<qint64>(data.progress() * 100)) + u'%';
}

// For a width of 100, progress 0.5 gives 50, while 0.01 gives 1 and is raised to 6.
qreal ReadingStatusLayout::fillWidth(qreal width, double progress)
{
    // An empty bar still shows a dot.
    return std::max(width * progress, barHeight);
}

// Members are initialised in the order the class declares them, so `size` must stay declared
// before `content`, which is computed from it. The record and the device are used only during
// construction and no pointer to them is kept.
ReadingStatusLayout::ReadingStatusLayout(const ReadingWidgetData &data, WidgetFamily family_, bool hasIcon,
                                         const QPaintDevice *device)
    : family(family_)
    , layoutFamily(family_ == WidgetFamily::systemMedium ? WidgetFamily::systemMedium
                                                         : WidgetFamily::systemSmall)
    , size(widgetFamilySize(family_))
    , content(
          QRectF(QPointF(0, 0), size).adjusted(contentMargin, contentMargin, -contentMargin, -contentMargin))
    , link(data.widgetURL())
{
    const qreal left = content.left();
    if (layoutFamily == WidgetFamily::systemSmall) {
        icon.picture = hasIcon;
        const qreal iconSide = hasIcon ? 52 : 44;
        // Either radius is a quarter of its side, so the corners keep their shape at both icon
        // sizes.
        icon.cornerRadius = hasIcon ? 13 : 11;
        icon.symbolSize = 18;
        // Without a picture the icon is 8 narrower, and the column beside it gains that width.
        const qreal columnWidth = content.width() - iconSide - smallRowSpacing;

        heading = fit(u"Resume Reading"_s, {13, QFont::DemiBold, 1, 0.8}, content.width(), device);
        if (const auto text = data.newPagesText())
            newPages = fit(*text, {10, QFont::Medium, 0.9, 0.75}, content.width(), device);
        chapter = fit(chapterText(data), {12, QFont::Bold, 1, 0.75}, columnWidth, device);
        chapterTitle = fit(data.chapterTitle, {11, QFont::Normal, 0.95, 0.75, 2}, columnWidth, device);
        // With no line limit and a minimum scale of 1 this text is neither shrunk nor cut for
        // length; it wraps, so its height is known only after fitting.
        pages = fit(pagesText(data), {10, QFont::Medium, 0.9, 1, anyLines}, content.width(), device);

        const qreal columnHeight = chapter.rect.height() + smallColumnSpacing + chapterTitle.rect.height();
        // The icon and the text column share a row as tall as the taller of them, and the shorter
        // one is centred in it.
        const qreal rowHeight = std::max(iconSide, columnHeight);
        // Includes the gap above the text, so a record without it leaves no empty space under the
        // heading.
        const qreal newPagesHeight = newPages ? smallColumnSpacing + newPages->rect.height() : 0;
        const qreal fixed = heading.rect.height() + newPagesHeight + rowHeight + pages.rect.height() +
                            smallPagesToBar + barHeight;
        // The two flexible spaces share what is left.
        const qreal space = std::max<qreal>(0, (content.height() - fixed) / 2);

        // `y` is the top edge of the next block. The steps below add the same heights and gaps as
        // `fixed`, plus the two spaces, so the bar ends at the bottom of the content when there is
        // room: for a height of 100 and 80 fixed, each space is 10.
        qreal y = content.top();
        place(heading, {left, y}, device);
        y += heading.rect.height();
        if (newPages) {
            y += smallColumnSpacing;
            place(*newPages, {left, y}, device);
            y += newPages->rect.height();
        }
        y += space;
        icon.rect = QRectF(left, y + (rowHeight - iconSide) / 2, iconSide, iconSide);
        const qreal columnLeft = left + iconSide + smallRowSpacing;
        const qreal columnTop = y + (rowHeight - columnHeight) / 2;
        place(chapter, {columnLeft, columnTop}, device);
        place(chapterTitle, {columnLeft, columnTop + chapter.rect.height() + smallColumnSpacing}, device);
        y += rowHeight + space;
        place(pages, {left, y}, device);
        y += pages.rect.height() + smallPagesToBar;
        bar.track = QRectF(left, y, content.width(), barHeight);
    } else {
        icon.picture = hasIcon;
        icon.cornerRadius = 12;
        icon.symbolSize = 22;
        const qreal iconSide = 52;
        const qreal columnWidth = content.width() - iconSide - mediumRowSpacing;

        // The header is fitted from the right: the percentage first, then the new pages, and the
        // heading gets the width that is left.
        percentage = fit(percentText(data), {11, QFont::Bold, 0.9}, content.width(), device);
        qreal headerRight = content.right() - percentage->rect.width() - headerSpacing;
        if (const auto text = data.newPagesText()) {
            // Limited to half the content width, so a long text cannot push the heading out of the
            // header.
            newPages = fit(*text, {11, QFont::Medium, 0.9, 0.75}, content.width() / 2, device);
            // With the content ending at 300, a percentage 25 wide leaves 300 - 25 - 8 = 267; new
            // pages 60 wide bring that down to 199.
            headerRight -= newPages->rect.width() + headerSpacing;
        }
        // This heading has no room to shrink, unlike the small one, so it is cut with an ellipsis
        // when the header is too narrow.
        heading = fit(u"Resume Reading"_s, {13, QFont::DemiBold}, headerRight - left, device);
        chapter = fit(chapterText(data), {13, QFont::Bold, 1, 0.8}, columnWidth, device);
        chapterTitle = fit(data.chapterTitle, {11.5, QFont::Normal, 0.95, 0.75}, columnWidth, device);
        description = fit(data.chapterDisc, {10.5, QFont::Normal, 0.75, 0.65, 3}, columnWidth, device);
        pages = fit(pagesText(data), {10, QFont::Medium, 0.9, 1, anyLines}, columnWidth, device);

        const qreal headerHeight = std::max(
            {heading.rect.height(), percentage->rect.height(), newPages ? newPages->rect.height() : 0});
        // Four gaps separate the four texts and the bar. An empty title or description has no
        // height but keeps its gap, just as in the loop that places them.
        const qreal columnHeight = chapter.rect.height() + chapterTitle.rect.height() +
                                   description->rect.height() + pages.rect.height() + barHeight +
                                   4 * mediumColumnSpacing;
        const qreal rowHeight = std::max(iconSide, columnHeight);
        const qreal total = headerHeight + mediumSpacing + rowHeight;
        // The header and the row are centred as one block; if they are taller than the content,
        // they start at its top edge.
        qreal y = content.top() + std::max<qreal>(0, (content.height() - total) / 2);

        place(heading, {left, y + (headerHeight - heading.rect.height()) / 2}, device);
        place(
            *percentage,
            {content.right() - percentage->rect.width(), y + (headerHeight - percentage->rect.height()) / 2},
            device);
        if (newPages) {
            place(*newPages,
                  {content.right() - percentage->rect.width() - headerSpacing - newPages->rect.width(),
                   y + (headerHeight - newPages->rect.height()) / 2},
                  device);
        }
        y += headerHeight + mediumSpacing;
        icon.rect = QRectF(left, y + (rowHeight - iconSide) / 2, iconSide, iconSide);
        const qreal columnLeft = left + iconSide + mediumRowSpacing;
        qreal columnY = y + (rowHeight - columnHeight) / 2;
        // Pointers are used because place() changes the texts, and the elements of an initializer
        // list are const copies. The description is set earlier in this branch, so dereferencing
        // it is valid. After the last round `columnY` already includes the gap above the bar.
        for (WidgetText *text : {&chapter, &chapterTitle, &*description, &pages}) {
            place(*text, {columnLeft, columnY}, device);
            columnY += text->rect.height() + mediumColumnSpacing;
        }
        bar.track = QRectF(columnLeft, columnY, columnWidth, barHeight);
    }
    // Runs once either branch has set the track. Changing the width of a copy keeps its left edge,
    // so the bar fills from the left.
    bar.fill = bar.track;
    bar.fill.setWidth(fillWidth(bar.track.width(), data.progress()));
}

// Absent optional texts are left out, so the list holds four to seven entries and no null
// pointers.
QList<const WidgetText *> ReadingStatusLayout::texts() const
{
    QList<const WidgetText *> all{&heading};
    if (newPages)
        all.append(&*newPages);
    if (percentage)
        all.append(&*percentage);
    all.append({&chapter, &chapterTitle});
    if (description)
        all.append(&*description);
    all.append(&pages);
    return all;
}
