#pragma once

#include "Result.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

/// One row of the chapter catalogue and the views of it every screen shows.
struct ChapterInfo
{
    QString id;
    QString title;
    qint64 pages = 0;
    std::optional<QString> posted;
    std::optional<qint64> published;
    std::optional<QString> summary;
    std::optional<QString> iconUrl;

    ChapterInfo() = default;
    /// Normalises the id; decoding keeps it as stored, so consumers go through canonicalID().
    ChapterInfo(const QString &id, const QString &title, qint64 pages, std::optional<QString> posted = {},
                std::optional<qint64> published = {}, std::optional<QString> summary = {},
                std::optional<QString> iconUrl = {});

    /// Trims whitespace and line breaks, then spells every "dot" as ".".
    [[nodiscard]] static QString normalizeID(const QString &id);

    [[nodiscard]] QString canonicalID() const { return normalizeID(id); }
    /// Pages online so far, never below 1.
    [[nodiscard]] qint64 availablePages() const;
    /// Volume 1 to 6 by the chapter's number.
    [[nodiscard]] int volume() const;
    [[nodiscard]] bool isIntermission() const;
    [[nodiscard]] QString cleanTitle() const;
    [[nodiscard]] QString displayLabel() const;
    [[nodiscard]] std::optional<QUrl> resolvedIconURL() const;

    [[nodiscard]] static int volumeForID(const QString &id);

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Decoded<ChapterInfo> fromJson(const QJsonValue &value);

    friend bool operator==(const ChapterInfo &, const ChapterInfo &) = default;
};

size_t qHash(const ChapterInfo &chapter, size_t seed = 0) noexcept;
