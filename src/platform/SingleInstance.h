#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QThread;

/// One running app per user and data directory. The first launch listens on a local socket in the
/// user's private runtime directory; a later launch hands its command line to it and exits.
///
/// The socket lives in a directory only the user can enter and is itself user-only, so only the
/// user's own programs can reach it. Messages are bounded in size and shape, and the receiver only
/// ever reads a link or a quick action out of them.
///
/// The socket is served from a thread of its own: a later launch gets its answer at once even while
/// the app's own thread is busy (building its window, writing its files), and the link waits, queued,
/// until the app is free. Answering from the app's thread made such a launch wait out its time limits
/// and then open a second window of its own.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    /// `name` separates independent apps (and test runs); the socket's path is derived from it and
    /// from the user's data directory, so two XDG environments never meet.
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;

    /// Hands `arguments` to a running instance. True when one took them; false when none runs.
    bool sendToRunning(const QStringList &arguments, int timeoutMs = 2000);
    /// Becomes the running instance. A socket left by a crashed instance is replaced. False when the
    /// socket cannot be created.
    bool listen();
    /// Stops answering: the app is on its way out, and a later launch must start on its own.
    void close();
    [[nodiscard]] QString socketPath() const { return m_socketPath; }

    static constexpr qsizetype maximumMessageBytes = 64 * 1024;

Q_SIGNALS:
    /// Another launch's command line (without the program name).
    void argumentsReceived(const QStringList &arguments);

private:
    void acceptConnections(QLocalServer *server);
    QString m_socketPath;
    std::unique_ptr<QThread> m_thread;
    // Made, used and deleted on m_thread only.
    QLocalServer *m_server = nullptr;
};
