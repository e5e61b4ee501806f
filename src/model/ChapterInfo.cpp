/*
 * Turns a catalogue row into a canonical id, a volume, display texts, an icon address and a JSON
 * form. Volume, intermission test, label and fallback icon all start from the normalised id, so a
 * row decoded with its raw id gives the same results as a constructed one. toJson() and fromJson()
 * share one set of keys, and the checking of stored fields is left to JsonReader.
 */
#include "ChapterInfo.h"

#include "Config.h"
#include "JsonReader.h"
#include "TextReading.h"

using namespace Qt::StringLiterals;

namespace {
constexpr QLatin1StringView intermissionWord = "Intermission"_L1;
constexpr QLatin1StringView intermissionPrefix = "Intermission:"_L1;
} // namespace

ChapterInfo::ChapterInfo(const QString &id_, const QString &title_, qint64 pages_,
                         std::optional<QString> posted_, std::optional<qint64> published_,
                         std::optional<QString> summary_, std::optional<QString> iconUrl_)
    : id(normalizeID(id_))
    , title(title_)
    , pages(pages_)
    , posted(std::move(posted_))
    , published(published_)
    , summary(std::move(summary_))
    , iconUrl(std::move(iconUrl_))
{}

// The match is case-sensitive: " 6dot5 " becomes "6.5", while "6DOT5" keeps its letters. Applying
// it to its own result changes nothing, so ids may be normalised repeatedly.
QString ChapterInfo::normalizeID(const QString &id)
{
    return id.trimmed().replace(u"dot"_s, u"."_s);
}

qint64 ChapterInfo::availablePages() const
{
    // A published count wins even when it is 0, which is then raised to 1; pages counts just when
    // published is absent.
    return std::max<qint64>(published.value_or(pages), 1);
}

int ChapterInfo::volumeForID(const QString &id)
{
    // An id that yields no number lands in volume 1. The bounds below are inclusive: 48 is still
    // volume 2, and 113 passes every test and gets 6.
    const auto n = TextReading::parseDecimal(normalizeID(id));
    if (!n)
        return 1;
    if (*n <= 23)
        return 1;
    if (*n <= 48)
        return 2;
    if (*n <= 71)
        return 3;
    if (*n <= 92)
        return 4;
    if (*n <= 112)
        return 5;
    return 6;
}

int ChapterInfo::volume() const
{
    return volumeForID(id);
}

bool ChapterInfo::isIntermission() const
{
    return canonicalID().contains(u'.') || title.startsWith(intermissionWord);
}

QString ChapterInfo::cleanTitle() const
{
    // The colon belongs to the prefix, so "Intermission Two" counts as an intermission but keeps
    // its whole title.
    if (!title.startsWith(intermissionPrefix))
        return title;
    return TextReading::stripCharacters(title.mid(intermissionPrefix.size()), u" \t");
}

QString ChapterInfo::displayLabel() const
{
    if (isIntermission())
        return u"Intermission "_s + canonicalID() + u": "_s + cleanTitle();
    return canonicalID() + u". "_s + cleanTitle();
}

std::optional<QUrl> ChapterInfo::resolvedIconURL() const
{
    // An icon address that does not parse is treated like a missing one and falls through to the
    // asset base.
    if (iconUrl && TextReading::parsesAsUrl(*iconUrl))
        return QUrl(*iconUrl, QUrl::StrictMode);
    const QString fallback = Config::assetBase() + u"/dynimg/chaptericons/"_s + canonicalID() + u".png"_s;
    if (!TextReading::parsesAsUrl(fallback))
        return std::nullopt;
    return QUrl(fallback, QUrl::StrictMode);
}

QJsonObject ChapterInfo::toJson() const
{
    QJsonObject o{{u"id"_s, id}, {u"title"_s, title}, {u"pages"_s, pages}};
    if (posted)
        o.insert(u"posted"_s, *posted);
    if (published)
        o.insert(u"published"_s, *published);
    if (summary)
        o.insert(u"summary"_s, *summary);
    if (iconUrl)
        o.insert(u"icon_url"_s, *iconUrl);
    return o;
}

Decoded<ChapterInfo> ChapterInfo::fromJson(const QJsonValue &value)
{
    JsonReader reader(value);
    // Default construction and assignment bypass the normalising constructor, which is what keeps
    // the id as stored.
    ChapterInfo chapter;
    chapter.id = reader.string("id"_L1);
    chapter.title = reader.string("title"_L1);
    chapter.pages = reader.integer("pages"_L1);
    chapter.posted = reader.optionalString("posted"_L1);
    chapter.published = reader.optionalInteger("published"_L1);
    chapter.summary = reader.optionalString("summary"_L1);
    chapter.iconUrl = reader.optionalString("icon_url"_L1);
    if (reader.failed())
        return reader.error();
    return chapter;
}

size_t qHash(const ChapterInfo &c, size_t seed) noexcept
{
    // Absent and empty texts hash alike; operator== still tells them apart. Both use the raw id,
    // so "6dot5" and "6.5" are different keys.
    return qHashMulti(seed, c.id, c.title, c.pages, c.posted.value_or(QString()), c.published.value_or(-1),
                      c.summary.value_or(QString()), c.iconUrl.value_or(QString()));
}
