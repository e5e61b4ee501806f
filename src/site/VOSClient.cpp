#include "VOSClient.h"

#include "VOSHTMLParser.h"
#include "model/Config.h"
#include "platform/AtomicFile.h"
#include "platform/Directories.h"
#include "platform/SafePath.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

VOSClient::Limits limits;

std::optional<QByteArray> readNonEmpty(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<QString> VOSClient::decodePageBody(const QByteArray &body)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    // Every byte sequence is valid Latin-1, so this is the last word.
    return QString::fromLatin1(body);
}

VOSClient::VOSClient(const QString &cacheDir, QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_cacheDir(QDir::cleanPath(cacheDir))
    , m_network(network ? network : new QNetworkAccessManager(this))
    , m_http(m_network)
{
    QDir().mkpath(m_cacheDir);
}

QString VOSClient::defaultCacheDir()
{
    return Directories::caches() + u"/inkvale"_s;
}

std::optional<QString> VOSClient::cachePath(const QString &area, const QString &chapter,
                                            const QString &fileName) const
{
    // The chapter id comes from links, cookies and page HTML: it must be one plain name.
    if (!SafePath::isSafeComponent(chapter))
        return std::nullopt;
    QStringList components{area, u"c"_s + chapter};
    if (!fileName.isEmpty())
        components.append(fileName);
    return SafePath::under(m_cacheDir, components);
}

std::optional<QString> VOSClient::pageFile(const PageKey &key) const
{
    return cachePath(u"pages"_s, key.chapter, u"p"_s + QString::number(key.page) + u".json"_s);
}

std::optional<QString> VOSClient::panelFile(const PageKey &key, bool retina, const QString &type) const
{
    const QString suffix = retina ? u"@2x"_s : QString();
    return cachePath(u"panels"_s, key.chapter, u"p"_s + QString::number(key.page) + suffix + u'.' + type);
}

std::optional<QString> VOSClient::thumbFile(const QString &chapter, qint64 page) const
{
    return thumbFileUnder(m_cacheDir, chapter, page);
}

std::optional<QString> VOSClient::thumbFileUnder(const QString &cacheDir, const QString &chapter, qint64 page)
{
    if (!SafePath::isSafeComponent(chapter))
        return std::nullopt;
    return SafePath::under(QDir::cleanPath(cacheDir),
                           {u"thumbs"_s, u"c"_s + chapter, u"thumb-"_s + QString::number(page) + u".jpg"_s});
}

QCoro::Task<SiteResult<PageMetadata>> VOSClient::fetchPageMetadata(PageKey key, bool forceRefresh,
                                                                   std::shared_ptr<CancelToken> cancel)
{
    const auto file = pageFile(key);
    const QUrl url = key.canonicalURL();
    if (!file || !url.isValid())
        co_return SiteError::make(SiteError::Code::badURL);

    if (!forceRefresh) {
        if (const auto bytes = readNonEmpty(file)) {
            auto cached = PageMetadata::fromJsonBytes(*bytes);
            if (cached.ok())
                co_return std::move(cached).value();
        }
    }

    // Named, not temporaries: g++ 12 destroys a temporary holding the token twice inside a co_await.
    const HttpFetcher::Options options{limits.pageIdle, maxPageBytes, false, cancel, limits.pageDeadline};
    auto request = m_http.get(url, options);
    auto response = co_await request;
    if (!response.ok())
        co_return response.error();
    if (!response->status)
        co_return SiteError::make(SiteError::Code::badServerResponse);
    const int status = *response->status;
    // An empty body is not a page: caching it would pin a page of defaults forever.
    if (status < 200 || status > 299 || response->body.isEmpty())
        co_return SiteError::withStatus(SiteError::Code::resourceUnavailable, status);

    const auto html = decodePageBody(response->body);
    if (!html)
        co_return SiteError::make(SiteError::Code::cannotDecodeContentData);

    PageMetadata metadata = m_parser.parseComicPage(key, *html);
    // A record with sections cut short is shown, but the next visit parses the page again rather
    // than reading the shortened record back as the whole page.
    if (metadata.cutSections.isEmpty() && AtomicFile::write(*file, metadata.toCompactJson()))
        Q_EMIT pageCached(metadata);
    co_return metadata;
}

QCoro::Task<SiteResult<VOSClient::PanelData>> VOSClient::fetchPanelData(PageKey key, bool retina,
                                                                        std::shared_ptr<CancelToken> cancel)
{
    static const QString types[] = {u"png"_s, u"jpg"_s};
    const QString suffix = retina ? u"@2x"_s : QString();

    // An unsafe chapter id never reaches the file system or the network.
    if (!SafePath::isSafeComponent(key.chapter))
        co_return SiteError::make(SiteError::Code::badURL);

    for (const QString &type : types) {
        if (auto bytes = readNonEmpty(panelFile(key, retina, type)))
            co_return PanelData{std::move(*bytes), type};
    }

    // Why the last type failed, or the more telling of the two: a 404 for the PNG of a JPEG-only page
    // must not hide a server that failed the JPEG.
    std::optional<SiteError> failure;
    const auto noteFailure = [&failure](const SiteError &error) {
        failure = failure ? SiteError::moreTelling(*failure, error) : error;
    };
    for (const QString &type : types) {
        const QUrl url(Config::assetBase() + u"/comics/"_s + key.chapter + u'/' + QString::number(key.page) +
                           suffix + u'.' + type,
                       QUrl::StrictMode);
        if (!url.isValid())
            continue;
        const HttpFetcher::Options options{limits.imageIdle, maxImageBytes, true, cancel,
                                           limits.imageDeadline};
        auto request = m_http.get(url, options);
        auto response = co_await request;
        // A cancelled fetch must not go on to try the other image type.
        if (!response.ok() && response.error().code == SiteError::Code::cancelled)
            co_return response.error();
        if (!response.ok()) {
            noteFailure(response.error());
            continue;
        }
        if (response->status != 200 || response->body.isEmpty()) {
            noteFailure(
                SiteError::withStatus(SiteError::Code::fileDoesNotExist, response->status.value_or(0)));
            continue;
        }
        if (const auto file = panelFile(key, retina, type); file && AtomicFile::write(*file, response->body))
            Q_EMIT imageCached(key.chapter);
        co_return PanelData{std::move(response).value().body, type};
    }
    // The verdict stays "no such image"; what the failures said travels along for the reader's message.
    SiteError missing = SiteError::make(SiteError::Code::fileDoesNotExist);
    if (failure) {
        missing.networkError = failure->networkError;
        missing.httpStatus = failure->httpStatus;
        missing.tooLarge = failure->tooLarge;
    }
    co_return missing;
}

QCoro::Task<SiteResult<QByteArray>> VOSClient::fetchThumbData(QString chapter, qint64 page,
                                                              std::shared_ptr<CancelToken> cancel)
{
    const auto file = thumbFile(chapter, page);
    if (!file)
        co_return SiteError::make(SiteError::Code::badURL);
    if (auto bytes = readNonEmpty(file))
        co_return std::move(*bytes);

    const QUrl url(Config::assetBase() + u"/dynimg/lqthumb/"_s + chapter + u'-' + QString::number(page) +
                       u".jpg"_s,
                   QUrl::StrictMode);
    if (!url.isValid())
        co_return SiteError::make(SiteError::Code::badURL);

    // Named, not temporaries: g++ 12 destroys a temporary holding the token twice inside a co_await.
    const HttpFetcher::Options options{limits.pageIdle, maxImageBytes, false, cancel, limits.pageDeadline};
    auto request = m_http.get(url, options);
    auto response = co_await request;
    if (!response.ok())
        co_return response.error();
    if (response->status != 200 || response->body.isEmpty())
        co_return SiteError::make(SiteError::Code::resourceUnavailable);
    if (AtomicFile::write(*file, response->body))
        Q_EMIT imageCached(chapter);
    co_return std::move(response).value().body;
}

VOSClient::Limits VOSClient::requestLimits()
{
    return limits;
}

void VOSClient::setRequestLimits(const Limits &newLimits)
{
    limits = newLimits;
}

QString VOSClient::formatByteCount(qint64 bytes)
{
    // A cache that holds anything never reads as zero.
    if (bytes < 1000 * 1000)
        return QString::number(bytes > 0 ? std::max<qint64>(1, qRound64(static_cast<double>(bytes) / 1e3))
                                         : 0) +
               u" KB"_s;
    if (bytes < 1000LL * 1000 * 1000)
        return QString::number(static_cast<double>(bytes) / 1e6, 'f', 1) + u" MB"_s;
    return QString::number(static_cast<double>(bytes) / 1e9, 'f', 2) + u" GB"_s;
}

QCoro::Task<QString> VOSClient::calculateCacheSize() const
{
    const QString root = m_cacheDir;
    // Walking a large cache takes longer than a frame. The future is named rather than awaited as a
    // temporary: g++ 12 destroys a lambda's captures twice when the lambda sits in a co_await expression.
    QFuture<QString> size = QtConcurrent::run([root] {
        if (!QFileInfo(root).isDir())
            return u"0 KB"_s;
        qint64 total = 0;
        QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            total += it.fileInfo().size();
        }
        return formatByteCount(total);
    });
    co_return co_await size;
}

QCoro::Task<> VOSClient::clearCache()
{
    const QString root = m_cacheDir;
    QFuture<void> cleared = QtConcurrent::run([root] {
        QDir(root).removeRecursively();
        QDir().mkpath(root);
    });
    // A caller may let the client go while the files are still being removed.
    const QPointer<VOSClient> self(this);
    co_await cleared;
    if (self)
        Q_EMIT self->cacheCleared();
}

QCoro::Task<> VOSClient::deleteChapterData(QString chapter)
{
    QStringList dirs;
    for (const QString &area : {u"pages"_s, u"panels"_s, u"thumbs"_s}) {
        if (const auto dir = cachePath(area, chapter))
            dirs.append(*dir);
    }
    if (dirs.isEmpty())
        co_return;
    QFuture<void> removed = QtConcurrent::run([dirs] {
        for (const QString &dir : dirs)
            QDir(dir).removeRecursively();
    });
    const QPointer<VOSClient> self(this);
    co_await removed;
    if (self)
        Q_EMIT self->chapterDataDeleted(chapter);
}
