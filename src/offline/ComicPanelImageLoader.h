#pragma once

#include "DecodedPageCache.h"
#include "ImageLoaderBase.h"

#include "model/PageKey.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class VOSClient;

/// The loading behind a view of one comic page image: fetched through the site client (its disk cache
/// first), decoded away from the main thread, and published as observable state. Nothing is kept
/// beyond the loader's own life: the disk cache is the only memory between views.
///
/// Setting the page or the resolution starts a load on the next turn of the event loop, so a chapter,
/// a page and a retina flag set one after another cost a single fetch. A load still running for the
/// previous page or resolution is abandoned: its result is dropped whenever it arrives.
class ComicPanelImageLoader : public ImageLoaderBase
{
    Q_OBJECT
    Q_PROPERTY(QString chapter READ chapter WRITE setChapter NOTIFY keyChanged)
    Q_PROPERTY(qint64 page READ page WRITE setPage NOTIFY keyChanged)
    Q_PROPERTY(bool retina READ retina WRITE setRetina NOTIFY retinaChanged)
    Q_PROPERTY(QString taskKey READ taskKey NOTIFY taskKeyChanged)
    /// The last failure's message; empty when there is none.
    Q_PROPERTY(QString loadError READ loadErrorText NOTIFY loadErrorChanged)
    Q_PROPERTY(bool hasLoadError READ hasLoadError NOTIFY loadErrorChanged)
    /// Why the last load failed: "offline", "notFound", "server", "tooLarge" or "other"; empty without a
    /// failure.
    Q_PROPERTY(QString failureCause READ failureCause NOTIFY loadErrorChanged)
    /// The HTTP status behind the failure; 0 when none arrived.
    Q_PROPERTY(int failureStatus READ failureStatus NOTIFY loadErrorChanged)
    Q_PROPERTY(
        DecodedPageCache *decodedCache READ decodedCache WRITE setDecodedCache NOTIFY decodedCacheChanged)

public:
    /// The message for bytes that arrived but are not an image.
    static constexpr QStringView invalidImageData = u"Invalid image data";

    /// A loader without a client loads nothing until it is given one (QML makes loaders this way).
    explicit ComicPanelImageLoader(QObject *parent = nullptr);
    explicit ComicPanelImageLoader(VOSClient *client, QObject *parent = nullptr);
    void setClient(VOSClient *client);

    [[nodiscard]] PageKey key() const { return m_key; }
    /// Sets chapter and page at once; the chapter id is normalised and a page below 1 becomes 1.
    void setKey(const PageKey &key);
    [[nodiscard]] QString chapter() const { return m_key.chapter; }
    void setChapter(const QString &chapter);
    [[nodiscard]] qint64 page() const { return m_key.page; }
    void setPage(qint64 page);
    [[nodiscard]] bool retina() const { return m_retina; }
    void setRetina(bool retina);

    [[nodiscard]] const std::optional<QString> &loadError() const { return m_loadError; }
    [[nodiscard]] QString loadErrorText() const { return m_loadError.value_or(QString()); }
    [[nodiscard]] bool hasLoadError() const { return m_loadError.has_value(); }
    [[nodiscard]] QString failureCause() const { return m_failureCause; }
    [[nodiscard]] int failureStatus() const { return m_failureStatus; }

    /// Chapter id + "-" + page + "-" + "true" or "false": what a load is for. A load restarts only
    /// when this text changes.
    [[nodiscard]] QString taskKey() const;

    /// Fetches and decodes the current page. Returns at once while a load for the same page and
    /// resolution is running, so overlapping triggers are harmless.
    QCoro::Task<> load();
    /// Loads again, typically after a failure.
    Q_INVOKABLE void retry();

    /// Pictures decoded ahead by the screen that owns this view: a page found there is shown at once,
    /// without a fetch, and every page this loader decodes is offered to it. Not owned.
    [[nodiscard]] DecodedPageCache *decodedCache() const { return m_decodedCache; }
    void setDecodedCache(DecodedPageCache *cache);

Q_SIGNALS:
    void keyChanged();
    void retinaChanged();
    void taskKeyChanged();
    void loadErrorChanged();
    void decodedCacheChanged();

private:
    /// The page or the resolution changed: abandon the running load and schedule one for the new task.
    void restart(bool samePage);
    void startScheduledLoad() override;
    void setLoadError(const std::optional<QString> &error);

    /// Shows the picture for the current task from the decoded cache; false when it is not there.
    bool showDecoded();

    QPointer<VOSClient> m_client;
    QPointer<DecodedPageCache> m_decodedCache;
    PageKey m_key;
    bool m_retina = false;
    std::optional<QString> m_loadError;
    QString m_failureCause;
    int m_failureStatus = 0;

    /// Bumped whenever the page or the resolution changes. A load remembers the generation it began
    /// in and gives up, touching nothing, once that is no longer the current one.
    quint64 m_generation = 0;
    /// The generation whose load is running, if any: the one-load-at-a-time guard. An abandoned load
    /// no longer holds it, which is how the next page's load gets past it.
    std::optional<quint64> m_runningGeneration;
};
