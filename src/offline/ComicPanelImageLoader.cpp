#include "ComicPanelImageLoader.h"

#include "site/VOSClient.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

ComicPanelImageLoader::ComicPanelImageLoader(QObject *parent)
    : ComicPanelImageLoader(nullptr, parent)
{}

ComicPanelImageLoader::ComicPanelImageLoader(VOSClient *client, QObject *parent)
    : ImageLoaderBase(parent)
    , m_client(client)
{
    connect(this, &ComicPanelImageLoader::keyChanged, this, &ComicPanelImageLoader::taskKeyChanged);
    connect(this, &ComicPanelImageLoader::retinaChanged, this, &ComicPanelImageLoader::taskKeyChanged);
}

void ComicPanelImageLoader::setClient(VOSClient *client)
{
    m_client = client;
}

QString ComicPanelImageLoader::taskKey() const
{
    return m_key.id() + u'-' + (m_retina ? u"true"_s : u"false"_s);
}

void ComicPanelImageLoader::setKey(const PageKey &key)
{
    const PageKey normalised(key.chapter, key.page);
    if (normalised == m_key)
        return;
    m_key = normalised;
    Q_EMIT keyChanged();
    restart(false);
}

void ComicPanelImageLoader::setChapter(const QString &chapter)
{
    setKey(PageKey(chapter, m_key.page));
}

void ComicPanelImageLoader::setPage(qint64 page)
{
    setKey(PageKey(m_key.chapter, page));
}

void ComicPanelImageLoader::setRetina(bool retina)
{
    if (retina == m_retina)
        return;
    m_retina = retina;
    Q_EMIT retinaChanged();
    restart(true);
}

void ComicPanelImageLoader::restart(bool samePage)
{
    ++m_generation;
    // A picture belongs to its page: another page starts empty, while another resolution of the same
    // page keeps showing the old picture until the new one is ready.
    if (!samePage)
        setImage(QImage());
    setLoadError(std::nullopt);
    if (m_key.chapter.isEmpty()) {
        setLoading(false);
        return;
    }
    if (showDecoded())
        return;
    scheduleLoad();
}

bool ComicPanelImageLoader::showDecoded()
{
    if (!m_decodedCache)
        return false;
    const QImage decoded = m_decodedCache->take(taskKey());
    if (decoded.isNull())
        return false;
    // The running load, if any, was for another task: it no longer holds the guard.
    m_runningGeneration.reset();
    setImage(decoded);
    setLoading(false);
    return true;
}

void ComicPanelImageLoader::setDecodedCache(DecodedPageCache *cache)
{
    if (cache == m_decodedCache)
        return;
    m_decodedCache = cache;
    Q_EMIT decodedCacheChanged();
}

void ComicPanelImageLoader::startScheduledLoad()
{
    // The screen may have decoded the page meanwhile.
    if (!m_key.chapter.isEmpty() && !showDecoded())
        load();
}

void ComicPanelImageLoader::retry()
{
    load();
}

QCoro::Task<> ComicPanelImageLoader::load()
{
    if (m_runningGeneration == m_generation)
        co_return;
    const quint64 generation = m_generation;
    m_runningGeneration = generation;
    setLoading(true);
    setLoadError(std::nullopt);

    QPointer<ComicPanelImageLoader> self(this);
    // Whether this load still speaks for the loader: the loader lives and shows the same task.
    const auto current = [&self, generation] { return self && self->m_generation == generation; };

    if (!m_client) {
        m_runningGeneration.reset();
        m_failureCause = SiteError::causeName(SiteError::Cause::other);
        setLoadError(SiteError::make(SiteError::Code::cancelled).description);
        setLoading(false);
        co_return;
    }

    auto fetched = co_await m_client->fetchPanelData(m_key, m_retina);
    if (!current())
        co_return;

    if (!fetched.ok()) {
        m_runningGeneration.reset();
        m_failureCause = SiteError::causeName(fetched.error().cause());
        m_failureStatus = fetched.error().httpStatus;
        setLoadError(fetched.error().description);
        setLoading(false);
        co_return;
    }

    // A full page takes longer to decode than a frame lasts. The future is named rather than awaited
    // as a temporary: g++ 12 destroys a lambda's captures twice when the lambda sits in a co_await.
    QFuture<QImage> decoding =
        QtConcurrent::run([bytes = std::move(fetched).value().data] { return QImage::fromData(bytes); });
    const QImage decoded = co_await decoding;
    if (!current())
        co_return;

    m_runningGeneration.reset();
    if (decoded.isNull()) {
        m_failureCause = SiteError::causeName(SiteError::Cause::other);
        m_failureStatus = 0;
        setLoadError(invalidImageData.toString());
    } else
        setImage(decoded);
    if (!decoded.isNull() && m_decodedCache)
        m_decodedCache->insert(taskKey(), decoded);
    setLoading(false);
}

void ComicPanelImageLoader::setLoadError(const std::optional<QString> &error)
{
    if (error == m_loadError)
        return;
    m_loadError = error;
    if (!error) {
        m_failureCause.clear();
        m_failureStatus = 0;
    }
    Q_EMIT loadErrorChanged();
}
