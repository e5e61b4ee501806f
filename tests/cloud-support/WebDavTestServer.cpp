/*
 * Serves WebDAV requests from files and folders held in memory, all on the event loop of the
 * thread that owns the server. Bytes from a socket gather in that connection's buffer until a
 * whole request is there; it is then cut out, counted and logged, and checked for a redirect, the
 * credentials and a fault before its method is applied. Entity tags come from one version counter
 * that each stored file raises, and the active quirk changes how tags are sent or compared. The
 * base URL has a usable port only after listening has started.
 */
#include "WebDavTestServer.h"

#include <QTcpSocket>

#include <QTimer>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

WebDavTestServer::WebDavTestServer(QObject *parent)
    : QObject(parent)
{
    // Folder paths are kept with a closing slash. These two must exist from the start, because PUT
    // and MKCOL answer 409 when the parent folder is not in the set.
    m_folders.insert(u"/"_s);
    m_folders.insert(u"/dav/"_s);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // Without this a short answer waits for the client's delayed ACK.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_connections.insert(socket, {});
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                // The entry goes first, so a late read finds no connection. The socket itself is
                // deleted later because it is still emitting this signal.
                m_connections.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

WebDavTestServer::~WebDavTestServer()
{
    // The keys are copied before the hash is emptied. Cutting the signals before each delete keeps
    // the disconnected handler from running on a socket that is already being destroyed.
    const QList<QTcpSocket *> sockets = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        delete socket;
    }
}

bool WebDavTestServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl WebDavTestServer::baseUrl() const
{
    return QUrl(u"http://127.0.0.1:%1/dav/"_s.arg(m_server.serverPort()));
}

void WebDavTestServer::setCredentials(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

qint64 WebDavTestServer::now() const
{
    // Without a test clock, time follows the request count: the fourth request runs at 4 * 300 =
    // 1200 ms.
    return m_clock ? m_clock() : m_tick * 300;
}

QString WebDavTestServer::normalFolder(const QString &path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

QMap<QString, QByteArray> WebDavTestServer::files() const
{
    QMap<QString, QByteArray> result;
    for (auto it = m_files.cbegin(); it != m_files.cend(); ++it)
        result.insert(it.key(), it->bytes);
    return result;
}

void WebDavTestServer::putFile(const QString &path, const QByteArray &bytes)
{
    Entry &entry = m_files[path];
    entry.bytes = bytes;
    // The counter is shared by the whole tree, so a file that is deleted and put again gets a new
    // tag rather than an old one.
    entry.version = ++m_version;
    entry.modifiedAt = now();
}

void WebDavTestServer::readFrom(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->buffer += socket->readAll();
    // The client sends a request's head and body in two writes; acknowledging at once keeps its
    // Nagle wait from turning every PUT into a 40 ms delayed-ACK stall.
    const int on = 1;
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    // One read can bring part of a request or several at once, so the loop takes out complete
    // requests until the rest is too short.
    while (true) {
        const qsizetype end = it->buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = it->buffer.left(end).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = QUrl::fromPercentEncoding(
            QUrl(QString::fromLatin1(first.value(1))).path(QUrl::FullyEncoded).toLatin1());
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // Header names are stored in lower case, so lookups must use lower case too. Trimming
            // also drops the carriage return that the split on line feeds leaves behind.
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The buffer is left as it is when the body is incomplete; the head is parsed again on the
        // next read. The 4 is the length of the blank-line separator.
        if (it->buffer.size() < end + 4 + length)
            return;
        request.body = it->buffer.mid(end + 4, length);
        it->buffer.remove(0, end + 4 + length);
        handle(socket, request);
        // Handling can abort the socket, which removes its entry at once and makes the old
        // iterator invalid, so the connection is looked up again.
        it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
    }
}

void WebDavTestServer::respond(QTcpSocket *socket, int status, const QByteArray &body,
                               const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    if (m_closeAfterAnswer)
        head += "Connection: close\r\n";
    // The length is sent even for an empty body, so the client knows where the answer ends on a
    // connection that stays open.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    socket->write(head + body);
    if (m_closeAfterAnswer)
        socket->disconnectFromHost();
}

QByteArray WebDavTestServer::tagFor(const Entry &entry, bool forGet) const
{
    QByteArray tag = '"' + QByteArray::number(entry.version) +
                     (forGet && m_quirk == Quirk::suffixedTags ? "-gzip" : "") + '"';
    // With the default clock, a file put at 300 ms still has a weak tag at 1200 ms, 900 ms later,
    // and a strong one at 1500 ms.
    if (m_quirk == Quirk::weakTagsWithinSecond && now() - entry.modifiedAt < 1000)
        tag.prepend("W/");
    return tag;
}

bool WebDavTestServer::tagMatches(const QByteArray &header, const QByteArray &strongTag)
{
    // If-Match compares strongly: a weak tag never matches.
    for (const QByteArray &part : header.split(',')) {
        const QByteArray tag = part.trimmed();
        if (tag == "*" || (!tag.startsWith("W/") && tag == strongTag))
            return true;
    }
    return false;
}

QByteArray WebDavTestServer::propfind(const QString &path, int depth) const
{
    QByteArray xml = R"(<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:">)";
    auto entry = [&](const QString &href, const QByteArray &props) {
        xml += "<D:response><D:href>" + QUrl::toPercentEncoding(href, "/") + "</D:href><D:propstat><D:prop>" +
               props + "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
    };
    const QString folder = normalFolder(path);
    if (m_folders.contains(folder)) {
        entry(folder, "<D:resourcetype><D:collection/></D:resourcetype>");
        if (depth > 0) {
            for (const QString &sub : m_folders) {
                // Only direct children are listed. Under /dav/, the folder /dav/a/ leaves "a" and
                // is listed, while /dav/a/b/ leaves "a/b" and is skipped.
                if (sub != folder && sub.startsWith(folder) &&
                    !sub.mid(folder.size()).chopped(1).contains(u'/'))
                    entry(sub, "<D:resourcetype><D:collection/></D:resourcetype>");
            }
            for (auto it = m_files.cbegin(); it != m_files.cend(); ++it) {
                if (it.key().startsWith(folder) && !it.key().mid(folder.size()).contains(u'/'))
                    entry(it.key(), "<D:resourcetype/><D:getetag>" + tagFor(*it, false) + "</D:getetag>");
            }
        }
    } else if (const auto it = m_files.constFind(path); it != m_files.cend()) {
        entry(path, "<D:resourcetype/><D:getetag>" + tagFor(*it, false) + "</D:getetag>");
    }
    return xml + "</D:multistatus>";
}

void WebDavTestServer::handle(QTcpSocket *socket, const Request &request)
{
    ++m_requests;
    ++m_tick;
    m_log.append(request);
    if (request.headers.contains("authorization"))
        ++m_authorized;
    // The redirect comes before the password check, so it is sent whether or not the request
    // carries credentials.
    if (m_redirectTo.isValid()) {
        QUrl target = m_redirectTo;
        target.setPath(request.path);
        respond(socket, 307, {}, {{"Location", target.toEncoded()}});
        return;
    }
    const QByteArray expected = "Basic " + (m_user + u':' + m_password).toUtf8().toBase64();
    if (request.headers.value("authorization") != expected) {
        respond(socket, 401, {}, {{"WWW-Authenticate", R"(Basic realm="dav")"}});
        return;
    }
    // The fault hook sees only requests with the right credentials, and runs before anything in
    // the tree changes.
    const Fault fault = m_faults ? m_faults(request) : Fault::none;
    if (fault == Fault::fail) {
        respond(socket, 503);
        return;
    }
    if (fault == Fault::timeout)
        return;
    if (fault == Fault::endlessBody) {
        // There is no Content-Length, so the body lasts as long as the connection and the client
        // cannot tell its size in advance.
        socket->write(
            "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nConnection: close\r\n\r\n"
            "<?xml version=\"1.0\"?><d:multistatus xmlns:d=\"DAV:\">");
        const QByteArray chunk = QByteArray(64 * 1024, ' ');
        auto feed = [socket, chunk] {
            // Sixteen chunks of 64 KiB fill the 1 MiB allowance. The next ones are added as the
            // client reads, so the server's own buffer stays bounded.
            while (socket->bytesToWrite() < 1024 * 1024)
                socket->write(chunk);
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, feed);
        feed();
        return;
    }
    const bool isWrite = request.method == "PUT" || request.method == "MKCOL" || request.method == "DELETE";
    // The quirk drops the answers to PUT alone; the fault can also drop those to MKCOL and DELETE.
    const bool loseReply =
        fault == Fault::loseReply || (m_quirk == Quirk::replyLostAfterWrite && request.method == "PUT");
    auto finish = [&](int status, const QByteArray &body = {},
                      const QList<QPair<QByteArray, QByteArray>> &headers = {}) {
        // Only a write that was applied loses its answer.
        if (loseReply && isWrite && status >= 200 && status < 300) {
            socket->abort();
            return;
        }
        respond(socket, status, body, headers);
    };

    const QString path = request.path;
    // The parent of /dav/a/b.json is /dav/a/, and that of the folder /dav/a/ is /dav/. The closing
    // slash must be chopped first, or a folder would come out as its own parent.
    const QString parent =
        path.endsWith(u'/') ? path.chopped(1).section(u'/', 0, -2) + u'/' : path.section(u'/', 0, -2) + u'/';
    if (request.method == "PROPFIND") {
        // Any depth other than 0, including a missing header, lists one level.
        const int depth = request.headers.value("depth", "1") == "0" ? 0 : 1;
        if (!m_folders.contains(normalFolder(path)) && !m_files.contains(path)) {
            respond(socket, 404);
            return;
        }
        respond(socket, 207, propfind(path, depth), {{"Content-Type", "application/xml; charset=utf-8"}});
    } else if (request.method == "GET") {
        const auto it = m_files.constFind(path);
        if (it == m_files.cend()) {
            respond(socket, 404);
            return;
        }
        respond(socket, 200, it->bytes, {{"ETag", tagFor(*it, true)}});
    } else if (request.method == "PUT") {
        if (!m_folders.contains(parent)) {
            finish(409);
            return;
        }
        const auto it = m_files.constFind(path);
        const bool exists = it != m_files.cend();
        if (request.headers.contains("if-none-match") && request.headers.value("if-none-match") == "*" &&
            exists) {
            respond(socket, 412);
            return;
        }
        // A missing file fails the condition before its version is read, so the end iterator is
        // not dereferenced. Weak and suffixed tags end here with 412.
        if (request.headers.contains("if-match") && m_quirk != Quirk::ifMatchIgnored &&
            (!exists ||
             !tagMatches(request.headers.value("if-match"), '"' + QByteArray::number(it->version) + '"'))) {
            respond(socket, 412);
            return;
        }
        putFile(path, request.body);
        QList<QPair<QByteArray, QByteArray>> headers;
        // The entry is looked up afresh because storing the file may have invalidated the earlier
        // iterator.
        if (m_quirk != Quirk::noTagOnPut)
            headers.append({"ETag", tagFor(m_files.value(path), false)});
        finish(exists ? 204 : 201, {}, headers);
    } else if (request.method == "MKCOL") {
        const QString folder = normalFolder(path);
        if (m_folders.contains(folder) || m_files.contains(path)) {
            finish(405);
            return;
        }
        if (!m_folders.contains(parent)) {
            finish(409);
            return;
        }
        m_folders.insert(folder);
        finish(201);
    } else if (request.method == "DELETE") {
        // Only files can be deleted: a folder path is not a key in this map, so it gets 404.
        if (m_files.remove(path) == 0) {
            finish(404);
            return;
        }
        finish(204);
    } else {
        respond(socket, 405);
    }
}
