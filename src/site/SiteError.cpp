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
    }
    return error;
}

SiteError SiteError::fromTransport(QNetworkReply::NetworkError networkError, const QString &description)
{
    SiteError error =
        make(networkError == QNetworkReply::OperationCanceledError ? Code::cancelled : Code::transport);
    error.networkError = networkError;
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
    }
    return {};
}
