/*
 * Turns the platform's reachability reports into one offline flag and signals only the step from
 * offline back to online.
 */
#include "NetworkWatch.h"

#include <QNetworkInformation>
#include <QTimer>

NetworkWatch::NetworkWatch(QObject *parent)
    : QObject(parent)
{
    // Loading the backend talks to the system's network service: not while the caller waits.
    QTimer::singleShot(0, this, &NetworkWatch::watchPlatform);
}

void NetworkWatch::watchPlatform()
{
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation *info = QNetworkInformation::instance();
    if (!info)
        return;
    const auto follow = [this](QNetworkInformation::Reachability reachability) {
        // Unknown keeps the last state, so it cannot pass for a return.
        if (reachability == QNetworkInformation::Reachability::Unknown)
            return;
        setOnline(reachability != QNetworkInformation::Reachability::Disconnected);
    };
    connect(info, &QNetworkInformation::reachabilityChanged, this, follow);
    // The signal covers only later changes; this takes in the present state.
    follow(info->reachability());
}

void NetworkWatch::setOnline(bool online)
{
    const bool wasOffline = m_offline;
    // Stored before emitting, so slots already see the new state.
    m_offline = !online;
    if (wasOffline && online)
        Q_EMIT returned();
}
