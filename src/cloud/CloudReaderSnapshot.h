#pragma once

#include "model/PageKey.h"
#include "model/Result.h"
#include "tracker/PageVisitRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

/// The reading tracker as it travels between devices: one JSON object whose keys are the field names.
/// Every key is required when decoding; there are no defaults.
struct CloudReaderSnapshot
{
    QDateTime updatedAt;
    qint64 vosPagesRead = 0;
    qint64 vosConsecutivePages = 0;
    qint64 bestConsecutivePages = 0;
    QString vosLastPageViewed;
    QString vosBreakingReadthrough;
    bool vosReturningVisitor = false;
    bool httpIsRetina = true;
    QString readerModeRaw;
    QString themePresetRaw;
    double totalReadingSeconds = 0;
    QList<PageKey> favorites;
    QList<PageVisitRecord> history;
    QMap<QString, double> dailyReadingSeconds;
    QMap<QString, qint64> dailyPagesRead;
    QMap<QString, double> chapterReadingSeconds;
    QSet<QString> uniquePagesRead;

    [[nodiscard]] QByteArray toJson() const;
    [[nodiscard]] static Decoded<CloudReaderSnapshot> fromJson(const QByteArray &bytes);

    /// Folds another device's snapshot into this one by the tracker's merge rules: counters and
    /// per-day figures by maximum, sets and bookmarks by union, and the values that cannot be combined
    /// (including the history) from the side with the later time stamp, this side on a tie.
    void absorb(const CloudReaderSnapshot &other);

    /// The combination of several devices' encoded snapshots, taken in the given order; documents
    /// that do not decode are passed over. Nothing when none decodes.
    [[nodiscard]] static std::optional<QByteArray> combineEncoded(const QList<QByteArray> &documents);

    friend bool operator==(const CloudReaderSnapshot &, const CloudReaderSnapshot &) = default;
};
