#pragma once

#include "PageVisitRecord.h"
#include "model/PageKey.h"
#include "model/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

/// The tracker's collections as the reader state file holds them. Maps are ordered so that the file
/// reads the same for the same state.
struct ExtraState
{
    QList<PageKey> favorites;
    QList<PageVisitRecord> history;
    QMap<QString, double> dailyReadingSeconds;
    QMap<QString, qint64> dailyPagesRead;
    QMap<QString, double> chapterReadingSeconds;
    QSet<QString> uniquePagesRead;
    std::optional<QDateTime> updatedAt;

    [[nodiscard]] QByteArray toJson() const;
    /// All six collections are required; "updatedAt" is optional.
    [[nodiscard]] static Decoded<ExtraState> fromJson(const QByteArray &bytes);
};
