#pragma once

#include "model/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

/// The reading position handed to the widget program; the one definition both programs use. It
/// depends on nothing but Qt Core so the widget can link it alone.
struct ReadingWidgetData
{
    QString chapterID;
    QString chapterTitle;
    QString chapterDisc;
    qint64 currentPage = 1;
    qint64 totalPages = 1;
    QDateTime lastUpdated;
    /// Pages published beyond the furthest page read; absent in records of earlier versions and when
    /// nothing is read yet. Written only when present, so earlier widget programs, which pass over keys
    /// they do not know, read the record as before.
    std::optional<qint64> newPages;
    /// The first page after the furthest one read, where the new pages start; absent with newPages.
    std::optional<QString> firstUnreadChapter;
    std::optional<qint64> firstUnreadPage;

    ReadingWidgetData() = default;
    /// Raises a total below 1 to 1; decoding keeps the stored values.
    ReadingWidgetData(const QString &chapterID, const QString &chapterTitle, const QString &chapterDisc,
                      qint64 currentPage, qint64 totalPages, const QDateTime &lastUpdated);

    /// The record shown when none can be read.
    [[nodiscard]] static ReadingWidgetData placeholder(const QDateTime &now);

    /// currentPage ÷ totalPages within 0 to 1; 0 when the total is not positive.
    [[nodiscard]] double progress() const;
    /// inkvale://reader?chapter=…&page=…, the chapter inserted as it is; nothing when that is no URL.
    [[nodiscard]] std::optional<QUrl> deepLinkURL() const;
    /// What a click on the widget opens: the first unread page while there are new pages, else the
    /// page being read (deepLinkURL()).
    [[nodiscard]] std::optional<QUrl> widgetURL() const;
    /// "Caught up", "1 new page", "3 new pages"; nothing when the record does not say.
    [[nodiscard]] std::optional<QString> newPagesText() const;

    [[nodiscard]] QByteArray toJson() const;
    [[nodiscard]] static Decoded<ReadingWidgetData> fromJson(const QByteArray &bytes);

    friend bool operator==(const ReadingWidgetData &, const ReadingWidgetData &) = default;
};
