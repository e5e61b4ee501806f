/*
 * Passes each request and its socket straight to the stored handler and reports it as handled,
 * whether or not an answer has been sent yet.
 */
#include "SampleHttpServer.h"

#include <QTcpSocket>

SampleHttpServer::SampleHttpServer(Handler handler, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_handler(std::move(handler))
{}

bool SampleHttpServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    m_handler(request, socket);
    return true;
}

void SampleHttpServer::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    // Never reached: every request is handled above.
    socket->abort();
}
