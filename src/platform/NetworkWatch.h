#pragma once

#include <QObject>

/// Whether the machine is on the network, as far as the platform can tell, and the moment it comes
/// back. Where the platform offers no reachability backend nothing is ever known, and nothing is
/// announced: callers keep their own "Retry".
class NetworkWatch : public QObject
{
    Q_OBJECT

public:
    explicit NetworkWatch(QObject *parent = nullptr);

    /// The platform says the machine is off the network.
    [[nodiscard]] bool isOffline() const { return m_offline; }
    /// A change of reachability, from the platform's backend (or a caller standing in for it).
    void setOnline(bool online);

Q_SIGNALS:
    /// The network came back after the platform reported it gone.
    void returned();

private:
    void watchPlatform();

    bool m_offline = false;
};
