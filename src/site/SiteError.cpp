/*
 * Builds the error values for failed requests and later reduces each to a cause for the reader.
 * The factories go through make, which sets the code and a default sentence; fromTransport and
 * withStatus then add the network error or the HTTP status. cause() weighs those details before
 * the code, since a caller such as fetchPanelData may copy them into an error with another code.
 * moreTelling in turn ranks two errors by their causes.
 */
#include "SiteError.h"

using namespace Qt::StringLiterals;

SiteError SiteError::make(Code code)
{
    SiteError error;
    error.code = code;
    switch (code) {
    case Code::badServerResponse:
        error.description = u"The server's answer was not a web response."_s;
        break;
    case Code::resourceUnavailable:
        error.description = u"The page is not available from the server."_s;
        break;
    case Code::cannotDecodeContentData:
        error.description = u"The page's content could not be read as text."_s;
        break;
    case Code::fileDoesNotExist:
        error.description = u"The image was not found."_s;
        break;
    case Code::badURL:
        error.description = u"The address is not valid."_s;
        break;
    case Code::cancelled:
        error.description = u"The request was cancelled."_s;
        break;
    case Code::transport:
        error.description = u"The network request failed."_s;
        break;
    case Code::tooLarge:
        error.description = u"The answer is larger than this request accepts."_s;
        // cause() tests this flag, not the code, so the size verdict survives when only the flag
        // is copied to another error.
        error.tooLarge = true;
        break;
    case Code::crossHostRedirect:
        error.description = u"The server redirected the request to another host."_s;
        break;
    }
    return error;
}

SiteError SiteError::fromTransport(QNetworkReply::NetworkError networkError, const QString &description)
{
    // A cancellation gets its own code because fetchPanelData stops on it instead of trying the
    // next image type.
    SiteError error =
        make(networkError == QNetworkReply::OperationCanceledError ? Code::cancelled : Code::transport);
    error.networkError = networkError;
    // An empty description keeps the sentence make() chose.
    if (!description.isEmpty())
        error.description = description;
    return error;
}

QString SiteError::codeName(Code code)
{
    switch (code) {
    case Code::badServerResponse:
        return u"badServerResponse"_s;
    case Code::resourceUnavailable:
        return u"resourceUnavailable"_s;
    case Code::cannotDecodeContentData:
        return u"cannotDecodeContentData"_s;
    case Code::fileDoesNotExist:
        return u"fileDoesNotExist"_s;
    case Code::badURL:
        return u"badURL"_s;
    case Code::cancelled:
        return u"cancelled"_s;
    case Code::transport:
        return u"transport"_s;
    case Code::tooLarge:
        return u"tooLarge"_s;
    case Code::crossHostRedirect:
        return u"crossHostRedirect"_s;
    }
    return {};
}

// The status can decide the cause: resourceUnavailable gives server with 503, notFound with 404
// and other with 403.
SiteError SiteError::withStatus(Code code, int httpStatus)
{
    SiteError error = make(code);
    error.httpStatus = httpStatus;
    return error;
}

SiteError::Cause SiteError::cause() const
{
    if (tooLarge)
        return Cause::tooLarge;
    // Tested before the network error, whose default branch would turn an answered 404 into other.
    if (httpStatus == 404 || httpStatus == 410)
        return Cause::notFound;
    if (httpStatus >= 500)
        return Cause::server;
    switch (networkError) {
    // Only NoError leaves the switch, so the code counts just when neither status nor network
    // error settled the cause.
    case QNetworkReply::NoError:
        break;
    // No way to the host at all: the machine is off the network, or the host cannot be reached.
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return Cause::offline;
    // The host took the connection and then did not answer in time, or at all.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::RemoteHostClosedError:
        return Cause::server;
    default:
        return Cause::other;
    }
    if (code == Code::badServerResponse)
        return Cause::server;
    // An image answered with 403, or with 200 and an empty body, ends here as notFound.
    if (code == Code::fileDoesNotExist)
        return Cause::notFound;
    return Cause::other;
}

// Returns a reference to one of its arguments, so both must outlive its use.
const SiteError &SiteError::moreTelling(const SiteError &a, const SiteError &b)
{
    const auto rank = [](const SiteError &error) {
        switch (error.cause()) {
        case Cause::offline:
            return 5;
        case Cause::server:
            return 4;
        case Cause::other:
            return 3;
        case Cause::tooLarge:
            return 2;
        case Cause::notFound:
            break;
        }
        return 1;
    };
    // A tie keeps a, the earlier failure. A 404 followed by a 503 compares 1 with 4 and gives b.
    return rank(b) > rank(a) ? b : a;
}

QString SiteError::causeName(Cause cause)
{
    switch (cause) {
    case Cause::offline:
        return u"offline"_s;
    case Cause::notFound:
        return u"notFound"_s;
    case Cause::server:
        return u"server"_s;
    case Cause::tooLarge:
        return u"tooLarge"_s;
    case Cause::other:
        break;
    }
    return u"other"_s;
}
