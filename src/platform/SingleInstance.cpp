#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr char acknowledgement = '\x06';

QByteArray encode(const QStringList &arguments)
{
    const QByteArray body =
        QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    QByteArray frame;
    QDataStream(&frame, QIODevice::WriteOnly) << quint32(body.size());
    return frame + body;
}

/// The arguments in a complete frame; nothing for anything but a bounded array of texts.
std::optional<QStringList> decode(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QStringList arguments;
    for (const QJsonValue &value : document.array()) {
        if (!value.isString())
            return std::nullopt;
        arguments.append(value.toString());
    }
    return arguments;
}

/// sizeof(sockaddr_un::sun_path) on Linux less two: Qt keeps room for a leading and a trailing zero
/// (its abstract-namespace form) even for a socket in the file system, so 107 bytes already fail.
constexpr qsizetype socketPathLimit = 107;

/// "<temp>/inkvale-<uid>", made private to the user; empty when it exists but is not a directory that
/// only this user owns and can enter (someone else may have made it to catch the socket).
QString privateTemporaryDirectory()
{
    const QString path = QDir::tempPath() + u"/inkvale-"_s + QString::number(::getuid());
    const QByteArray encoded = QFile::encodeName(path);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat info
    {};
    if (::lstat(encoded.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 0077) != 0)
        return {};
    return path;
}

} // namespace

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
{
    // The runtime directory is private to the user (Qt insists on mode 0700 and creates it so).
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    const QByteArray scope =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toUtf8() + '\0' + name.toUtf8();
    const QString tag =
        QString::fromLatin1(QCryptographicHash::hash(scope, QCryptographicHash::Sha256).toHex().left(16));
    const QString file = name + u'-' + tag + u".sock"_s;
    m_socketPath = QDir(runtime).filePath(file);
    // A socket's path has a small fixed limit; a runtime directory deep in the file system (a build
    // tree, a home on a long mount path) would leave the app unable to listen, and every launch would
    // open a window of its own.
    if (QFile::encodeName(m_socketPath).size() >= socketPathLimit) {
        const QString fallback = privateTemporaryDirectory();
        if (!fallback.isEmpty())
            m_socketPath = QDir(fallback).filePath(file);
    }
}

SingleInstance::~SingleInstance()
{
    close();
}

bool SingleInstance::sendToRunning(const QStringList &arguments, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    const QByteArray frame = encode(arguments);
    if (frame.size() > maximumMessageBytes + 4)
        return false;
    socket.write(frame);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The running instance answers once it has taken the message; without the answer this launch
    // carries on as the app itself rather than dropping the link.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.read(1) == QByteArray(1, acknowledgement);
}

bool SingleInstance::listen()
{
    if (m_server)
        return true;
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(u"single-instance"_s);
    thread->start();
    auto *server = new QLocalServer;
    server->moveToThread(thread.get());
    bool listening = false;
    QMetaObject::invokeMethod(
        server,
        [this, server, &listening] {
            server->setSocketOptions(QLocalServer::UserAccessOption);
            if (!server->listen(m_socketPath)) {
                // Either another instance just started (it answers) or a crashed one left its socket.
                QLocalSocket probe;
                probe.connectToServer(m_socketPath);
                if (probe.waitForConnected(500))
                    return;
                QLocalServer::removeServer(m_socketPath);
                if (!server->listen(m_socketPath))
                    return;
            }
            connect(server, &QLocalServer::newConnection, server,
                    [this, server] { acceptConnections(server); });
            listening = true;
        },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        QMetaObject::invokeMethod(
            server, [server] { delete server; }, Qt::BlockingQueuedConnection);
        thread->quit();
        thread->wait();
        return false;
    }
    m_server = server;
    m_thread = std::move(thread);
    return true;
}

void SingleInstance::close()
{
    if (!m_server)
        return;
    // Closing removes the socket file; a launch after this starts on its own.
    QMetaObject::invokeMethod(
        m_server, [server = m_server] { delete server; }, Qt::BlockingQueuedConnection);
    m_server = nullptr;
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}

void SingleInstance::acceptConnections(QLocalServer *server)
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that never finishes its message is dropped rather than kept forever.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        // Read on the server's thread; the signal reaches the app's thread queued.
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (socket->property("done").toBool())
                return;
            QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
            if (buffer.size() < 4) {
                socket->setProperty("buffer", buffer);
                return;
            }
            quint32 length = 0;
            QDataStream(buffer.left(4)) >> length;
            if (length > quint32(maximumMessageBytes)) {
                socket->abort();
                return;
            }
            if (buffer.size() < qsizetype(length) + 4) {
                socket->setProperty("buffer", buffer);
                return;
            }
            socket->setProperty("done", true);
            socket->setProperty("buffer", QVariant());
            const std::optional<QStringList> arguments = decode(buffer.mid(4, length));
            if (!arguments) {
                socket->abort();
                return;
            }
            socket->write(QByteArray(1, acknowledgement));
            socket->flush();
            // Emitted on the app's thread, whenever it is free; dropped if the instance is gone.
            QMetaObject::invokeMethod(
                this, [this, arguments = *arguments] { Q_EMIT argumentsReceived(arguments); },
                Qt::QueuedConnection);
        });
    }
}
