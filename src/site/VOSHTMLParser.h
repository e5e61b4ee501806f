#pragma once

#include "model/PageMetadata.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// Turns the HTML of one comic page into a PageMetadata by the page's fixed matching rules. It never
/// fails: every field has a default, so a page whose layout changed still yields a readable record.
///
/// Each rule is scanned by hand in time linear in the page, so a crafted page cannot stall a parse and
/// the same bytes always give the same record. As a safety net each section may examine at most
/// workPerCharacter characters per character of the page; a section that reaches that is named in
/// the record's cutSections instead of silently coming out short.
///
/// Holds only its limit; safe to use from any thread.
class VOSHTMLParser
{
public:
    /// Far above what the scanners need (a few characters examined per character of the page).
    static constexpr qint64 defaultWorkPerCharacter = 64;

    explicit VOSHTMLParser(qint64 workPerCharacter = defaultWorkPerCharacter)
        : m_workPerCharacter(workPerCharacter)
    {}

    [[nodiscard]] PageMetadata parseComicPage(const PageKey &key, const QString &html) const;

    [[nodiscard]] QList<TranscriptSegment> parseTranscript(const QString &html) const;
    [[nodiscard]] QList<CommentaryParagraph> parseCommentary(const QString &html) const;
    struct Comments
    {
        QString heading;
        QList<ReaderComment> comments;
    };
    [[nodiscard]] Comments parseComments(const QString &html) const;

    // The general matching operations, for patterns given as text. Patterns are matched
    // case-insensitively with Unicode classes; a pattern that does not compile, or a match that runs
    // past the engine's work counter, gives the empty result.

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

private:
    qint64 m_workPerCharacter;
};
