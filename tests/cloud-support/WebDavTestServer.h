#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

/// A small WebDAV server on 127.0.0.1 for the cloud tests: PROPFIND, GET, PUT, MKCOL and DELETE over a
/// tree kept in memory, with Basic authentication and switches for the ways real servers get ETags
/// wrong. Its clock is the test's, so the quirks that depend on time are deterministic.
class WebDavTestServer : public QObject
{
    Q_OBJECT

public:
    enum class Quirk
    {
        strict,
        /// If-Match is not checked at all.
        ifMatchIgnored,
        /// A resource changed less than a second ago carries a weak tag (W/"…").
        weakTagsWithinSecond,
        /// GET answers carry the tag with "-gzip" appended, which If-Match then fails to match.
        suffixedTags,
        /// PUT answers carry no ETag.
        noTagOnPut,
        /// Every applied PUT loses its answer: the connection closes after the write.
        replyLostAfterWrite,
    };
    Q_ENUM(Quirk)

    /// What to do with one request, decided by the test.
    enum class Fault
    {
        none,
        /// Answer 503 without applying anything.
        fail,
        /// Never answer; the client's timeout ends it.
        timeout,
        /// Apply the write, then close the connection without an answer.
        loseReply,
        /// Answer 207 with a body that never ends, as fast as the client reads.
        endlessBody,
    };

    struct Request
    {
        QByteArray method;
        QString path;
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;
    };

    explicit WebDavTestServer(QObject *parent = nullptr);
    ~WebDavTestServer() override;

    bool listen();
    [[nodiscard]] QUrl baseUrl() const;
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

    void setCredentials(const QString &user, const QString &password);
    void setQuirk(Quirk quirk) { m_quirk = quirk; }
    /// Milliseconds of the test's clock; by default the server counts 300 ms per request.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    void setFaults(std::function<Fault(const Request &)> faults) { m_faults = std::move(faults); }
    /// Closes each connection after its answer, so clients never resend a request on a connection the
    /// server dropped (their retries would make a run depend on timing).
    void setCloseAfterEachAnswer(bool close) { m_closeAfterAnswer = close; }
    /// Answers every request with a 307 to the same path on another origin.
    void setRedirectTo(const QUrl &origin) { m_redirectTo = origin; }

    /// Every file (path → bytes) and folder in the tree.
    [[nodiscard]] QMap<QString, QByteArray> files() const;
    [[nodiscard]] bool hasFolder(const QString &path) const { return m_folders.contains(normalFolder(path)); }
    void putFile(const QString &path, const QByteArray &bytes);
    [[nodiscard]] int requestCount() const { return m_requests; }
    /// Connections a client holds open now.
    [[nodiscard]] qsizetype openConnections() const { return m_connections.size(); }
    /// How many requests arrived with an Authorization header.
    [[nodiscard]] int authorizedRequests() const { return m_authorized; }
    [[nodiscard]] QList<Request> log() const { return m_log; }
    void clearLog() { m_log.clear(); }

private:
    struct Entry
    {
        QByteArray bytes;
        qint64 version = 0;
        qint64 modifiedAt = 0;
    };
    struct Connection
    {
        QByteArray buffer;
    };

    void readFrom(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const Request &request);
    void respond(QTcpSocket *socket, int status, const QByteArray &body = {},
                 const QList<QPair<QByteArray, QByteArray>> &headers = {});
    [[nodiscard]] QByteArray tagFor(const Entry &entry, bool forGet) const;
    [[nodiscard]] static bool tagMatches(const QByteArray &header, const QByteArray &strongTag);
    [[nodiscard]] static QString normalFolder(const QString &path);
    [[nodiscard]] qint64 now() const;
    [[nodiscard]] QByteArray propfind(const QString &path, int depth) const;

    QTcpServer m_server;
    QHash<QTcpSocket *, Connection> m_connections;
    QMap<QString, Entry> m_files;
    QSet<QString> m_folders;
    QString m_user = QStringLiteral("reader");
    QString m_password = QStringLiteral("secret");
    Quirk m_quirk = Quirk::strict;
    std::function<qint64()> m_clock;
    std::function<Fault(const Request &)> m_faults;
    QUrl m_redirectTo;
    bool m_closeAfterAnswer = false;
    qint64 m_version = 0;
    qint64 m_tick = 0;
    int m_requests = 0;
    int m_authorized = 0;
    QList<Request> m_log;
};
