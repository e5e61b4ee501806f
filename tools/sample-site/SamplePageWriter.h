#pragma once

#include "SampleCatalogue.h"

#include <QHash>
#include <QString>

class SampleRandom;

/// Writes the sample site's HTML in the comic site's own markup: one page per chapter and published page,
/// with heading, navigation, page image, scrubber strip, transcript, author commentary, reader comments and,
/// on the newest page, the supporters' teaser. Everything is derived from the catalogue and seeded by chapter
/// and page, so a page reads the same on every request.
class SamplePageWriter
{
public:
    /// How one site instance deviates from the catalogue and from well-formed addresses.
    struct Options
    {
        /// Write every fourth scrubber thumbnail without a scheme ("//127.0.0.1:PORT/…"). A reader
        /// resolves those against https, where the plain-http sample site has nothing, so this is a fault
        /// to switch on, never the default.
        bool protocolRelativeThumbs = false;
        /// Pages online per chapter (canonical id) where they differ from the catalogue's count.
        QHash<QString, int> servedPages;
    };

    /// Bases are scheme and host (and port), without a trailing slash.
    SamplePageWriter(QString siteBase, QString assetBase);
    SamplePageWriter(QString siteBase, QString assetBase, Options options);

    /// The HTML of a comic page, or an empty string when the site has no such page (unknown chapter, page
    /// below 1 or beyond the ones served).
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

    /// Pages online: the options' count for the chapter, else the catalogue's.
    [[nodiscard]] int servedPages(const Chapter &chapter) const;
    [[nodiscard]] QString thumbnailUrl(const Chapter &chapter, qint64 page) const;
    [[nodiscard]] static QString dialogueLine(SampleRandom &random);

    QString m_siteBase;
    QString m_assetBase;
    Options m_options;
};
