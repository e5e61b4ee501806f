/*
 * Plays a small comic site on loopback whose answers can be made to go wrong. Requests on both
 * ports enter handle(), which hands control paths to handleControl() and counts the rest, then
 * passes the path and its fault to answer(), at once or after a delay. answer() takes the content
 * from route() and writes it through send(), drip() or streamEndlessly(). The ports share one set
 * of faults, counts, switches and cached bytes, and handleControl() changes that state through the
 * same methods that C++ callers use. The page HTML carries the two base addresses, so listen() has
 * to succeed before served pages are asked for.
 */
#include "SampleSite.h"

#include "SampleCatalogue.h"
#include "SampleHttpServer.h"
#include "SampleImageMaker.h"
#include "SamplePageWriter.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A budget in bytes, because cached() gives each entry its byte size as the cost.
constexpr qsizetype CacheBytes = 96 * 1024 * 1024;
// Sixteen chunks of 64 KiB fill the 1 MiB StreamWindow below.
constexpr qsizetype PaddingChunk = 64 * 1024;
// Keep this much queued on a socket while streaming padding; the rest is made as the peer reads.
constexpr qint64 StreamWindow = 1024 * 1024;

// The closing slash is part of the prefix, so a plain "/__control" is an ordinary request that is
// counted and can be faulted.
const QString ControlPrefix = u"/__control/"_s;

// A status fault may be any number from 100 to 599, so codes without an entry, such as 418, fall
// back to "Status" and the status line still has a phrase.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

// The chunk is built on the first call and lives until the program ends, so the reference may be
// kept.
const QByteArray &htmlPadding()
{
    static const QByteArray chunk = [] {
        const QByteArray line = "<!-- this page is padded on purpose; a reader should refuse it -->\n";
        // The line is 67 bytes. 65536 / 67 rounds down to 978 lines, which is 10 bytes short, so
        // one more is added and the surplus cut off. The chunk therefore ends inside a comment,
        // which the first "-->" of the next chunk closes.
        return line.repeated(PaddingChunk / line.size() + 1).left(PaddingChunk);
    }();
    return chunk;
}

const QByteArray &binaryPadding()
{
    static const QByteArray chunk(PaddingChunk, '\0');
    return chunk;
}

QByteArray jsonBody(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// "status" and "redirect" are left out when unset, so a missing key means that no such fault is in
// force; the other switches are reported even at their defaults.
QJsonObject faultJson(const SampleSite::Fault &fault)
{
    QJsonObject object;
    if (fault.status) {
        object.insert("status"_L1, *fault.status);
    }
    object.insert("delay"_L1, fault.delayMs);
    object.insert("drop"_L1, fault.dropConnection);
    object.insert("latin1"_L1, fault.latin1Body);
    object.insert("empty"_L1, fault.emptyBody);
    object.insert("oversize"_L1, fault.oversizeBytes);
    if (!fault.redirectTo.isEmpty()) {
        object.insert("redirect"_L1, fault.redirectTo);
    }
    object.insert("drip"_L1, fault.dripMs);
    object.insert("endless"_L1, fault.endlessBody);
    return object;
}

// An empty value means on, so a bare "drop" or "drop=" is enough, while "0" or "no" means off. An
// absent item also reads as empty, so callers check hasQueryItem() first.
bool readSwitch(const QString &value)
{
    return value.isEmpty() || value == "1"_L1 || value.compare("true"_L1, Qt::CaseInsensitive) == 0 ||
           value.compare("yes"_L1, Qt::CaseInsensitive) == 0;
}

} // namespace

SampleSite::SampleSite(QObject *parent)
    : QObject(parent)
    , m_cache(CacheBytes)
{}

SampleSite::~SampleSite()
{
    // The servers own the sockets, and pending delayed answers live on the sockets: end them before the
    // state they would read goes away.
    delete m_site;
    // m_silent needs no delete here: it is a child of this object, its sockets are its own
    // children, and its handler reads none of the site's state.
    delete m_assets;
}

bool SampleSite::listen(quint16 sitePort, quint16 assetPort)
{
    // A second call after a success is refused. A failed call leaves both pointers null, so
    // listening can be tried again with other ports.
    if (m_site) {
        return false;
    }
    auto handler = [this](const QHttpServerRequest &request, QTcpSocket *socket) { handle(request, socket); };
    m_site = new SampleHttpServer(handler, this);
    m_assets = new SampleHttpServer(handler, this);
    const quint16 site = m_site->listen(QHostAddress::LocalHost, sitePort);
    // Port 0 stands for failure here, so the asset port is not tried when the site port could not
    // be had.
    const quint16 assets = site ? m_assets->listen(QHostAddress::LocalHost, assetPort) : 0;
    if (!site || !assets) {
        delete m_site;
        delete m_assets;
        // Without the reset, the destructor would delete the servers a second time and a later
        // listen() would be refused.
        m_site = m_assets = nullptr;
        return false;
    }
    // The address is built from the port that was really bound, so it is right even when the
    // caller passed 0.
    m_siteBase = u"http://127.0.0.1:%1"_s.arg(site);
    m_assetBase = u"http://127.0.0.1:%1"_s.arg(assets);
    // Connections are taken and kept, unanswered, until the peer gives up or the site goes.
    m_silent = new QTcpServer(this);
    // The silent server is optional: if it gets no port, silentBase() stays empty and listen()
    // still returns true.
    if (m_silent->listen(QHostAddress::LocalHost)) {
        m_silentBase = u"http://127.0.0.1:%1"_s.arg(m_silent->serverPort());
        // The pending queue is emptied each time because QTcpServer stops accepting connections
        // once that queue is full.
        connect(m_silent, &QTcpServer::newConnection, m_silent, [server = m_silent] {
            while (QTcpSocket *socket = server->nextPendingConnection())
                socket->setParent(server);
        });
    }
    return true;
}

// A fault with nothing set is removed instead of stored, so the path falls back to the fault for
// anyPath(). With "*" set to 503, an empty fault for "/c1/p2" does not exempt that page: it
// answers 503 as well.
void SampleSite::setFault(const QString &path, const Fault &fault)
{
    if (fault.isNone()) {
        m_faults.remove(path);
    } else {
        m_faults.insert(path, fault);
    }
}

// The two faults are not merged. If "*" has a delay of 500 and "/c1/p2" has status 404, that page
// answers 404 without the delay.
SampleSite::Fault SampleSite::faultFor(const QString &path) const
{
    return m_faults.value(path, m_faults.value(anyPath()));
}

void SampleSite::clearFaults()
{
    m_faults.clear();
}

// The total is the sum of the counts per path, so the two are cleared together.
void SampleSite::resetCounts()
{
    m_counts.clear();
    m_total = 0;
}

void SampleSite::reset()
{
    clearFaults();
    resetCounts();
    m_protocolRelativeThumbs = false;
    // The cache can stay: page keys carry the switches they were made under, and images depend on
    // their path alone.
    m_published.clear();
}

void SampleSite::setProtocolRelativeThumbs(bool on)
{
    m_protocolRelativeThumbs = on;
}

void SampleSite::publishPages(const QString &chapter, int published)
{
    const auto *row = SampleCatalogue::shared().chapter(chapter);
    if (!row) {
        return;
    }
    // For a chapter of 20 pages, 25 becomes 20 and 0 becomes 1. The inner qMax keeps the upper
    // bound from dropping below the lower one if a chapter has no pages.
    const int served = qBound(1, published, qMax(1, row->pages));
    // Only deviations are kept, so a chapter set back to the catalogue's count shares its cached pages.
    if (served == row->availablePages()) {
        m_published.remove(row->id);
    } else {
        m_published.insert(row->id, served);
    }
}

// route() uses this as the page limit for images and thumbnails, so a change by publishPages()
// takes effect with the next request.
int SampleSite::servedPages(const QString &chapter) const
{
    const auto *row = SampleCatalogue::shared().chapter(chapter);
    return row ? m_published.value(row->id, row->availablePages()) : 0;
}

// Each option set here must also show in pageVariant(). Otherwise route() would go on serving HTML
// cached under the old setting.
QByteArray SampleSite::servedPageHtml(const QString &chapter, qint64 page) const
{
    SamplePageWriter::Options options;
    options.protocolRelativeThumbs = m_protocolRelativeThumbs;
    options.servedPages = m_published;
    return SamplePageWriter(m_siteBase, m_assetBase, options).comicPage(chapter, page).toUtf8();
}

QString SampleSite::pageVariant() const
{
    // Any page can change with any chapter's count (the scrubber, the links across chapters), so every
    // deviation goes into every page's key.
    QStringList parts;
    if (m_protocolRelativeThumbs) {
        parts.append(u"thumbs=//"_s);
    }
    QStringList ids = m_published.keys();
    // QHash gives its keys in no fixed order; without sorting, the same switches could produce
    // different keys and miss the cache. With the thumbnail switch on and chapter 120 at 23 pages
    // the suffix is "?thumbs=//&120=23".
    ids.sort();
    for (const QString &id : std::as_const(ids)) {
        parts.append(u"%1=%2"_s.arg(id).arg(m_published.value(id)));
    }
    return parts.isEmpty() ? QString() : u"?"_s + parts.join(u'&');
}

QStringList SampleSite::chapterIds()
{
    QStringList ids;
    for (const auto &chapter : SampleCatalogue::shared().chapters()) {
        ids.append(chapter.id);
    }
    return ids;
}

int SampleSite::totalPages(const QString &chapter)
{
    const auto *row = SampleCatalogue::shared().chapter(chapter);
    return row ? row->pages : 0;
}

int SampleSite::availablePages(const QString &chapter)
{
    const auto *row = SampleCatalogue::shared().chapter(chapter);
    return row ? row->availablePages() : 0;
}

// Relies on the catalogue being ordered from oldest to newest and not being empty, since
// constLast() needs an element.
QString SampleSite::newestChapter()
{
    return SampleCatalogue::shared().chapters().constLast().id;
}

// This is the catalogue's count: being static, it does not see what publishPages() changed on a
// running site.
int SampleSite::newestPage()
{
    return SampleCatalogue::shared().chapters().constLast().availablePages();
}

bool SampleSite::isJpegOnly(const QString &chapter, qint64 page)
{
    return SampleImageMaker::isJpegOnly(SampleCatalogue::normalizeId(chapter), page);
}

QString SampleSite::pageImagePath(const QString &chapter, qint64 page, bool retina)
{
    return SamplePageWriter::pageImagePath(chapter, page, retina);
}

// The size follows from the page number and the retina flag; the chapter plays no part.
QSize SampleSite::pageImageSize(const QString &, qint64 page, bool retina)
{
    return SampleImageMaker::pageSize(page, retina);
}

QSize SampleSite::thumbnailSize()
{
    return SampleImageMaker::thumbnailSize;
}

QSize SampleSite::chapterIconSize()
{
    return SampleImageMaker::chapterIconSize;
}

QSize SampleSite::teaserSize()
{
    return SampleImageMaker::teaserSize;
}

// Uses the writer's default options, so the switches of a running site do not show here;
// servedPageHtml() is the counterpart that includes them.
QByteArray SampleSite::pageHtml(const QString &chapter, qint64 page, const QString &siteBase,
                                const QString &assetBase)
{
    return SamplePageWriter(siteBase, assetBase).comicPage(chapter, page).toUtf8();
}

void SampleSite::handle(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // The path is decoded and has no query, and counts, faults and routes all work on this form.
    // "/c1/p2?x=1" is thus counted and faulted as "/c1/p2".
    const QString path = request.url().path(QUrl::FullyDecoded);
    if (path.startsWith(ControlPrefix)) {
        handleControl(request, socket);
        return;
    }
    ++m_counts[path];
    ++m_total;
    Q_EMIT requestReceived(path);

    // The fault is copied on arrival, so changing it during the delay does not affect this
    // request. The content is made after the delay, in answer(), and so follows the switches as
    // they stand then.
    const Fault fault = faultFor(path);
    const bool headOnly = request.method() == QHttpServerRequest::Method::Head;
    if (fault.delayMs > 0) {
        // The timer lives on the socket: a peer that gives up takes its pending answer with it.
        QTimer::singleShot(fault.delayMs, Qt::PreciseTimer, socket,
                           [this, socket, path, fault, headOnly] { answer(socket, path, fault, headOnly); });
        return;
    }
    answer(socket, path, fault, headOnly);
}

// The first of drop, redirect, endless and drip that is set decides the answer and returns.
// Status, Latin-1, empty and oversize come after these and can be combined.
void SampleSite::answer(QTcpSocket *socket, const QString &path, const Fault &fault, bool headOnly)
{
    Q_EMIT answering(path);
    if (fault.dropConnection) {
        // abort() closes at once without flushing, so the peer sees the connection end with no
        // answer.
        socket->abort();
        return;
    }
    if (!fault.redirectTo.isEmpty()) {
        QByteArray head = "HTTP/1.1 307 Temporary Redirect\r\nServer: inkvale-sample-site\r\nLocation: " +
                          fault.redirectTo.toUtf8() + "\r\nContent-Length: 0\r\n\r\n";
        socket->write(head);
        return;
    }
    Answer reply = route(path);
    // A HEAD answer has no body to stream or drip, so HEAD skips both branches and gets its
    // headers from send().
    if (fault.endlessBody && !headOnly) {
        streamEndlessly(socket, reply.status, reply.contentType);
        return;
    }
    if (fault.dripMs > 0 && !headOnly) {
        drip(socket, reply.status, reply.contentType, reply.body, fault.dripMs);
        return;
    }
    if (fault.status) {
        // Only a route that succeeded has its body swapped. With status 503, an existing page gets
        // the 503 error page, while an unknown path keeps its 404 page under the 503 status line.
        if (*fault.status >= 400 && reply.status < 400) {
            reply.body = SamplePageWriter::errorPage(*fault.status).toUtf8();
            reply.contentType = "text/html; charset=utf-8";
            reply.isHtml = true;
        }
        reply.status = *fault.status;
    }
    // Comes after the status step so that error pages are re-encoded too. The meta tag has to
    // change along with the header, or the two would name different encodings; the replacement
    // needs the tag spelled exactly like this.
    if (fault.latin1Body && reply.isHtml) {
        QString html = QString::fromUtf8(reply.body);
        html.replace(u"<meta charset=\"utf-8\" />"_s, u"<meta charset=\"iso-8859-1\" />"_s);
        reply.body = html.toLatin1();
        reply.contentType = "text/html; charset=iso-8859-1";
    }
    if (fault.emptyBody) {
        reply.body.clear();
    }
    // Measured after the re-encoding, which can shorten the body. For a body of 30,000 bytes, an
    // oversize of 50,000 gives 50,000 and send() pads the missing 20,000; an oversize of 10,000
    // leaves the body whole at 30,000.
    const qint64 length = fault.emptyBody ? 0 : qMax<qint64>(reply.body.size(), fault.oversizeBytes);
    send(socket, reply.status, reply.contentType, reply.body, length, headOnly);
}

// length must not be less than body.size(), because the body is written in full whatever
// Content-Length says. Whatever length exceeds the body is filled with padding.
void SampleSite::send(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body,
                      qint64 length, bool headOnly)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    head += "Server: inkvale-sample-site\r\n";
    if (!contentType.isEmpty()) {
        head += "Content-Type: " + contentType + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(length) + "\r\n\r\n";
    // Without this, the last short segment of a response waits for the client's delayed ACK, which
    // adds tens of milliseconds to requests that a real site answers at once.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->write(head);
    // HEAD still announces the full length, padding included, as GET would.
    if (headOnly) {
        return;
    }
    socket->write(body);
    qint64 remaining = length - body.size();
    if (remaining <= 0) {
        return;
    }

    // Oversized bodies are made as the peer reads them, so 41 MB never sit in memory at once.
    struct Stream
    {
        QByteArray chunk;
        qint64 remaining = 0;
        QMetaObject::Connection connection;
    };
    // The state is shared because connect() keeps its own copy of feed; both copies must count
    // down the same remaining bytes.
    auto stream = std::make_shared<Stream>();
    stream->chunk = contentType.startsWith("text/") ? htmlPadding() : binaryPadding();
    stream->remaining = remaining;
    // Writes until the window is full, then waits for bytesWritten to call it again. For 150,000
    // bytes of padding the writes are 65,536, 65,536 and 18,928.
    auto feed = [socket, stream] {
        while (stream->remaining > 0 && socket->bytesToWrite() < StreamWindow) {
            const qint64 size = qMin<qint64>(stream->remaining, stream->chunk.size());
            socket->write(stream->chunk.constData(), size);
            stream->remaining -= size;
        }
        // The socket may outlive this answer, so the handler is removed once the padding is done
        // and later writes do not call it.
        if (stream->remaining == 0) {
            QObject::disconnect(stream->connection);
        }
    };
    // Connected before the first feed(): a short padding can finish within that call, and the
    // disconnect there needs the stored connection.
    stream->connection = QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
    feed();
}

void SampleSite::streamEndlessly(QTcpSocket *socket, int status, const QByteArray &contentType)
{
    // No length and no end: the answer lasts until the peer closes the connection.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    head += "Server: inkvale-sample-site\r\nConnection: close\r\n";
    if (!contentType.isEmpty()) {
        head += "Content-Type: " + contentType + "\r\n";
    }
    head += "\r\n";
    socket->write(head);
    const QByteArray chunk = contentType.startsWith("text/") ? htmlPadding() : binaryPadding();
    // Keeps no count, unlike the feed in send(), and is not disconnected here; the connection ends
    // with the socket.
    auto feed = [socket, chunk] {
        while (socket->bytesToWrite() < StreamWindow) {
            socket->write(chunk);
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, feed);
    feed();
}

// Announces the full length at once, so the client knows that more is to come. The whole answer
// takes about size times interval: 30,000 bytes at 1000 ms last over eight hours.
void SampleSite::drip(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body,
                      int intervalMs)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    head += "Server: inkvale-sample-site\r\n";
    if (!contentType.isEmpty()) {
        head += "Content-Type: " + contentType + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    // Without this option, the system could hold back single bytes and send several together,
    // which would spoil the even pace.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->write(head);
    // One byte at a time; the timer lives on the socket and ends with it.
    auto *timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body, sent] {
        // Checked before writing, so an empty body stops at the first tick, and otherwise the
        // timer stops one tick after the last byte.
        if (*sent >= body.size()) {
            timer->stop();
            return;
        }
        socket->write(body.constData() + *sent, 1);
        ++*sent;
    });
    timer->start(intervalMs);
}

// Returns a copy because the cache owns its entries and a later insert may evict them. make() runs
// only on a miss.
QByteArray SampleSite::cached(const QString &key, const std::function<QByteArray()> &make)
{
    if (const QByteArray *bytes = m_cache.object(key)) {
        return *bytes;
    }
    const QByteArray bytes = make();
    // An entry that costs more than the whole budget is deleted by insert() at once, so the local
    // bytes are returned, not the cached object. The minimum cost of 1 makes empty results count
    // towards the budget too.
    m_cache.insert(key, new QByteArray(bytes), qMax<qsizetype>(1, bytes.size()));
    return bytes;
}

// The path arrives decoded and without a query. A path that matches no pattern, or that matches
// but names nothing the site serves, falls through to the 404 at the end.
SampleSite::Answer SampleSite::route(const QString &path)
{
    static const QRegularExpression pagePattern(u"^/c([^/]+)/p(\\d+)$"_s);
    static const QRegularExpression imagePattern(u"^/comics/([^/]+)/(\\d+)(@2x)?\\.(png|jpg)$"_s);
    static const QRegularExpression thumbPattern(u"^/dynimg/lqthumb/([^/]+)-(\\d+)\\.jpg$"_s);
    static const QRegularExpression iconPattern(u"^/dynimg/chaptericons/(.+)\\.png$"_s);
    static const QRegularExpression teaserPattern(u"^/dynimg/teaser/([^/]+)-(\\d+)\\.jpg$"_s);

    const SampleCatalogue &catalogue = SampleCatalogue::shared();
    auto found = [](QByteArray type, QByteArray body) {
        return Answer{200, std::move(type), std::move(body), false};
    };

    if (const auto pageMatch = pagePattern.match(path); pageMatch.hasMatch()) {
        const QString chapter = SampleCatalogue::normalizeId(pageMatch.captured(1));
        const qint64 page = pageMatch.captured(2).toLongLong();
        const QByteArray html = cached(path + pageVariant(), [&] { return servedPageHtml(chapter, page); });
        // Empty HTML means that there is no such page. The empty result is cached as well, and the
        // request goes on to the 404.
        if (!html.isEmpty()) {
            return {200, "text/html; charset=utf-8", html, true};
        }
    } else if (const auto imageMatch = imagePattern.match(path); imageMatch.hasMatch()) {
        const auto *chapter = catalogue.chapter(imageMatch.captured(1));
        // A number too large for qint64 reads as 0, which the test for page >= 1 turns away.
        const qint64 page = imageMatch.captured(2).toLongLong();
        const bool retina = !imageMatch.captured(3).isEmpty();
        const bool png = imageMatch.captured(4) == "png"_L1;
        // The limit is checked before the cache is asked, so an image cached while its page was
        // published is not served once the chapter is set back. A .png request for a JPEG-only
        // page is refused here too.
        if (chapter && page >= 1 && page <= servedPages(chapter->id) &&
            !(png && SampleImageMaker::isJpegOnly(chapter->id, page))) {
            const auto format = png ? SampleImageMaker::Format::Png : SampleImageMaker::Format::Jpeg;
            return found(png ? "image/png" : "image/jpeg", cached(path, [&] {
                             return SampleImageMaker::pageImage(chapter->id, page, retina, format);
                         }));
        }
    } else if (const auto thumbMatch = thumbPattern.match(path); thumbMatch.hasMatch()) {
        const auto *chapter = catalogue.chapter(thumbMatch.captured(1));
        const qint64 page = thumbMatch.captured(2).toLongLong();
        if (chapter && page >= 1 && page <= servedPages(chapter->id)) {
            return found("image/jpeg",
                         cached(path, [&] { return SampleImageMaker::thumbnail(chapter->id, page); }));
        }
    } else if (const auto teaserMatch = teaserPattern.match(path); teaserMatch.hasMatch()) {
        const auto *chapter = catalogue.chapter(teaserMatch.captured(1));
        const qint64 page = teaserMatch.captured(2).toLongLong();
        // Measured against the chapter's full page count, not servedPages(), so a page that is not
        // yet up can already have a teaser.
        if (chapter && page >= 1 && page <= chapter->pages) {
            return found("image/jpeg",
                         cached(path, [&] { return SampleImageMaker::teaser(chapter->id, page); }));
        }
    } else if (const auto iconMatch = iconPattern.match(path); iconMatch.hasMatch()) {
        const auto *chapter = catalogue.chapter(iconMatch.captured(1));
        if (!chapter) {
            // Some icons have paths that do not contain the chapter id, so the whole path is
            // looked up when the id finds nothing.
            chapter = catalogue.chapterWithIconPath(path);
        }
        if (chapter) {
            return found("image/png",
                         cached(path, [&] { return SampleImageMaker::chapterIcon(chapter->id); }));
        }
    }
    return {404, "text/html; charset=utf-8", SamplePageWriter::errorPage(404).toUtf8(), true};
}

void SampleSite::handleControl(const QHttpServerRequest &request, QTcpSocket *socket)
{
    auto reply = [socket](int status, const QJsonObject &object) {
        send(socket, status, "application/json", jsonBody(object), jsonBody(object).size(), false);
    };
    if (!request.remoteAddress().isLoopback()) {
        reply(403, {{"error"_L1, "the control endpoint answers loopback peers only"_L1}});
        return;
    }
    // "/__control/fault" leaves "fault".
    const QString command = request.url().path(QUrl::FullyDecoded).mid(ControlPrefix.size());
    const QUrlQuery query = request.query();
    // Decoded like the path in handle(), so that "%2Fc1%2Fp2" gives the key "/c1/p2" that requests
    // are looked up by.
    const QString path = query.queryItemValue(u"path"_s, QUrl::FullyDecoded);
    const bool post = request.method() == QHttpServerRequest::Method::Post;
    const bool get = request.method() == QHttpServerRequest::Method::Get;

    if (command == "fault"_L1) {
        if (!post) {
            reply(405, {{"error"_L1, "use POST"_L1}});
            return;
        }
        if (path.isEmpty()) {
            reply(400, {{"error"_L1, "give the request path as path=/c1/p2, or path=* for every path"_L1}});
            return;
        }
        // Starts from an empty fault, so a POST replaces the path's earlier switches instead of
        // adding to them. A POST with nothing but a path clears its fault.
        Fault fault;
        bool valid = true;
        // One bad number clears valid for good, since later calls can only keep or lower it.
        // Parsing goes on, but nothing is stored until valid is checked at the end.
        auto number = [&](const QString &key) -> qint64 {
            bool ok = true;
            const qint64 value = query.queryItemValue(key).toLongLong(&ok);
            valid = valid && ok && value >= 0;
            return value;
        };
        if (query.hasQueryItem(u"status"_s)) {
            fault.status = static_cast<int>(number(u"status"_s));
            valid = valid && *fault.status >= 100 && *fault.status <= 599;
        }
        if (query.hasQueryItem(u"delay"_s)) {
            // Capped at 600,000 ms, ten minutes, before the cast, so the value fits an int: 900000
            // becomes 600000.
            fault.delayMs = static_cast<int>(qMin<qint64>(number(u"delay"_s), 600'000));
        }
        if (query.hasQueryItem(u"oversize"_s)) {
            fault.oversizeBytes = number(u"oversize"_s);
        }
        fault.dropConnection = query.hasQueryItem(u"drop"_s) && readSwitch(query.queryItemValue(u"drop"_s));
        fault.latin1Body = query.hasQueryItem(u"latin1"_s) && readSwitch(query.queryItemValue(u"latin1"_s));
        fault.emptyBody = query.hasQueryItem(u"empty"_s) && readSwitch(query.queryItemValue(u"empty"_s));
        fault.endlessBody =
            query.hasQueryItem(u"endless"_s) && readSwitch(query.queryItemValue(u"endless"_s));
        if (query.hasQueryItem(u"drip"_s)) {
            fault.dripMs = static_cast<int>(qMin<qint64>(number(u"drip"_s), 600'000));
        }
        if (query.hasQueryItem(u"redirect"_s)) {
            // "silent" stands for this site's silent server, whose port a caller cannot know.
            const QString target = query.queryItemValue(u"redirect"_s, QUrl::FullyDecoded);
            fault.redirectTo = target == u"silent"_s ? m_silentBase + path : target;
        }
        if (!valid) {
            reply(400, {{"error"_L1, "status is 100 to 599; delay and oversize are whole numbers"_L1}});
            return;
        }
        setFault(path, fault);
        // Reports the fault in force, not the one sent: after clearing a path while "*" has a
        // fault, the reply shows the fault of "*".
        reply(200, {{"path"_L1, path}, {"fault"_L1, faultJson(faultFor(path))}});
    } else if (command == "protocol-relative-thumbs"_L1) {
        if (!post) {
            reply(405, {{"error"_L1, "use POST"_L1}});
            return;
        }
        // Without "on" the command switches the thumbnails on; "on=0" switches them off.
        setProtocolRelativeThumbs(!query.hasQueryItem(u"on"_s) || readSwitch(query.queryItemValue(u"on"_s)));
        reply(200, {{"protocolRelativeThumbs"_L1, m_protocolRelativeThumbs}});
    } else if (command == "publish"_L1) {
        if (!post) {
            reply(405, {{"error"_L1, "use POST"_L1}});
            return;
        }
        const QString chapter = query.queryItemValue(u"chapter"_s, QUrl::FullyDecoded);
        bool ok = false;
        const int pages = query.queryItemValue(u"pages"_s).toInt(&ok);
        // A count above the chapter's pages is not an error. publishPages() limits it, and the
        // reply reads servedPages() back, so pages=99 for a chapter of 20 pages answers 20.
        if (servedPages(chapter) == 0 || !ok || pages < 1) {
            reply(400, {{"error"_L1, "give a catalogue chapter and a page count of 1 or more, as "
                                     "chapter=120&pages=23"_L1}});
            return;
        }
        publishPages(chapter, pages);
        reply(200,
              {{"chapter"_L1, SampleCatalogue::normalizeId(chapter)}, {"pages"_L1, servedPages(chapter)}});
    } else if (command == "reset"_L1) {
        if (!post) {
            reply(405, {{"error"_L1, "use POST"_L1}});
            return;
        }
        reset();
        reply(200, {{"reset"_L1, true}});
    } else if (command == "count"_L1) {
        if (!get) {
            reply(405, {{"error"_L1, "use GET"_L1}});
            return;
        }
        // The total covers all counted paths even when one path is asked for. A path that was not
        // requested since the last reset answers 0.
        QJsonObject object{{"total"_L1, m_total}};
        if (!path.isEmpty()) {
            object.insert("path"_L1, path);
            object.insert("count"_L1, requestCount(path));
        } else {
            QJsonObject paths;
            for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it) {
                paths.insert(it.key(), it.value());
            }
            object.insert("paths"_L1, paths);
        }
        reply(200, object);
    } else if (command == "faults"_L1) {
        QJsonObject faults;
        for (auto it = m_faults.cbegin(); it != m_faults.cend(); ++it) {
            faults.insert(it.key(), faultJson(it.value()));
        }
        // Lists only chapters whose count differs from the catalogue; an empty object means that
        // none does.
        QJsonObject published;
        for (auto it = m_published.cbegin(); it != m_published.cend(); ++it) {
            published.insert(it.key(), it.value());
        }
        reply(200, {{"faults"_L1, faults},
                    {"protocolRelativeThumbs"_L1, m_protocolRelativeThumbs},
                    {"published"_L1, published}});
    } else {
        reply(404,
              {{"error"_L1, "unknown control; try fault, protocol-relative-thumbs, publish, reset, count "
                            "or faults"_L1}});
    }
}
