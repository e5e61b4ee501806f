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
    };

    Code code = Code::transport;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    QString description;

    [[nodiscard]] static SiteError make(Code code);
    [[nodiscard]] static SiteError fromTransport(QNetworkReply::NetworkError error,
                                                 const QString &description);
    /// The code's name, for scripts and tests.
    [[nodiscard]] static QString codeName(Code code);
};

template<typename T> using SiteResult = Result<T, SiteError>;
