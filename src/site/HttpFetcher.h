#pragma once

#include "CancelToken.h"
#include "SiteError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

/// One GET, as the site client needs it: only http and https (redirects too, and only to the hosts
/// it knows), a size cap that aborts the transfer instead of buffering it, an inactivity timeout and an
/// overall deadline, no cookies, the client's User-Agent, TLS errors fatal.
class HttpFetcher
{
public:
    struct Response
    {
        /// The HTTP status; absent when the answer was not HTTP at all.
        std::optional<int> status;
        QByteArray body;
    };

    struct Options
    {
        /// Inactivity: the longest wait for the next bytes.
        std::chrono::milliseconds timeout{25000};
        qint64 maxBytes = 4 * 1000 * 1000;
        /// Let a response cache answer first, whatever the age of its entry.
        bool preferCache = false;
        /// Aborts the transfer when cancelled; the answer is then the "cancelled" error.
        std::shared_ptr<CancelToken> cancel = {};
        /// The whole request, redirects included: a server that drips a byte now and then or a
        /// redirect to a host that never answers still ends. Zero: twice the inactivity timeout.
        std::chrono::milliseconds deadline{0};
    };

    explicit HttpFetcher(QNetworkAccessManager *network);

    [[nodiscard]] QCoro::Task<Result<Response, SiteError>> get(QUrl url, Options options) const;

    [[nodiscard]] static QByteArray userAgent();
    [[nodiscard]] static bool isWebScheme(const QUrl &url);
    /// A redirect may lead to the host that was asked or to the site's and the image host's own;
    /// nothing the site serves needs another.
    [[nodiscard]] static bool mayRedirect(const QUrl &from, const QUrl &to);

private:
    QPointer<QNetworkAccessManager> m_network;
};
