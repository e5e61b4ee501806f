#pragma once

#include "SampleCatalogue.h"

#include <QString>

class SampleRandom;

/// Writes the sample site's HTML in the comic site's own markup: one page per chapter and published page,
/// with heading, navigation, page image, scrubber strip, transcript, author commentary, reader comments and,
/// on the newest page, the supporters' teaser. Everything is derived from the catalogue and seeded by chapter
/// and page, so a page reads the same on every request.
class SamplePageWriter
{
public:
    /// Bases are scheme and host (and port), without a trailing slash.
    SamplePageWriter(QString siteBase, QString assetBase);

    /// The HTML of a comic page, or an empty string when the site has no such page (unknown chapter, page
    /// below 1 or beyond the published ones).
    [[nodiscard]] QString comicPage(const QString &chapter, qint64 page) const;

    /// The site's small error page for a status such as 404.
    [[nodiscard]] static QString errorPage(int status);

    /// Path of a page image on the asset host: "/comics/12/4.png", "/comics/12/4@2x.png", or ".jpg" for
    /// JPEG-only pages.
    [[nodiscard]] static QString pageImagePath(const QString &chapter, qint64 page, bool retina);

private:
    using Chapter = SampleCatalogue::Chapter;

    void writeHead(QString &html, const Chapter &chapter, qint64 page) const;
    void writeProgress(QString &html, const Chapter &chapter, qint64 page, bool newestChapter) const;
    void writeNavigation(QString &html, qsizetype index, qint64 page, QString &nextHref) const;
    void writeComic(QString &html, const Chapter &chapter, qint64 page, const QString &nextHref) const;
    void writeScrubber(QString &html, const Chapter &chapter, qint64 page) const;
    void writeTranscript(QString &html, const Chapter &chapter, qint64 page) const;
    void writeCommentary(QString &html, const Chapter &chapter, qint64 page) const;
    void writeTeaser(QString &html, const Chapter &chapter, qint64 page) const;
    void writeComments(QString &html, qsizetype index, qint64 page, bool newestPage) const;
    void writeThumbstrip(QString &html, const Chapter &chapter, qint64 page) const;
    void writeFooter(QString &html, const Chapter &chapter, qint64 page) const;

    [[nodiscard]] QString thumbnailUrl(const Chapter &chapter, qint64 page) const;
    [[nodiscard]] static QString dialogueLine(SampleRandom &random);

    QString m_siteBase;
    QString m_assetBase;
};
