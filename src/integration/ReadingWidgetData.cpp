#include "ReadingWidgetData.h"

#include "model/JsonReader.h"
#include "model/ReferenceDate.h"
#include "model/TextReading.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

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
    if (totalPages <= 0)
        return 0;
    return std::clamp(static_cast<double>(currentPage) / static_cast<double>(totalPages), 0.0, 1.0);
}

std::optional<QUrl> ReadingWidgetData::deepLinkURL() const
{
    const QString text =
        u"inkvale://reader?chapter="_s + chapterID + u"&page="_s + QString::number(currentPage);
    if (!TextReading::parsesAsUrl(text))
        return std::nullopt;
    return QUrl(text, QUrl::StrictMode);
}

QByteArray ReadingWidgetData::toJson() const
{
    const QJsonObject object{
        {u"chapterID"_s, chapterID},     {u"chapterTitle"_s, chapterTitle},
        {u"chapterDisc"_s, chapterDisc}, {u"currentPage"_s, currentPage},
        {u"totalPages"_s, totalPages},   {u"lastUpdated"_s, ReferenceDate::toSeconds(lastUpdated)}};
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
    if (r.failed())
        return r.error();
    return data;
}
