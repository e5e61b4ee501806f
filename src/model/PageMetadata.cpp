/*
 * Converts a parsed page and its parts to JSON and back. Each toJson has a fromJson that must use
 * the same key names, and the page's pair calls those of its parts, so a renamed key has to change
 * on both sides. The decoders read their fields first and then ask the JsonReader once whether
 * anything failed, so a half-filled value is dropped and the caller gets the error instead. The
 * byte-level pair at the end wraps the page's object in a compact document and unwraps it again.
 */
#include "PageMetadata.h"

#include "JsonReader.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

// Needs a toJson() on the item type. An empty list gives an empty array, so its key is still
// written and the decoder, which requires the lists, finds it.
template<typename T> QJsonArray toJsonArray(const QList<T> &items)
{
    QJsonArray array;
    for (const T &item : items)
        array.append(item.toJson());
    return array;
}

QString textHash(const QString &text)
{
    return QString::number(qHash(text));
}

// Indexed by the value of TranscriptSegment::Kind, so the order must match the enum:
// Kind::dialogue is 2 and segmentKinds[2] is "dialogue". A new kind needs an entry here at the
// same position, and the loop bound in fromJson must grow with it.
constexpr QLatin1StringView segmentKinds[] = {"action"_L1, "caption"_L1, "dialogue"_L1, "text"_L1};

} // namespace

QJsonObject ScrubberItem::toJson() const
{
    QJsonObject o{{u"page"_s, page}, {u"thumb_url"_s, thumbUrl}};
    if (accentHex)
        o.insert(u"accent_hex"_s, *accentHex);
    return o;
}

Decoded<ScrubberItem> ScrubberItem::fromJson(const QJsonValue &value)
{
    JsonReader r(value);
    ScrubberItem item;
    item.page = r.integer("page"_L1);
    item.thumbUrl = r.url("thumb_url"_L1);
    item.accentHex = r.optionalString("accent_hex"_L1);
    if (r.failed())
        return r.error();
    return item;
}

QString TranscriptSegment::id() const
{
    switch (kind) {
    case Kind::action:
        return u"action-"_s + textHash(text);
    case Kind::caption:
        return u"caption-"_s + textHash(text);
    case Kind::text:
        return u"text-"_s + textHash(text);
    case Kind::dialogue:
        // Class and speaker are part of the id, so the same words spoken by two characters get
        // different ids. Segments with equal fields share one.
        return u"dialogue-"_s + characterClass + u'-' + speaker + u'-' + textHash(text);
    }
    // Reached only when `kind` holds a value outside the enum.
    return {};
}

QJsonObject TranscriptSegment::toJson() const
{
    // The kind is the object's single key and the fields sit in an object below it. Dialogue names
    // its three fields; the other kinds store their one text under "_0", as in
    // {"caption":{"_0":"Later"}}.
    if (kind == Kind::dialogue) {
        return QJsonObject{
            {u"dialogue"_s,
             QJsonObject{{u"characterClass"_s, characterClass}, {u"speaker"_s, speaker}, {u"text"_s, text}}}};
    }
    return QJsonObject{{segmentKinds[static_cast<int>(kind)], QJsonObject{{u"_0"_s, text}}}};
}

Decoded<TranscriptSegment> TranscriptSegment::fromJson(const QJsonValue &value)
{
    JsonReader r(value);
    // A value the reader already rejects is reported here, before its object is searched for a
    // kind.
    if (r.failed())
        return r.error();
    std::optional<Kind> found;
    int present = 0;
    // Counts the known kinds rather than stopping at the first: {} gives 0 and an object with both
    // "text" and "caption" gives 2, and both are refused below. Keys that name no kind are not
    // counted.
    for (int i = 0; i < 4; ++i) {
        if (r.object().contains(segmentKinds[i])) {
            ++present;
            found = static_cast<Kind>(i);
        }
    }
    if (present != 1)
        return DecodeError{u"Invalid number of keys found, expected one."_s};

    // The payload has its own reader, so its failures must be checked on `payload`; `r` does not
    // see them.
    JsonReader payload(r.object().value(segmentKinds[static_cast<int>(*found)]));
    TranscriptSegment segment;
    segment.kind = *found;
    if (segment.kind == Kind::dialogue) {
        segment.characterClass = payload.string("characterClass"_L1);
        segment.speaker = payload.string("speaker"_L1);
        segment.text = payload.string("text"_L1);
    } else {
        segment.text = payload.string("_0"_L1);
    }
    if (payload.failed())
        return payload.error();
    return segment;
}

QString CommentaryParagraph::id() const
{
    // Without an author the id starts with "general", so an unattributed paragraph still has a
    // usable prefix.
    return author.value_or(u"general"_s) + u'-' + textHash(text);
}

QJsonObject CommentaryParagraph::toJson() const
{
    QJsonObject o{{u"text"_s, text}};
    if (author)
        o.insert(u"author"_s, *author);
    return o;
}

Decoded<CommentaryParagraph> CommentaryParagraph::fromJson(const QJsonValue &value)
{
    JsonReader r(value);
    CommentaryParagraph paragraph;
    paragraph.author = r.optionalString("author"_L1);
    paragraph.text = r.string("text"_L1);
    if (r.failed())
        return r.error();
    return paragraph;
}

QJsonObject ReaderComment::toJson() const
{
    return QJsonObject{{u"id"_s, id},     {u"author"_s, author}, {u"date"_s, date},
                       {u"body"_s, body}, {u"is_vok"_s, isVOK},  {u"is_reply"_s, isReply}};
}

Decoded<ReaderComment> ReaderComment::fromJson(const QJsonValue &value)
{
    JsonReader r(value);
    ReaderComment comment;
    comment.id = r.string("id"_L1);
    comment.author = r.string("author"_L1);
    comment.date = r.string("date"_L1);
    comment.body = r.string("body"_L1);
    comment.isVOK = r.boolean("is_vok"_L1);
    comment.isReply = r.boolean("is_reply"_L1);
    if (r.failed())
        return r.error();
    return comment;
}

QJsonObject TeaserQuote::toJson() const
{
    return QJsonObject{{u"author"_s, author}, {u"text"_s, text}};
}

Decoded<TeaserQuote> TeaserQuote::fromJson(const QJsonValue &value)
{
    JsonReader r(value);
    TeaserQuote quote;
    quote.author = r.string("author"_L1);
    quote.text = r.string("text"_L1);
    if (r.failed())
        return r.error();
    return quote;
}

QJsonObject PageMetadata::toJson() const
{
    QJsonObject o{
        {u"key"_s, key.toJson()},
        {u"chapter_title"_s, chapterTitle},
        {u"posted_info"_s, postedInfo},
        {u"page_status"_s, pageStatus},
        {u"total_pages_in_chapter"_s, totalPagesInChapter},
        {u"image_url"_s, imageURL},
        {u"image_width"_s, imageWidth},
        {u"image_height"_s, imageHeight},
        {u"alt_text"_s, altText},
        {u"scrubber"_s, toJsonArray(scrubber)},
        {u"transcript"_s, toJsonArray(transcript)},
        {u"commentary"_s, toJsonArray(commentary)},
        {u"comments_heading"_s, commentsHeading},
        {u"comments"_s, toJsonArray(comments)},
    };
    // These tests ask whether a value is present, not what it is: an upcomingPages of 0 is still
    // written, and reads back as 0 rather than as unset.
    if (upcomingPages)
        o.insert(u"upcoming_pages"_s, *upcomingPages);
    if (prevPage)
        o.insert(u"prev_page"_s, prevPage->toJson());
    if (nextPage)
        o.insert(u"next_page"_s, nextPage->toJson());
    if (teaserPreviewURL)
        o.insert(u"teaser_preview_url"_s, *teaserPreviewURL);
    if (teaserQuote)
        o.insert(u"teaser_quote"_s, teaserQuote->toJson());
    // Left out when empty, so complete records keep the form they have always had on disk.
    if (!cutSections.isEmpty())
        o.insert(u"cut_sections"_s, QJsonArray::fromStringList(cutSections));
    return o;
}

Decoded<PageMetadata> PageMetadata::fromJson(const QJsonValue &value)
{
    JsonReader r(value);
    PageMetadata m;
    // nested() passes the key's own decode result on to `r`, so a bad key is caught by the one
    // check at the end.
    m.key = r.nested(PageKey::fromJson(r.value("key"_L1)));
    m.chapterTitle = r.string("chapter_title"_L1);
    m.postedInfo = r.string("posted_info"_L1);
    m.pageStatus = r.string("page_status"_L1);
    m.totalPagesInChapter = r.integer("total_pages_in_chapter"_L1);
    m.upcomingPages = r.optionalInteger("upcoming_pages"_L1);
    m.imageURL = r.url("image_url"_L1);
    m.imageWidth = r.integer("image_width"_L1);
    m.imageHeight = r.integer("image_height"_L1);
    m.altText = r.string("alt_text"_L1);
    // A missing neighbour leaves prevPage unset, which is valid; one that is present but malformed
    // fails the whole record.
    if (const auto prev = r.optionalValue("prev_page"_L1))
        m.prevPage = r.nested(PageKey::fromJson(*prev));
    if (const auto next = r.optionalValue("next_page"_L1))
        m.nextPage = r.nested(PageKey::fromJson(*next));
    m.scrubber = r.list<ScrubberItem>("scrubber"_L1, &ScrubberItem::fromJson);
    m.transcript = r.list<TranscriptSegment>("transcript"_L1, &TranscriptSegment::fromJson);
    m.commentary = r.list<CommentaryParagraph>("commentary"_L1, &CommentaryParagraph::fromJson);
    m.commentsHeading = r.string("comments_heading"_L1);
    m.comments = r.list<ReaderComment>("comments"_L1, &ReaderComment::fromJson);
    m.teaserPreviewURL = r.optionalUrl("teaser_preview_url"_L1);
    if (const auto quote = r.optionalValue("teaser_quote"_L1))
        m.teaserQuote = r.nested(TeaserQuote::fromJson(*quote));
    // Records without this key decode with an empty list, which marks them as complete.
    if (const auto cut = r.optionalValue("cut_sections"_L1)) {
        // Starts false for a value that is not an array. toArray() is then empty and the loop does
        // not run, so the flag alone carries the failure.
        bool texts = cut->isArray();
        for (const QJsonValue &section : cut->toArray()) {
            // One wrong item is enough: ["comments", 3] appends "comments" and an empty text, but
            // the flag stays false and the record is refused.
            texts = texts && section.isString();
            m.cutSections.append(section.toString());
        }
        // The int is never used. The Decoded only carries the error into `r`, so that the check
        // below returns it.
        if (!texts)
            r.nested(Decoded<int>(DecodeError{u"cut_sections must be a list of texts"_s}));
    }
    if (r.failed())
        return r.error();
    return m;
}

QByteArray PageMetadata::toCompactJson() const
{
    // QJsonObject keeps its keys sorted, so the order of the inserts in toJson() has no effect on
    // the bytes.
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

Decoded<PageMetadata> PageMetadata::fromJsonBytes(const QByteArray &bytes)
{
    return decodeJsonDocument<PageMetadata>(bytes, &PageMetadata::fromJson);
}
