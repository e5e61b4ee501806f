#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

class QImage;

/// Draws the sample site's pictures: flat colours, a few panels and the chapter and page in segment digits.
/// No fonts are involved, so the bytes are the same on every machine and no GUI application is needed.
class SampleImageMaker
{
public:
    enum class Format
    {
        Png,
        Jpeg
    };

    /// Normal pages are 600 × 866; every tenth page is a double spread of 1200 × 866. Retina doubles both.
    [[nodiscard]] static QSize pageSize(qint64 page, bool retina);
    /// Intermissions are painted scans and every seventh page of a chapter went up as a JPEG too, so for
    /// those the site has no PNG.
    [[nodiscard]] static bool isJpegOnly(const QString &chapter, qint64 page);
    /// The scrubber colour of a page, written as the site writes it ("#ddd", "#92CDA9"); also the page's
    /// background, so a thumbnail and its strip entry match.
    [[nodiscard]] static QString accentColour(const QString &chapter, qint64 page);

    static constexpr QSize thumbnailSize{60, 84};
    static constexpr QSize chapterIconSize{96, 96};
    static constexpr QSize teaserSize{300, 180};

    [[nodiscard]] static QByteArray pageImage(const QString &chapter, qint64 page, bool retina,
                                              Format format);
    [[nodiscard]] static QByteArray thumbnail(const QString &chapter, qint64 page);
    [[nodiscard]] static QByteArray chapterIcon(const QString &chapter);
    [[nodiscard]] static QByteArray teaser(const QString &chapter, qint64 page);

private:
    static void drawText(QImage &image, const QString &text, int x, int y, int digitHeight);
    static QByteArray encode(const QImage &image, Format format);
};
