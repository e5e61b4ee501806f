#pragma once

#include "model/PageMetadata.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// The page parser as it was when every rule ran through the regex engine, kept for the tests only:
/// the hand-written scanners must give the same record on every page this gives a record for.
/// Turns the HTML of one comic page into a PageMetadata by regular expressions alone. It never fails:
/// every field has a default, so a page whose layout changed still yields a readable record.
/// Stateless; safe to use from any thread.
class ReferenceParser
{
public:
    [[nodiscard]] PageMetadata parseComicPage(const PageKey &key, const QString &html) const;

    [[nodiscard]] QList<TranscriptSegment> parseTranscript(const QString &html) const;
    [[nodiscard]] QList<CommentaryParagraph> parseCommentary(const QString &html) const;
    struct Comments
    {
        QString heading;
        QList<ReaderComment> comments;
    };
    [[nodiscard]] Comments parseComments(const QString &html) const;

    // The matching operations. Patterns are matched case-insensitively with Unicode classes; a
    // pattern that does not compile, or a match that runs past the engine's work limit, gives the
    // empty result.

    /// The first match's first group (when the pattern has one and it took part), else the whole match.
    [[nodiscard]] static std::optional<QString> matchFirst(const QString &in, const QString &pattern);
    /// Every match, each as matchFirst would give it; matches whose group did not take part are skipped.
    [[nodiscard]] static QStringList matches(const QString &in, const QString &pattern);
    /// All groups of the first match; a group that did not take part gives empty text.
    [[nodiscard]] static std::optional<QStringList> matchCaptureGroups(const QString &in,
                                                                       const QString &pattern);
    /// The groups of every match; patterns without groups give nothing.
    [[nodiscard]] static QList<QStringList> matchesWithCaptureGroups(const QString &in,
                                                                     const QString &pattern);

    /// Protocol-relative addresses get "https:", root-relative ones the site base.
    [[nodiscard]] static QString normalizeAssetURL(const QString &text);
    [[nodiscard]] static std::optional<PageKey> parsePageHREF(const QString &text);
    [[nodiscard]] static QString decodeHTMLEntities(const QString &text);
    /// Tags removed, entities decoded, trimmed.
    [[nodiscard]] static QString cleanHTMLText(const QString &text);
};
