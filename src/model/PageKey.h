#pragma once

#include "Result.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

/// The address of one comic page: a chapter id and a 1-based page number. It keys the disk cache,
/// the tracker's sets, the cookie mirror, deep links and the widget.
struct PageKey
{
    QString chapter;
    qint64 page = 1;

    PageKey() = default;
    /// Normalises the chapter id and raises a page below 1 to 1.
    PageKey(const QString &chapter, qint64 page);

    /// A key holding exactly the given values, as decoding does.
    [[nodiscard]] static PageKey raw(const QString &chapter, qint64 page);

    /// chapter + "-" + page: the form of the site's tracking cookies and of the tracker's sets.
    [[nodiscard]] QString id() const;
    [[nodiscard]] QString toCookieID() const { return id(); }
    [[nodiscard]] static std::optional<PageKey> fromCookieID(const QString &text);

    /// The page's address on the web site; invalid when the chapter text cannot form one.
    [[nodiscard]] QUrl canonicalURL() const;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Decoded<PageKey> fromJson(const QJsonValue &value);

    friend bool operator==(const PageKey &, const PageKey &) = default;
    /// Reading order: chapters by their decimal value (non-numeric ones count as 0), then pages.
    friend bool operator<(const PageKey &a, const PageKey &b);
    friend bool operator>(const PageKey &a, const PageKey &b) { return b < a; }
    friend bool operator<=(const PageKey &a, const PageKey &b) { return !(b < a); }
    friend bool operator>=(const PageKey &a, const PageKey &b) { return !(a < b); }
};

size_t qHash(const PageKey &key, size_t seed = 0) noexcept;
