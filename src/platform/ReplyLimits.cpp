/*
 * Ends a network reply that passes a size cap or a deadline, leaving the cause in shared flags.
 */
#include "ReplyLimits.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

std::shared_ptr<ReplyLimits> limitReply(QNetworkReply *reply, qint64 maxBytes,
                                        std::chrono::milliseconds deadline)
{
    auto limits = std::make_shared<ReplyLimits>();
    const auto checkSize = [reply, limits, maxBytes](qint64 received) {
        if (received > maxBytes && !limits->tooLarge) {
            // Set before abort(), whose finished() handlers may run at once and read it.
            limits->tooLarge = true;
            reply->abort();
        }
    };
    // A declared length over the cap ends the reply early; without one, received bytes decide.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, checkSize] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            checkSize(length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [checkSize](qint64 received, qint64) { checkSize(received); });
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, limits] {
        // A finished reply can outlive its deadline undeleted and must not be marked late.
        if (reply->isFinished())
            return;
        limits->pastDeadline = true;
        reply->abort();
    });
    timer->start(deadline);
    return limits;
}
