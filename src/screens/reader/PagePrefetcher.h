#pragma once

#include "model/PageKey.h"
#include "offline/DecodedPageCache.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>

class CancelToken;
class ChapterRepository;
class VOSClient;

/// Reads ahead of the page on screen: once its record and its picture have settled, the next two
/// pages are fetched into the disk cache and the very next one is decoded, so a turn shows it at once.
/// It waits for both so that reading ahead never competes with the page being looked at. A page the
/// site serves beyond the catalogue's count is noted in the catalogue; a page the site does not serve
/// ends the reading ahead there.
class PagePrefetcher : public QObject
{
    Q_OBJECT

public:
    PagePrefetcher(ChapterRepository &catalogue, QObject *parent = nullptr);
    ~PagePrefetcher() override;

    void setClient(VOSClient *client) { m_client = client; }
    [[nodiscard]] DecodedPageCache *decoded() { return &m_decoded; }

    /// The key of a page's picture in a resolution, as the page view's loader names its task.
    [[nodiscard]] static QString taskKey(const PageKey &key, bool retina);

    /// Another page is on its way to the screen: whatever was being read ahead stops.
    void pageChanged(const PageKey &key, bool retina);
    /// The shown page's record has settled (loaded or failed), with the total it gives its chapter.
    void recordSettled(qint64 total);
    /// The shown page's picture (by its task key) is on screen or failed.
    void imageSettled(const QString &taskKey);
    /// Stops reading ahead; it starts again when the page settles anew.
    void stop();

    /// The page "next" leads to from a page of a chapter with the given total; nothing past the end.
    [[nodiscard]] std::optional<PageKey> pageAfter(const PageKey &key, qint64 total) const;

Q_SIGNALS:
    /// Reading ahead has finished or given up.
    void finished();

private:
    void maybeStart();
    QCoro::Task<> run(quint64 generation, std::shared_ptr<CancelToken> cancel);

    ChapterRepository &m_catalogue;
    QPointer<VOSClient> m_client;
    DecodedPageCache m_decoded;
    PageKey m_key;
    bool m_retina = false;
    qint64 m_total = 0;
    bool m_recordSettled = false;
    bool m_imageSettled = false;
    bool m_started = false;
    quint64 m_generation = 0;
    std::shared_ptr<CancelToken> m_cancel;
};
