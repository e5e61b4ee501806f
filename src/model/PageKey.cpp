/*
 * Builds page addresses and converts them to and from cookie text, JSON and a web URL. Cookie text
 * goes through the two-argument constructor, which normalises the chapter and raises the page to
 * at least 1, while JSON goes through raw(), so decoded values stay exactly as stored. Ordering
 * compares chapters as numbers, whereas the hash uses the chapter's text.
 */
#include "PageKey.h"

#include "ChapterInfo.h"
#include "Config.h"
#include "JsonReader.h"
#include "TextReading.h"

using namespace Qt::StringLiterals;

PageKey::PageKey(const QString &chapter_, qint64 page_)
    : chapter(ChapterInfo::normalizeID(chapter_))
    , page(std::max<qint64>(page_, 1))
{}

PageKey PageKey::raw(const QString &chapter, qint64 page)
{
    PageKey key;
    key.chapter = chapter;
    key.page = page;
    return key;
}

QString PageKey::id() const
{
    return chapter + u'-' + QString::number(page);
}

std::optional<PageKey> PageKey::fromCookieID(const QString &text)
{
    const QString trimmed = text.trimmed();
    // The last dash splits the text: "12-3" gives chapter "12" and page 3, "12-" fails for want of
    // digits, and "12-0" becomes page 1 in the constructor.
    const qsizetype dash = trimmed.lastIndexOf(u'-');
    if (dash < 0)
        return std::nullopt;
    const auto page = TextReading::parseInt64(QStringView(trimmed).mid(dash + 1));
    if (!page)
        return std::nullopt;
    return PageKey(trimmed.left(dash), *page);
}

QUrl PageKey::canonicalURL() const
{
    return QUrl(Config::siteBase() + u"/c"_s + chapter + u"/p"_s + QString::number(page), QUrl::StrictMode);
}

QJsonObject PageKey::toJson() const
{
    return QJsonObject{{u"chapter"_s, chapter}, {u"page"_s, page}};
}

Decoded<PageKey> PageKey::fromJson(const QJsonValue &value)
{
    JsonReader reader(value);
    const QString chapter = reader.string("chapter"_L1);
    const qint64 page = reader.integer("page"_L1);
    if (reader.failed())
        return reader.error();
    return raw(chapter, page);
}

bool operator<(const PageKey &a, const PageKey &b)
{
    const double x = TextReading::parseDecimal(a.chapter).value_or(0.0);
    const double y = TextReading::parseDecimal(b.chapter).value_or(0.0);
    // By number, chapter "9" comes before "10", which text order would reverse. The page decides
    // only between equal chapter values.
    if (x != y)
        return x < y;
    return a.page < b.page;
}

size_t qHash(const PageKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.chapter, key.page);
}
