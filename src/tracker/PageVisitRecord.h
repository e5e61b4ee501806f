#pragma once

#include "model/PageKey.h"
#include "model/Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

/// One entry of the reading history.
struct PageVisitRecord
{
    PageKey key;
    QString chapterTitle;
    QDateTime timestamp;
    /// Recorded as 0; nothing raises it.
    double durationSeconds = 0;

    /// chapter-page-"yyyy-MM-dd HH:mm:ss +0000" of the timestamp in UTC, for list identity.
    [[nodiscard]] QString id() const;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Decoded<PageVisitRecord> fromJson(const QJsonValue &value);

    friend bool operator==(const PageVisitRecord &a, const PageVisitRecord &b)
    {
        return a.key == b.key && a.chapterTitle == b.chapterTitle && a.timestamp == b.timestamp &&
               a.durationSeconds == b.durationSeconds;
    }
};
