#pragma once

#include "PageKey.h"
#include "Result.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Everything known about one comic page after parsing its HTML. The JSON forms below are the disk
// cache's format, so they must stay readable across versions: snake_case keys, absent optionals left
// out, every required key (lists included) enforced. URLs are kept as the text they were parsed from.

struct ScrubberItem
{
    qint64 page = 0;
    QString thumbUrl;
    /// "#" plus 3 to 6 hexadecimal digits, as found in the HTML.
    std::optional<QString> accentHex;

    [[nodiscard]] qint64 id() const { return page; }
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Decoded<ScrubberItem> fromJson(const QJsonValue &value);
    friend bool operator==(const ScrubberItem &, const ScrubberItem &) = default;
};

/// One line of the transcript. Every kind carries text; dialogue also names its speaker and the
/// speaker's style class, which picks the colour on screen.
struct TranscriptSegment
{
    enum class Kind
    {
        action,
        caption,
        dialogue,
        text,
    };

    Kind kind = Kind::text;
    QString characterClass;
    QString speaker;
    QString text;

    [[nodiscard]] static TranscriptSegment action(const QString &text)
    {
        return {Kind::action, {}, {}, text};
    }
    [[nodiscard]] static TranscriptSegment caption(const QString &text)
    {
        return {Kind::caption, {}, {}, text};
    }
    [[nodiscard]] static TranscriptSegment plain(const QString &text) { return {Kind::text, {}, {}, text}; }
    [[nodiscard]] static TranscriptSegment dialogue(const QString &characterClass, const QString &speaker,
                                                    const QString &text)
    {
        return {Kind::dialogue, characterClass, speaker, text};
    }

    /// Keys list rows on screen; stable within one run only, never stored.
    [[nodiscard]] QString id() const;
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Decoded<TranscriptSegment> fromJson(const QJsonValue &value);
    friend bool operator==(const TranscriptSegment &, const TranscriptSegment &) = default;
};

struct CommentaryParagraph
{
    /// "Marisel" or "Teodric" when the voice is known.
    std::optional<QString> author;
    QString text;

    [[nodiscard]] QString id() const;
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Decoded<CommentaryParagraph> fromJson(const QJsonValue &value);
    friend bool operator==(const CommentaryParagraph &, const CommentaryParagraph &) = default;
};

struct ReaderComment
{
    QString id;
    QString author;
    QString date;
    QString body;
    bool isVOK = false;
    bool isReply = false;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Decoded<ReaderComment> fromJson(const QJsonValue &value);
    friend bool operator==(const ReaderComment &, const ReaderComment &) = default;
};

struct TeaserQuote
{
    QString author;
    QString text;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Decoded<TeaserQuote> fromJson(const QJsonValue &value);
    friend bool operator==(const TeaserQuote &, const TeaserQuote &) = default;
};

struct PageMetadata
{
    PageKey key;
    QString chapterTitle;
    QString postedInfo;
    QString pageStatus;
    qint64 totalPagesInChapter = 0;
    std::optional<qint64> upcomingPages;
    QString imageURL;
    qint64 imageWidth = 0;
    qint64 imageHeight = 0;
    QString altText;
    std::optional<PageKey> prevPage;
    std::optional<PageKey> nextPage;
    QList<ScrubberItem> scrubber;
    QList<TranscriptSegment> transcript;
    QList<CommentaryParagraph> commentary;
    QString commentsHeading;
    QList<ReaderComment> comments;
    std::optional<QString> teaserPreviewURL;
    std::optional<TeaserQuote> teaserQuote;
    /// Sections whose parse stopped at the parser's work limit, so they may hold less than the page
    /// does ("comments", "transcript", ...). Empty for a complete record; such a record must not be
    /// cached as if it were complete.
    QStringList cutSections;

    [[nodiscard]] QString id() const { return key.id(); }

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Decoded<PageMetadata> fromJson(const QJsonValue &value);

    /// The cache file's bytes: one compact JSON object.
    [[nodiscard]] QByteArray toCompactJson() const;
    [[nodiscard]] static Decoded<PageMetadata> fromJsonBytes(const QByteArray &bytes);

    friend bool operator==(const PageMetadata &, const PageMetadata &) = default;
};
