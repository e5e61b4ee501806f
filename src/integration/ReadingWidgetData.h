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

    [[nodiscard]] QByteArray toJson() const;
    [[nodiscard]] static Decoded<ReadingWidgetData> fromJson(const QByteArray &bytes);

    friend bool operator==(const ReadingWidgetData &, const ReadingWidgetData &) = default;
};
