#pragma once

#include "ImageLoaderBase.h"

#include "model/PageKey.h"
#include "site/HttpFetcher.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

/// The loading behind a small picture given by address: chapter icons and page thumbnails in lists.
/// A page thumbnail of the site's own form is read from the chapter's download when there is one, so a
/// downloaded chapter's scrubber shows offline. Otherwise it looks among the application's resources,
/// then in a disk cache of its own, and downloads only when both miss; a download that yields an image
/// is written to that cache. Every failure ends
/// quietly in the fallback: no image, nothing reported, nothing written.
///
/// The name of the cache file is the address's last path component, and addresses come from outside:
/// a name that is not one plain file name skips the resources and the disk cache. Such a picture may
/// still be downloaded and shown, but is never written.
class RemoteThumbnailLoader : public ImageLoaderBase
{
    Q_OBJECT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString fallbackText READ fallbackText WRITE setFallbackText NOTIFY fallbackTextChanged)

public:
    /// A picture larger than this is no thumbnail; the download is cut off.
    static constexpr qint64 maxBytes = 8 * 1000 * 1000;

    /// A loader over the user's icon cache and the shared plain HTTP client.
    explicit RemoteThumbnailLoader(QObject *parent = nullptr);
    /// network: an HTTP client other than the site client's; nothing means the shared plain one.
    explicit RemoteThumbnailLoader(const QString &iconsDir, QNetworkAccessManager *network = nullptr,
                                   QObject *parent = nullptr);

    /// caches/inkvale/icons: inside the site client's cache, so clearing that cache clears these too.
    [[nodiscard]] static QString defaultIconsDir();
    /// The plain HTTP client thumbnails share, created on first use on the main thread.
    /// The network the loader fetches through; one for every loader, like a platform's shared
    /// session (a network per row would mean a connection pool per row).
    void setNetwork(QNetworkAccessManager *network);
    /// The folder of the site client's cache where fetched chapter icons are kept. Downloaded chapters
    /// are found beside it, in that cache.
    void setIconsDir(const QString &iconsDir) { m_iconsDir = iconsDir; }

    /// The address's last path component, percent-decoded, or nothing when that is not one plain
    /// file name (empty, "." or "..", or holding a slash, a backslash or a control character).
    [[nodiscard]] static std::optional<QString> cacheName(const QUrl &url);
    /// The page an address of the site's page thumbnails names ("/dynimg/lqthumb/<chapter>-<page>.jpg"
    /// on the site's or its image host's host, whatever the scheme, port or query), else nothing.
    [[nodiscard]] static std::optional<PageKey> thumbnailPage(const QUrl &url);

    [[nodiscard]] QString iconsDir() const { return m_iconsDir; }
    [[nodiscard]] QUrl url() const { return m_url; }
    /// A new address drops the old picture and starts a load on the next turn of the event loop.
    void setUrl(const QUrl &url);
    [[nodiscard]] QString fallbackText() const { return m_fallbackText; }
    void setFallbackText(const QString &text);

    /// Looks the picture up and downloads it when needed. A later load, or a new address, supersedes
    /// one still running.
    QCoro::Task<> load();

Q_SIGNALS:
    void urlChanged();
    void fallbackTextChanged();

private:
    void startScheduledLoad() override;

    QString m_iconsDir;
    HttpFetcher m_http;
    QUrl m_url;
    QString m_fallbackText;
    /// Bumped by every load and every new address; a load that is no longer the latest touches nothing.
    quint64 m_generation = 0;
};
