/*
 * Holds the reading position as a record that travels as JSON, and derives the progress, label and
 * links from its fields. The new-page count and first unread position are optional throughout:
 * toJson omits what is unset, fromJson accepts the gap, and widgetURL and newPagesText each handle
 * it.
 */
#include "ReadingWidgetData.h"

#include "model/JsonReader.h"
#include "model/ReferenceDate.h"
#include "model/TextReading.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

// A total below 1 is raised to 1, so 0 pages becomes 1. fromJson assigns the fields directly and
// bypasses this.
ReadingWidgetData::ReadingWidgetData(const QString &chapterID_, const QString &chapterTitle_,
                                     const QString &chapterDisc_, qint64 currentPage_, qint64 totalPages_,
                                     const QDateTime &lastUpdated_)
    : chapterID(chapterID_)
    , chapterTitle(chapterTitle_)
    , chapterDisc(chapterDisc_)
    , currentPage(currentPage_)
    , totalPages(std::max<qint64>(totalPages_, 1))
    , lastUpdated(lastUpdated_)
{}

ReadingWidgetData ReadingWidgetData::placeholder(const QDateTime &now)
{
    return ReadingWidgetData(u"1"_s, u"Quiet Mornings"_s, u"The kettle is on, so why not stay a while?"_s, 1,
                             10, now);
}

double ReadingWidgetData::progress() const
{
    // A decoded record can still carry a zero or negative total, which must not reach the
    // division.
    if (totalPages <= 0)
        return 0;
    // Page 3 of 12 gives 0.25; page 15 of 12 is held at 1.0.
    return std::clamp(static_cast<double>(currentPage) / static_cast<double>(totalPages), 0.0, 1.0);
}

namespace {

std::optional<QUrl> readerLink(const QString &chapter, qint64 page)
{
    const QString text = u"inkvale://reader?chapter="_s + chapter + u"&page="_s + QString::number(page);
    // Text that fails this check yields no link, so callers must handle an empty result.
    if (!TextReading::parsesAsUrl(text))
        return std::nullopt;
    return QUrl(text, QUrl::StrictMode);
}

} // namespace

std::optional<QUrl> ReadingWidgetData::deepLinkURL() const
{
    return readerLink(chapterID, currentPage);
}

std::optional<QUrl> ReadingWidgetData::widgetURL() const
{
    // The link jumps to unread pages only when the count is positive and both halves of the
    // position are known; otherwise it opens the current page.
    if (newPages.value_or(0) > 0 && firstUnreadChapter && firstUnreadPage)
        return readerLink(*firstUnreadChapter, *firstUnreadPage);
    return deepLinkURL();
}

std::optional<QString> ReadingWidgetData::newPagesText() const
{
    // An unknown count gives no text at all, unlike a count of 0, which reads "Caught up".
    if (!newPages)
        return std::nullopt;
    if (*newPages <= 0)
        return u"Caught up"_s;
    return *newPages == 1 ? u"1 new page"_s : QString::number(*newPages) + u" new pages"_s;
}

QByteArray ReadingWidgetData::toJson() const
{
    QJsonObject object{
        {u"chapterID"_s, chapterID},     {u"chapterTitle"_s, chapterTitle},
        {u"chapterDisc"_s, chapterDisc}, {u"currentPage"_s, currentPage},
        {u"totalPages"_s, totalPages},   {u"lastUpdated"_s, ReferenceDate::toSeconds(lastUpdated)}};
    // Unset values leave their key out instead of writing null.
    if (newPages)
        object.insert(u"newPages"_s, *newPages);
    if (firstUnreadChapter)
        object.insert(u"firstUnreadChapter"_s, *firstUnreadChapter);
    if (firstUnreadPage)
        object.insert(u"firstUnreadPage"_s, *firstUnreadPage);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Decoded<ReadingWidgetData> ReadingWidgetData::fromJson(const QByteArray &bytes)
{
    const auto root = parseJsonDocument(bytes);
    if (!root.ok())
        return root.error();
    JsonReader r(root.value());
    ReadingWidgetData data;
    data.chapterID = r.string("chapterID"_L1);
    data.chapterTitle = r.string("chapterTitle"_L1);
    data.chapterDisc = r.string("chapterDisc"_L1);
    data.currentPage = r.integer("currentPage"_L1);
    data.totalPages = r.integer("totalPages"_L1);
    data.lastUpdated = ReferenceDate::fromSeconds(r.number("lastUpdated"_L1));
    data.newPages = r.optionalInteger("newPages"_L1);
    data.firstUnreadChapter = r.optionalString("firstUnreadChapter"_L1);
    data.firstUnreadPage = r.optionalInteger("firstUnreadPage"_L1);
    // One check after all the reads covers every field, so a partly filled record is never
    // returned.
    if (r.failed())
        return r.error();
    return data;
}
