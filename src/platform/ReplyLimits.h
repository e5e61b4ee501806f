#pragma once

#include <QtGlobal>

#include <chrono>
#include <memory>

class QNetworkReply;

/// What ended a reply held to limits: it grew past its size cap, or it outlasted its deadline.
struct ReplyLimits
{
    bool tooLarge = false;
    bool pastDeadline = false;
};

/// Aborts the reply once its announced or received size passes `maxBytes`, or once it has run for
/// `deadline`: an answer is read into memory whole, and a server that trickles or never stops must
/// still end. The checks live on the reply and go with it; the returned flags say which fired.
[[nodiscard]] std::shared_ptr<ReplyLimits> limitReply(QNetworkReply *reply, qint64 maxBytes,
                                                      std::chrono::milliseconds deadline);
