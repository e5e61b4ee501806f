#include "HttpFetcher.h"

#include "model/Config.h"
#include "platform/ReplyLimits.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

using namespace Qt::StringLiterals;

HttpFetcher::HttpFetcher(QNetworkAccessManager *network)
    : m_network(network)
{}

QByteArray HttpFetcher::userAgent()
{
    return (u"inkvale-ios/1.0 (Velvet Orchid Saga iOS Reader; +"_s + Config::projectUrl() + u')').toUtf8();
}

bool HttpFetcher::isWebScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http"_s || scheme == u"https"_s);
}

bool HttpFetcher::mayRedirect(const QUrl &from, const QUrl &to)
{
    if (!isWebScheme(to))
        return false;
    const QString host = to.host().toLower();
    if (host == from.host().toLower())
        return true;
    for (const QString &known : {Config::siteBase(), Config::assetBase()}) {
        if (host == QUrl(known).host().toLower())
            return true;
    }
    return false;
}

QCoro::Task<Result<HttpFetcher::Response, SiteError>> HttpFetcher::get(QUrl url, Options options) const
{
    // Qt's network layer would also serve file:, qrc: and data: addresses; a page or image address
    // must never reach the local file system that way.
    if (!isWebScheme(url) || !m_network)
        co_return SiteError::make(SiteError::Code::badURL);
    if (options.cancel && options.cancel->isCancelled())
        co_return SiteError::make(SiteError::Code::cancelled);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent());
    request.setTransferTimeout(static_cast<int>(options.timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (options.preferCache)
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);

    std::unique_ptr<QNetworkReply> reply(m_network->get(request));
    QNetworkReply *r = reply.get();

    struct Verdict
    {
        bool badRedirect = false;
        bool crossHost = false;
        bool cancelled = false;
    };
    auto verdict = std::make_shared<Verdict>();
    if (options.cancel) {
        // Aborted on the next turn of the event loop: a synchronous abort would resume this coroutine,
        // and free the reply, inside the canceller's own call.
        QObject::connect(
            options.cancel.get(), &CancelToken::cancelled, r,
            [r, verdict] {
                // A reply that finished meanwhile keeps its own answer.
                if (r->isFinished())
                    return;
                verdict->cancelled = true;
                r->abort();
            },
            Qt::QueuedConnection);
    }

    QObject::connect(r, &QNetworkReply::redirected, r, [r, verdict, url](const QUrl &target) {
        if (!isWebScheme(target)) {
            verdict->badRedirect = true;
            r->abort();
        } else if (!mayRedirect(url, target)) {
            verdict->crossHost = true;
            r->abort();
        } else {
            Q_EMIT r->redirectAllowed();
        }
    });
    // The transfer timeout only notices silence; the deadline ends a request that keeps trickling
    // or keeps being sent on.
    const auto deadline = options.deadline.count() > 0 ? options.deadline : options.timeout * 2;
    const auto limits = limitReply(r, options.maxBytes, deadline);

    co_await qCoro(r).waitForFinished();

    if (verdict->badRedirect)
        co_return SiteError::make(SiteError::Code::badURL);
    if (verdict->crossHost)
        co_return SiteError::make(SiteError::Code::crossHostRedirect);
    if (limits->tooLarge) {
        SiteError error = SiteError::make(SiteError::Code::tooLarge);
        error.description = u"The answer is larger than the %1 MB this request accepts."_s.arg(
            static_cast<double>(options.maxBytes) / 1e6, 0, 'f', 0);
        co_return error;
    }
    if (limits->pastDeadline) {
        co_return SiteError::fromTransport(
            QNetworkReply::TimeoutError,
            u"The request did not finish within %1 s."_s.arg(static_cast<double>(deadline.count()) / 1000.0));
    }
    if (verdict->cancelled)
        co_return SiteError::make(SiteError::Code::cancelled);

    // Nothing else aborts this reply, so a cancelled transfer is the transfer timeout firing.
    if (r->error() == QNetworkReply::OperationCanceledError)
        co_return SiteError::fromTransport(QNetworkReply::TimeoutError, u"The request timed out."_s);

    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (r->error() != QNetworkReply::NoError)
            co_return SiteError::fromTransport(r->error(), r->errorString());
        co_return Response{std::nullopt, r->readAll()};
    }
    // An HTTP answer, whatever its status: the caller judges the status. A connection that broke
    // in the middle of the body is still a transport failure.
    const QNetworkReply::NetworkError error = r->error();
    if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        co_return SiteError::fromTransport(error, r->errorString());
    co_return Response{status.toInt(), r->readAll()};
}
