#include "RemoteThumbnailLoader.h"

#include "model/Config.h"
#include "platform/AtomicFile.h"
#include "platform/SafePath.h"
#include "site/VOSClient.h"

#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

/// The first of the files that exists and holds an image. Runs on a worker thread: resources and
/// the disk cache are read and decoded there, never on the main thread.
QImage firstImage(const QStringList &paths)
{
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QImage image = QImage::fromData(file.readAll());
        if (!image.isNull())
            return image;
    }
    return {};
}

} // namespace

RemoteThumbnailLoader::RemoteThumbnailLoader(QObject *parent)
    : RemoteThumbnailLoader(defaultIconsDir(), nullptr, parent)
{}

RemoteThumbnailLoader::RemoteThumbnailLoader(const QString &iconsDir, QNetworkAccessManager *network,
                                             QObject *parent)
    : ImageLoaderBase(parent)
    , m_iconsDir(iconsDir)
    , m_http(network)
{}

QString RemoteThumbnailLoader::defaultIconsDir()
{
    return VOSClient::defaultCacheDir() + u"/icons"_s;
}

void RemoteThumbnailLoader::setNetwork(QNetworkAccessManager *network)
{
    m_http = HttpFetcher(network);
}

std::optional<QString> RemoteThumbnailLoader::cacheName(const QUrl &url)
{
    // Split the path while it is still encoded: "a%2Fb.png" is one component whose name holds a slash,
    // not a directory "a" with a file "b.png".
    const QByteArray encoded = url.path(QUrl::FullyEncoded).toUtf8();
    const QByteArray last = encoded.mid(encoded.lastIndexOf('/') + 1);
    const QString name = QUrl::fromPercentEncoding(last);
    if (!SafePath::isSafeComponent(name))
        return std::nullopt;
    return name;
}

std::optional<PageKey> RemoteThumbnailLoader::thumbnailPage(const QUrl &url)
{
    // Pages name their thumbnails protocol-relative, root-relative or absolute, and some with a query:
    // all reach the same file, so only the host and the path decide.
    const QString host = url.host();
    if (host.isEmpty() ||
        (host != QUrl(Config::assetBase()).host() && host != QUrl(Config::siteBase()).host()))
        return std::nullopt;
    static const QRegularExpression form(uR"(^/dynimg/lqthumb/([^/]+-[1-9][0-9]*)\.jpg$)"_s);
    const QRegularExpressionMatch match = form.match(url.path(QUrl::FullyDecoded));
    if (!match.hasMatch())
        return std::nullopt;
    // The chapter may hold a dash of its own; the page is what follows the last one.
    return PageKey::fromCookieID(match.captured(1));
}

void RemoteThumbnailLoader::setUrl(const QUrl &url)
{
    if (url == m_url)
        return;
    m_url = url;
    Q_EMIT urlChanged();
    // Whatever is still running was for the old address.
    ++m_generation;
    setImage(QImage());
    if (m_url.isEmpty()) {
        setLoading(false);
        return;
    }
    scheduleLoad();
}

void RemoteThumbnailLoader::setFallbackText(const QString &text)
{
    if (text == m_fallbackText)
        return;
    m_fallbackText = text;
    Q_EMIT fallbackTextChanged();
}

void RemoteThumbnailLoader::startScheduledLoad()
{
    load();
}

QCoro::Task<> RemoteThumbnailLoader::load()
{
    const quint64 generation = ++m_generation;
    if (m_url.isEmpty()) {
        setLoading(false);
        co_return;
    }
    setLoading(true);
    const QUrl url = m_url;
    const std::optional<QString> name = cacheName(url);

    QStringList candidates;
    // A downloaded chapter's thumbnail comes first: offline it is the only copy, and online it saves
    // the request. The icon folder lives in the site client's cache, whose root holds the downloads.
    if (const auto page = thumbnailPage(url)) {
        if (const auto file =
                VOSClient::thumbFileUnder(QFileInfo(m_iconsDir).path(), page->chapter, page->page))
            candidates.append(*file);
    }
    std::optional<QString> cacheFile;
    if (name) {
        const qsizetype dot = name->lastIndexOf(u'.');
        const QString stem = dot > 0 ? name->left(dot) : *name;
        if (SafePath::isSafeComponent(stem)) {
            candidates.append(u":/chaptericons/"_s + stem + u".png"_s);
            candidates.append(u":/Resources/chaptericons/"_s + stem + u".png"_s);
        }
        candidates.append(u":/chaptericons/"_s + *name);
        candidates.append(u":/"_s + *name);
        // Image assets come next where the platform has an asset catalogue; this one has none.
        cacheFile = SafePath::under(m_iconsDir, {*name});
        if (cacheFile)
            candidates.append(*cacheFile);
    }

    QPointer<RemoteThumbnailLoader> self(this);
    const auto current = [&self, generation] { return self && self->m_generation == generation; };

    // Named futures, not temporaries: g++ 12 destroys a lambda's captures twice inside a co_await.
    QFuture<QImage> lookup = QtConcurrent::run([candidates] { return firstImage(candidates); });
    const QImage local = co_await lookup;
    if (!current())
        co_return;
    if (!local.isNull()) {
        setImage(local);
        setLoading(false);
        co_return;
    }

    auto response = co_await m_http.get(url, {.maxBytes = maxBytes});
    if (!current())
        co_return;
    if (!response.ok() || response->status != 200) {
        setLoading(false);
        co_return;
    }

    // Only a body that is an image is worth keeping; the write happens beside the decode, off the
    // main thread, and only for a name that stays inside the icon directory.
    QFuture<QImage> decoding = QtConcurrent::run([body = std::move(response).value().body, cacheFile] {
        QImage image = QImage::fromData(body);
        if (!image.isNull() && cacheFile)
            AtomicFile::write(*cacheFile, body);
        return image;
    });
    const QImage downloaded = co_await decoding;
    if (!current())
        co_return;
    if (!downloaded.isNull())
        setImage(downloaded);
    setLoading(false);
}
