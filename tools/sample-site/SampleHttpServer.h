#pragma once

#include <QAbstractHttpServer>

#include <functional>

/// One listening port of the sample site. It hands every parsed request, with its socket, to one handler;
/// the handler answers on the socket itself, now or later, or closes it. Qt's routing server wants an answer
/// before its handler returns, which rules out delayed answers, dropped connections and streamed bodies.
class SampleHttpServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QHttpServerRequest &request, QTcpSocket *socket)>;

    explicit SampleHttpServer(Handler handler, QObject *parent = nullptr);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Handler m_handler;
};
