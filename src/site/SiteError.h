#pragma once

#include "model/Result.h"

#include <QNetworkReply>
#include <QString>

/// How a request to the comic's site or image host failed. The five named codes are the client's own
/// verdicts; `transport` carries the network layer's error unchanged.
struct SiteError
{
    enum class Code
    {
        badServerResponse,
        resourceUnavailable,
        cannotDecodeContentData,
        fileDoesNotExist,
        badURL,
        cancelled,
        transport,
        /// The answer was larger than the request allows; cut off, never buffered whole.
        tooLarge,
        /// A redirect led away from the host that was asked.
        crossHostRedirect,
    };

    /// What a reader is told about a failure: the cause, as far as it can be known, and so what may help.
    enum class Cause
    {
        offline,
        notFound,
        server,
        tooLarge,
        other,
    };

    Code code = Code::transport;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    /// The HTTP status of the answer that failed the request; 0 when none arrived.
    int httpStatus = 0;
    /// The answer was cut off for exceeding its size limit.
    bool tooLarge = false;
    QString description;

    [[nodiscard]] static SiteError withStatus(Code code, int httpStatus);
    [[nodiscard]] Cause cause() const;
    /// Of two failures of the same request (one image type, then the other), the one that says more
    /// about what went wrong: a transport failure over a server error over a size limit over a 404.
    [[nodiscard]] static const SiteError &moreTelling(const SiteError &a, const SiteError &b);
    [[nodiscard]] static QString causeName(Cause cause);

    [[nodiscard]] static SiteError make(Code code);
    [[nodiscard]] static SiteError fromTransport(QNetworkReply::NetworkError error,
                                                 const QString &description);
    /// The code's name, for scripts and tests.
    [[nodiscard]] static QString codeName(Code code);
};

template<typename T> using SiteResult = Result<T, SiteError>;
