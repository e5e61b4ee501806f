#pragma once

#include "HttpFetcher.h"
#include "SiteError.h"
#include "VOSHTMLParser.h"
#include "model/PageMetadata.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;

/// The only component that talks to the comic's web site and image host. Everything it fetches is
/// kept in a disk cache that it consults first and never expires; offline downloads are that cache.
/// Lives on the main thread; its steps run one at a time and network waits interleave.
class VOSClient : public QObject
{
    Q_OBJECT

public:
    struct PanelData
    {
        QByteArray data;
        /// "png" or "jpg", whichever was found.
        QString type;
    };

    /// Pages larger than this are not comic pages; images larger than the second cap are not ours.
    static constexpr qint64 maxPageBytes = 4 * 1000 * 1000;
    static constexpr qint64 maxImageBytes = 40 * 1000 * 1000;

    /// How long a request may wait for its next bytes, and how long it may take in all.
    struct Limits
    {
        std::chrono::milliseconds pageIdle{25000};
        std::chrono::milliseconds pageDeadline{30000};
        std::chrono::milliseconds imageIdle{60000};
        std::chrono::milliseconds imageDeadline{60000};
    };
    [[nodiscard]] static Limits requestLimits();
    /// For tests, which cannot wait half a minute for a server that never answers.
    static void setRequestLimits(const Limits &limits);

    /// A client over the given network access and cache root; the shared one uses the user's cache
    /// directory.
    explicit VOSClient(const QString &cacheDir, QNetworkAccessManager *network = nullptr,
                       QObject *parent = nullptr);

    [[nodiscard]] static QString defaultCacheDir();

    [[nodiscard]] QString cacheDir() const { return m_cacheDir; }
    [[nodiscard]] QNetworkAccessManager *network() const { return m_network; }
    [[nodiscard]] const VOSHTMLParser &parser() const { return m_parser; }
    /// For tests: a lower work limit reaches, on a small page, what only a huge one would.
    void setParser(const VOSHTMLParser &parser) { m_parser = parser; }

    /// A cancelled token aborts the transfer in flight; the result is then the "cancelled" error and
    /// nothing is written to the cache.
    QCoro::Task<SiteResult<PageMetadata>> fetchPageMetadata(PageKey key, bool forceRefresh = false,
                                                            std::shared_ptr<CancelToken> cancel = {});
    QCoro::Task<SiteResult<PanelData>> fetchPanelData(PageKey key, bool retina,
                                                      std::shared_ptr<CancelToken> cancel = {});
    QCoro::Task<SiteResult<QByteArray>> fetchThumbData(QString chapter, qint64 page,
                                                       std::shared_ptr<CancelToken> cancel = {});

    /// Total size of the cache for display, in KB, MB or GB (decimal units).
    QCoro::Task<QString> calculateCacheSize() const;
    QCoro::Task<> clearCache();
    /// Removes one chapter's pages, panels and thumbnails. Unknown or unsafe ids do nothing.
    QCoro::Task<> deleteChapterData(QString chapter);

    // Where each kind of cached file lives; nothing when the chapter id is not a safe file name.
    [[nodiscard]] std::optional<QString> pageFile(const PageKey &key) const;
    [[nodiscard]] std::optional<QString> panelFile(const PageKey &key, bool retina,
                                                   const QString &type) const;
    [[nodiscard]] std::optional<QString> thumbFile(const QString &chapter, qint64 page) const;
    /// The same place under any cache root, for readers of downloaded chapters that hold no client.
    [[nodiscard]] static std::optional<QString> thumbFileUnder(const QString &cacheDir,
                                                               const QString &chapter, qint64 page);

    [[nodiscard]] static QString formatByteCount(qint64 bytes);
    /// A page body as text: UTF-8 when it is valid UTF-8, else ISO Latin-1.
    [[nodiscard]] static std::optional<QString> decodePageBody(const QByteArray &body);

Q_SIGNALS:
    // What entered and left the cache, for the indexes kept beside it.
    void pageCached(const PageMetadata &page);
    /// A page image or thumbnail of the chapter was stored (reading online caches as it goes).
    void imageCached(const QString &chapter);
    void cacheCleared();
    void chapterDataDeleted(const QString &chapter);

private:
    [[nodiscard]] std::optional<QString> cachePath(const QString &area, const QString &chapter,
                                                   const QString &fileName = {}) const;

    QString m_cacheDir;
    QNetworkAccessManager *m_network;
    HttpFetcher m_http;
    VOSHTMLParser m_parser;
};
