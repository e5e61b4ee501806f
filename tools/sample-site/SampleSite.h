#pragma once

#include <QCache>
#include <QHash>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QHttpServerRequest;
class QTcpServer;
class QTcpSocket;
class SampleHttpServer;

/// The comic's web site and its asset host, played on 127.0.0.1 for tests and local runs.
///
/// Two ports: siteBase() plays the web site, assetBase() the image host; both answer every route, because
/// pages also name root-relative images that resolve against the web site. Content is generated from the
/// catalogue and is deterministic. Fault switches per exact request path (or for every path) make the
/// answers go wrong in the ways the network does, and every request is counted.
///
/// Routes: /c<chapter>/p<page> (HTML), /comics/<c>/<p>[@2x].png|jpg, /dynimg/lqthumb/<c>-<p>.jpg,
/// /dynimg/chaptericons/<c>.png (and the catalogue's own icon paths), /dynimg/teaser/<c>-<p>.jpg; anything
/// else is 404 with a small HTML page. /__control/… is the out-of-process switchboard (loopback peers only),
/// never counted and never faulted.
///
/// Besides the per-path faults, two site-wide switches change what the pages say: protocol-relative
/// scrubber thumbnails, and chapters published further (or less far) than the catalogue has them.
class SampleSite : public QObject
{
    Q_OBJECT

public:
    /// What goes wrong with the answer to a path. The delay comes first; then a dropped connection ends it;
    /// otherwise the status applies, then the body switches (empty wins over Latin-1 and oversize).
    struct Fault
    {
        /// Answer with this status. From 400 up, a route that would succeed answers with the error page.
        std::optional<int> status = std::nullopt;
        /// Wait this long before answering (or dropping); other requests are served meanwhile.
        int delayMs = 0;
        /// Close the connection without any answer.
        bool dropConnection = false;
        /// Serve HTML encoded as ISO-8859-1; every page carries Latin-1 letters, so it is not valid UTF-8.
        bool latin1Body = false;
        /// Answer with no body at all (Content-Length: 0).
        bool emptyBody = false;
        /// Pad the body to exactly this many bytes (HTML with comments, images with zero bytes), streamed.
        qint64 oversizeBytes = 0;
        /// Answer 307 with this absolute address as the Location instead of the content.
        QString redirectTo = {};
        /// Send the body one byte at a time, this many milliseconds apart: a server that never stalls
        /// long enough for an inactivity timeout and never finishes either.
        int dripMs = 0;
        /// A body without a length that never ends, padding streamed as fast as the peer reads.
        bool endlessBody = false;

        [[nodiscard]] bool isNone() const { return *this == Fault(); }
        friend bool operator==(const Fault &, const Fault &) = default;
    };

    explicit SampleSite(QObject *parent = nullptr);
    ~SampleSite() override;

    /// Starts both ports on 127.0.0.1; 0 lets the system choose. False when a port cannot be had.
    bool listen(quint16 sitePort = 0, quint16 assetPort = 0);
    /// "http://127.0.0.1:PORT", no trailing slash; empty before listen().
    [[nodiscard]] QString siteBase() const { return m_siteBase; }
    [[nodiscard]] QString assetBase() const { return m_assetBase; }
    /// "http://127.0.0.1:PORT" of a server that takes connections and never answers: where a redirect
    /// fault can lead.
    [[nodiscard]] QString silentBase() const { return m_silentBase; }

    /// The path that stands for every path in the fault switches; a path's own fault takes precedence.
    [[nodiscard]] static QString anyPath() { return QStringLiteral("*"); }
    /// Replaces the fault of a request path such as "/c1/p2" (no query); an empty fault clears it.
    void setFault(const QString &path, const Fault &fault);
    /// The fault in force for a request path: its own, else the one for every path, else none.
    [[nodiscard]] Fault faultFor(const QString &path) const;
    void clearFaults();

    /// Requests that arrived for a path (query ignored), on either port, since the last reset.
    [[nodiscard]] int requestCount(const QString &path) const { return m_counts.value(path); }
    [[nodiscard]] int totalRequestCount() const { return m_total; }
    void resetCounts();
    /// Clears the faults, the counts and the site-wide switches.
    void reset();

    /// Off by default: every scrubber thumbnail names its scheme. On, every fourth one is written
    /// "//127.0.0.1:PORT/…", which a reader resolves against https and so cannot load from this site.
    void setProtocolRelativeThumbs(bool on);
    [[nodiscard]] bool protocolRelativeThumbs() const { return m_protocolRelativeThumbs; }
    /// Serves `published` pages of the chapter from now on (at least 1, at most its page count), so a page
    /// can go up while a reader runs: the new page, its images and thumbnail answer 200, and the chapter's
    /// other pages link and list it. Unknown chapters are ignored; reset() returns to the catalogue.
    void publishPages(const QString &chapter, int published);
    /// Pages of the chapter this site serves now; 0 for an unknown chapter. availablePages() stays the
    /// catalogue's count.
    [[nodiscard]] int servedPages(const QString &chapter) const;
    /// The bytes this site serves now for a comic page: its own bases and switches.
    [[nodiscard]] QByteArray servedPageHtml(const QString &chapter, qint64 page) const;

    // The generated truth, for tests.

    [[nodiscard]] static QStringList chapterIds();
    /// The chapter's page count as the catalogue states it; 0 for an unknown chapter.
    [[nodiscard]] static int totalPages(const QString &chapter);
    /// Pages online (published when given, else pages); 0 for an unknown chapter.
    [[nodiscard]] static int availablePages(const QString &chapter);
    [[nodiscard]] static QString newestChapter();
    [[nodiscard]] static int newestPage();
    /// Intermissions and every seventh page (7, 14, …) have no PNG: .png answers 404, .jpg and @2x.jpg 200.
    [[nodiscard]] static bool isJpegOnly(const QString &chapter, qint64 page);
    /// "/comics/<c>/<p>[@2x].png", or .jpg for JPEG-only pages.
    [[nodiscard]] static QString pageImagePath(const QString &chapter, qint64 page, bool retina = false);
    /// 600 × 866, every tenth page a 1200 × 866 spread; retina doubles. The page's img tag states the normal
    /// size.
    [[nodiscard]] static QSize pageImageSize(const QString &chapter, qint64 page, bool retina = false);
    [[nodiscard]] static QSize thumbnailSize();
    [[nodiscard]] static QSize chapterIconSize();
    [[nodiscard]] static QSize teaserSize();
    /// The bytes served for a comic page with the given bases; empty when the site has no such page.
    [[nodiscard]] static QByteArray pageHtml(const QString &chapter, qint64 page, const QString &siteBase,
                                             const QString &assetBase);

Q_SIGNALS:
    /// A counted request arrived (before any delay).
    void requestReceived(const QString &path);
    /// The answer to a counted request is about to go out (after its delay); a request whose client
    /// gave up during the delay never gets this far. Tests order events by it instead of by the clock.
    void answering(const QString &path);

private:
    struct Answer
    {
        int status = 404;
        QByteArray contentType;
        QByteArray body;
        bool isHtml = false;
    };

    void handle(const QHttpServerRequest &request, QTcpSocket *socket);
    void handleControl(const QHttpServerRequest &request, QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QString &path, const Fault &fault, bool headOnly);
    [[nodiscard]] Answer route(const QString &path);
    [[nodiscard]] QByteArray cached(const QString &key, const std::function<QByteArray()> &make);
    /// The switches a page's HTML depends on, as a cache key suffix; empty while they are at their defaults.
    [[nodiscard]] QString pageVariant() const;
    static void streamEndlessly(QTcpSocket *socket, int status, const QByteArray &contentType);
    static void drip(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body,
                     int intervalMs);
    static void send(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body,
                     qint64 length, bool headOnly);

    SampleHttpServer *m_site = nullptr;
    SampleHttpServer *m_assets = nullptr;
    QString m_siteBase;
    QString m_assetBase;
    QString m_silentBase;
    QTcpServer *m_silent = nullptr;
    QHash<QString, Fault> m_faults;
    QHash<QString, int> m_counts;
    int m_total = 0;
    bool m_protocolRelativeThumbs = false;
    /// Canonical chapter id to pages served, only where that differs from the catalogue.
    QHash<QString, int> m_published;
    QCache<QString, QByteArray> m_cache;
};
