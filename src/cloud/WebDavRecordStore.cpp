/*
 * Keeps each record as a folder on a WebDAV server, holding one JSON file per device, and reads a
 * record by combining those files. fetchRecord() lists the folder, downloads the device files and
 * puts the combined snapshot into the newest record. saveRecord() writes this device's file alone,
 * and put() handles the server's refusals by making missing folders or by checking whose content
 * is in the way. Both paths share the content hashes and the entity tag kept in the state store,
 * which tell this install's writes from another's. Requests go through send(), which applies the
 * redirect, size and time limits.
 */
#include "WebDavRecordStore.h"

#include "CloudReaderSnapshot.h"
#include "model/ReferenceDate.h"
#include "platform/ReplyLimits.h"
#include "platform/UserDefaults.h"

#include <QCoro/QCoroNetworkReply>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUuid>
#include <QXmlStreamReader>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

// If-Match uses strong comparison, so a weak tag such as W/"abc" can never satisfy it and is
// treated like no tag at all.
bool isStrongTag(const QByteArray &tag)
{
    return !tag.isEmpty() && !tag.startsWith("W/");
}

// Hex text rather than raw bytes, because the hashes are kept in a string list in the state store.
QString hashOf(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The order matters: a refused redirect and an oversized answer both leave the status at 0, so
// they are tested before the general case.
QString describe(const WebDavRecordStore::Reply &reply)
{
    if (reply.redirectRefused)
        return u"the server redirected to another address, which is not followed"_s;
    if (reply.tooLarge)
        return reply.errorString;
    if (reply.status == 0)
        return reply.errorString.isEmpty() ? u"the server could not be reached"_s : reply.errorString;
    return u"the server answered %1"_s.arg(reply.status);
}

// Separates trouble that may pass from a definite refusal. A 5xx status counts as unreachable, but
// another status means that the server did answer. Without a status the network error decides, and
// errors not listed, such as a failed TLS handshake, are left to be reported to the user.
bool isUnreachable(const WebDavRecordStore::Reply &reply)
{
    if (reply.status >= 500)
        return true;
    if (reply.status != 0)
        return false;
    switch (reply.error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

// Encodes the slash too, so a name like "a/b" becomes "a%2Fb" and stays one path segment.
QString segment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The hrefs of a PROPFIND multistatus, decoded, each with its last path segment.
QStringList hrefsIn(const QByteArray &xml)
{
    QStringList hrefs;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        // Matches on the namespace, not the prefix, since servers are free to write D:href, d:href
        // or plain href.
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"href"_s &&
            reader.namespaceUri() == u"DAV:"_s)
            hrefs.append(QUrl::fromPercentEncoding(reader.readElementText().trimmed().toUtf8()));
    }
    // A listing that is cut short or malformed gives no names at all, rather than the part read
    // before the error.
    if (reader.hasError())
        return {};
    return hrefs;
}

// Decides which files in a record folder are device files: "ab12.json" is one, "ab12 (1).json" is
// not. The permitted characters need no percent-encoding, which lets callers append such a name to
// an encoded path as it stands.
const QRegularExpression &deviceFileName()
{
    static const QRegularExpression pattern(u"^([A-Za-z0-9_-]{1,64})\\.json$"_s);
    return pattern;
}

// JSON has one number type and no bytes, so the type is handed back beside the value; without it a
// date, an integer and a double would look alike on reading. Types not listed are written in their
// string form. A new type needs a matching branch in fieldFromJson().
QJsonValue fieldToJson(const QVariant &value, QString &type)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        type = u"date"_s;
        return ReferenceDate::toSeconds(value.toDateTime());
    case QMetaType::LongLong:
    case QMetaType::Int:
        type = u"int64"_s;
        return value.toLongLong();
    case QMetaType::Double:
        type = u"double"_s;
        return value.toDouble();
    case QMetaType::QByteArray:
        type = u"bytes"_s;
        return QString::fromLatin1(value.toByteArray().toBase64());
    default:
        type = u"string"_s;
        return value.toString();
    }
}

// The reverse of fieldToJson(). An unknown type name, or a value whose JSON kind does not fit its
// type, gives nullopt, which makes decodeDeviceFile() reject the file.
std::optional<QVariant> fieldFromJson(const QString &type, const QJsonValue &value)
{
    if (type == u"date"_s && value.isDouble())
        return QVariant(ReferenceDate::fromSeconds(value.toDouble()));
    // toInteger() keeps whole numbers above 2^53 exact, which a detour through double would round.
    if (type == u"int64"_s && value.isDouble())
        return QVariant(static_cast<qint64>(value.toInteger()));
    if (type == u"double"_s && value.isDouble())
        return QVariant(value.toDouble());
    if (type == u"string"_s && value.isString())
        return QVariant(value.toString());
    if (type == u"bytes"_s && value.isString()) {
        // Strict decoding: the default would skip invalid characters and return altered bytes as
        // if they were good.
        auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        return QVariant(*decoded);
    }
    return std::nullopt;
}

} // namespace

// The state store must be set in the options, because the device id is read from it here.
WebDavRecordStore::WebDavRecordStore(Options options)
    : m_options(std::move(options))
{
    if (!m_options.combiner)
        m_options.combiner = &CloudReaderSnapshot::combineEncoded;
    m_deviceId = deviceIdentifier(*m_options.state);
    m_network = std::make_unique<QNetworkAccessManager>();
}

WebDavRecordStore::~WebDavRecordStore() = default;

// Returns the stored id if it can serve as a file name, else makes and stores a new one. The id
// names this device's file, so it has to stay the same between runs; a new id would start a second
// file beside the old one.
QString WebDavRecordStore::deviceIdentifier(UserDefaults &state)
{
    if (const auto id = state.string(deviceIdKey); id && deviceFileName().match(*id + u".json"_s).hasMatch())
        return *id;
    // The Id128 form is 32 hex digits without braces or dashes, well within the 64 characters that
    // deviceFileName() accepts.
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    state.setString(deviceIdKey, id);
    state.synchronize();
    return id;
}

// Works on the encoded path, so escapes already in the account's address survive. A base path of
// "/dav" or "/dav/" gives "/dav/<container>/" either way. The closing slash is needed because
// recordUrl() appends to it.
QUrl WebDavRecordStore::containerUrl(const QUrl &base) const
{
    QUrl url = base;
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    // TolerantMode leaves existing escapes alone; the default mode would take the percent sign
    // literally and turn "%20" into "%2520".
    url.setPath(path + segment(m_options.containerIdentifier) + u'/', QUrl::TolerantMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

// Ends in a slash like the container's address, since deviceFileUrl() and fetchRecord() append
// file names directly.
QUrl WebDavRecordStore::recordUrl(const QUrl &base, const QString &recordName) const
{
    QUrl url = containerUrl(base);
    url.setPath(url.path(QUrl::FullyEncoded) + segment(recordName) + u'/', QUrl::TolerantMode);
    return url;
}

// The id goes in unencoded, which holds because deviceIdentifier() only returns ids that fit the
// file name pattern.
QUrl WebDavRecordStore::deviceFileUrl(const QUrl &base, const QString &recordName) const
{
    QUrl url = recordUrl(base, recordName);
    url.setPath(url.path(QUrl::FullyEncoded) + m_deviceId + u".json"_s, QUrl::TolerantMode);
    return url;
}

// Sends one request and reports the outcome without throwing. A status of 0 means that no usable
// answer came, and error and errorString then say why. The parameters are taken by value because
// the coroutine suspends and must not depend on the caller's temporaries.
QCoro::Task<WebDavRecordStore::Reply> WebDavRecordStore::send(QByteArray method, QUrl url, Headers headers,
                                                              QByteArray body,
                                                              CloudAccount::Credentials credentials)
{
    QNetworkRequest request(url);
    // This timeout ends a transfer that makes no progress. A server that keeps trickling bytes
    // does not trip it, which is why a separate deadline goes to limitReply() below.
    request.setTransferTimeout(static_cast<int>(m_options.timeout.count()));
    // Under this policy Qt holds a redirect until redirectAllowed() is emitted, which gives the
    // handler below its chance to refuse.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    // Tags and content hashes are compared with what the server holds now, so a cached answer
    // would lead to wrong decisions.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // With cookies left out, a request is identified by its Authorization header alone and not by
    // an earlier session.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setRawHeader("Authorization",
                         "Basic " + (credentials.user + u':' + credentials.password).toUtf8().toBase64());
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    if (!body.isEmpty() || method == "PUT")
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());

    // The coroutine frame owns the reply, so it lives across the wait and is destroyed on each way
    // out.
    std::unique_ptr<QNetworkReply> reply(m_network->sendCustomRequest(request, method, body));
    QNetworkReply *r = reply.get();
    auto refused = std::make_shared<bool>(false);
    const QUrl origin = url;
    // Credentials ride along on a redirect, so only the same scheme, host and port is followed.
    QObject::connect(r, &QNetworkReply::redirected, r, [r, refused, origin](const QUrl &target) {
        // A redirect target may be relative, so it is resolved before its parts are compared.
        const QUrl resolved = origin.resolved(target);
        if (resolved.scheme() == origin.scheme() && resolved.host() == origin.host() &&
            resolved.port(-1) == origin.port(-1)) {
            Q_EMIT r->redirectAllowed();
        } else {
            *refused = true;
            r->abort();
        }
    });
    // Listings and device files have separate size limits.
    const qint64 cap = method == "PROPFIND" ? m_options.maxListingBytes : m_options.maxFileBytes;
    const auto limits = limitReply(r, cap, m_options.deadline);
    co_await qCoro(r).waitForFinished();

    Reply result;
    result.redirectRefused = *refused;
    if (limits->tooLarge || limits->pastDeadline) {
        // An aborted answer that runs until the server closes (an endless listing) can stay on its
        // connection, Qt reading and dropping it for ever: it took the thread's time and starved the
        // next requests. Dropping the manager's connections ends it.
        m_network->clearConnectionCache();
    }
    // Returns before the status is read, so even a 200 is left at 0 and callers cannot mistake a
    // cut-off body for a whole one. A cap of 2500000 bytes reads as "2.5 MB" in the message.
    if (limits->tooLarge) {
        result.tooLarge = true;
        result.error = QNetworkReply::UnknownContentError;
        result.errorString = u"the server's answer is larger than the %1 MB accepted"_s.arg(
            static_cast<double>(cap) / 1e6, 0, 'g', 3);
        co_return result;
    }
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    result.error = r->error();
    // Qt reports a transfer timeout as a cancelled operation. The abort of a refused redirect also
    // ends up here, so callers have to look at redirectRefused before they trust this error.
    if (result.error == QNetworkReply::OperationCanceledError)
        result.error = QNetworkReply::TimeoutError;
    result.errorString = r->errorString();
    // Errors below ContentAccessDenied come from the connection or a proxy, those from there on
    // from the server's answer. A 404 therefore keeps its status, while a connection lost after a
    // 200 header is dropped, so half a body is never returned as a success.
    const bool broken =
        result.error != QNetworkReply::NoError && result.error < QNetworkReply::ContentAccessDenied;
    if (status.isValid() && !broken && !result.redirectRefused) {
        result.status = status.toInt();
        result.body = r->readAll();
        result.etag = r->rawHeader("ETag").trimmed();
    }
    if (result.error == QNetworkReply::TimeoutError)
        result.errorString = u"the server did not answer in time"_s;
    co_return result;
}

// Turns the three reasons for having no usable login into errors: the lookup failed, nobody is
// signed in, or the address is refused. Callers can then send requests without further checks.
QCoro::Task<Result<CloudAccount::Credentials, CloudError>> WebDavRecordStore::signedInCredentials()
{
    const auto credentials = co_await m_options.account->credentials();
    if (!credentials.ok())
        co_return credentials.error();
    if (!credentials.value())
        co_return CloudError{CloudError::Kind::account, u"no cloud account is signed in"_s};
    if (const auto refusal = CloudAccount::refusalFor(credentials.value()->url))
        co_return CloudError{CloudError::Kind::account, *refusal};
    co_return *credentials.value();
}

// Unlike signedInCredentials(), this treats a missing account as an ordinary status and not as an
// error.
QCoro::Task<Result<int, CloudError>> WebDavRecordStore::accountStatus()
{
    const auto credentials = co_await m_options.account->credentials();
    if (!credentials.ok())
        co_return credentials.error();
    if (!credentials.value())
        co_return int(noAccount);
    co_return co_await statusFor(*credentials.value());
}

QCoro::Task<Result<int, CloudError>> WebDavRecordStore::statusFor(CloudAccount::Credentials account)
{
    // Checked before the request, so the password is not sent to an address that is refused.
    if (const auto refusal = CloudAccount::refusalFor(account.url))
        co_return CloudError{CloudError::Kind::account, *refusal};
    const Reply reply = co_await checkAccount(account);
    if (reply.status == 207 || reply.status == 200)
        co_return int(available);
    // The server was reached but did not accept the login, which counts the same as having no
    // account.
    if (reply.status == 401 || reply.status == 403)
        co_return int(noAccount);
    // A refused redirect has status 0 and a timeout error, so without the first test it would pass
    // for a server that is briefly down.
    if (!reply.redirectRefused && isUnreachable(reply))
        co_return int(temporarilyUnavailable);
    co_return CloudError{CloudError::Kind::server, describe(reply)};
}

// Depth 0 asks about the account's base folder alone, which tests address and login without
// listing what is in it.
QCoro::Task<WebDavRecordStore::Reply> WebDavRecordStore::checkAccount(CloudAccount::Credentials account)
{
    const QByteArray method("PROPFIND");
    const QByteArray query(
        R"(<?xml version="1.0"?><d:propfind xmlns:d="DAV:"><d:prop><d:resourcetype/></d:prop></d:propfind>)");
    const Headers depth{{QByteArray("Depth"), QByteArray("0")}};
    co_return co_await send(method, account.url, depth, query, account);
}

// Reads the device files one after another and combines them. A failed download ends the whole
// read, because a result without that device's data would look complete.
QCoro::Task<Result<CloudRecord, CloudError>> WebDavRecordStore::fetchRecord(QString recordName)
{
    const auto credentials = co_await signedInCredentials();
    if (!credentials.ok())
        co_return credentials.error();
    const CloudAccount::Credentials account = credentials.value();
    const QUrl folder = recordUrl(account.url, recordName);
    const QByteArray method("PROPFIND");
    const QByteArray query(
        R"(<?xml version="1.0"?><d:propfind xmlns:d="DAV:"><d:prop><d:getetag/></d:prop></d:propfind>)");
    // Depth 1 lists the folder and its direct children, which is where the device files are.
    const Headers depth{{QByteArray("Depth"), QByteArray("1")}};
    const Reply listing = co_await send(method, folder, depth, query, account);
    if (listing.status == 404)
        co_return CloudError{CloudError::Kind::notFound, u"the record does not exist"_s};
    if (listing.status != 207)
        co_return CloudError{CloudError::Kind::network, describe(listing)};

    QStringList devices;
    for (const QString &href : hrefsIn(listing.body)) {
        // Only the last segment is used and the address is rebuilt from the folder, so servers may
        // list full URLs or bare paths. "/dav/c/r/ab12.json" gives "ab12.json"; the folder's own
        // entry "/dav/c/r/" gives an empty name, which the pattern rejects.
        const QString name = href.section(u'/', -1);
        if (deviceFileName().match(name).hasMatch() && !devices.contains(name))
            devices.append(name);
    }
    // A fixed order makes every device combine the files the same way.
    std::sort(devices.begin(), devices.end());

    const QByteArray get("GET");
    // Asks for the stored bytes without compression, so that the hash and the tag both belong to
    // the file itself. Some servers give a compressed answer a different tag.
    const Headers identity{{QByteArray("Accept-Encoding"), QByteArray("identity")}};
    QList<QByteArray> snapshots;
    std::optional<CloudRecord> newest;
    for (const QString &name : devices) {
        QUrl fileUrl = folder;
        fileUrl.setPath(folder.path(QUrl::FullyEncoded) + name, QUrl::TolerantMode);
        const Reply file = co_await send(get, fileUrl, identity, QByteArray(), account);
        // The file was removed between the listing and this request, so it is treated as if it had
        // not been listed.
        if (file.status == 404)
            continue;
        if (file.status != 200)
            co_return CloudError{CloudError::Kind::network, describe(file)};
        if (name == m_deviceId + u".json"_s && isStrongTag(file.etag)) {
            // Servers that send no tag with a PUT give one here; it is only taken for a file that
            // holds what this device wrote.
            if (writtenHashes().contains(hashOf(file.body)))
                rememberWritten({hashOf(file.body)}, file.etag);
        }
        // A damaged or foreign file spoils nothing else: it is passed over.
        const auto record = decodeDeviceFile(file.body);
        // A file that names another record is skipped, so its data cannot leak into this one.
        if (!record || record->recordName() != recordName)
            continue;
        const QVariant bytes = record->value(u"snapshotJSON"_s);
        if (bytes.typeId() == QMetaType::QByteArray)
            snapshots.append(bytes.toByteArray());
        const QDateTime updated = record->value(u"updatedAt"_s).toDateTime();
        // The strict comparison lets the first file in name order win when two have the same time.
        if (!newest || updated > newest->value(u"updatedAt"_s).toDateTime())
            newest = record;
    }
    // Also reached when the folder exists but holds no file that could be used, so callers see one
    // kind of "not there".
    if (!newest)
        co_return CloudError{CloudError::Kind::notFound, u"the record does not exist"_s};
    CloudRecord combined = *newest;
    // Cleared first, so that if the combiner returns nothing, the newest device's snapshot is not
    // passed off as the combination.
    combined.setValue(u"snapshotJSON"_s, QVariant());
    if (const auto bytes = m_options.combiner(snapshots))
        combined.setValue(u"snapshotJSON"_s, *bytes);
    co_return combined;
}

QStringList WebDavRecordStore::writtenHashes() const
{
    return m_options.state->stringList(writtenKey).value_or(QStringList());
}

// Replaces the stored hashes instead of adding to them: once the server's content is known, older
// writes no longer matter. A missing or weak tag removes the stored one, since an outdated tag
// would make the next If-Match fail.
void WebDavRecordStore::rememberWritten(const QStringList &hashes, const QByteArray &tag)
{
    m_options.state->setStringList(writtenKey, hashes);
    if (isStrongTag(tag))
        m_options.state->setString(tagKey, QString::fromLatin1(tag));
    else
        m_options.state->remove(tagKey);
    m_options.state->synchronize();
}

// Writes this device's file under a condition, so that a file changed by someone else is not
// silently overwritten. The hash is recorded first, then the condition is chosen from what is
// known about the server's copy.
QCoro::Task<Result<CloudRecord, CloudError>> WebDavRecordStore::saveRecord(CloudRecord record)
{
    const auto credentials = co_await signedInCredentials();
    if (!credentials.ok())
        co_return credentials.error();
    const CloudAccount::Credentials account = credentials.value();
    const QString recordName = record.recordName();
    const QUrl url = deviceFileUrl(account.url, recordName);
    const QByteArray body = encodeDeviceFile(record, m_deviceId);

    // What this device has put in its file since the server last confirmed a write. It reaches disk
    // before the PUT, so a write whose reply is lost (or a crash right after it) is still known as
    // ours later. Bounded, in case a server keeps failing for a long time.
    QStringList hashes = writtenHashes();
    // Has to be read before this body's hash is added, after which the list is never empty.
    const bool wroteBefore = !hashes.isEmpty();
    // Removing before appending moves a repeated body to the newest place. The trim below drops
    // from the front, so at 65 hashes the oldest goes and this one stays.
    hashes.removeAll(hashOf(body));
    hashes.append(hashOf(body));
    while (hashes.size() > 64)
        hashes.removeFirst();
    const QByteArray tag = m_options.state->string(tagKey).value_or(QString()).toLatin1();
    m_options.state->setStringList(writtenKey, hashes);
    m_options.state->synchronize();

    // A known tag allows replacing exactly that version. With nothing written before, the file may
    // only be created. If something was written but no tag is known, a tag meant to match nothing
    // makes the server answer 412, and put() then decides by content.
    Headers condition;
    if (isStrongTag(tag))
        condition = {{"If-Match", tag}};
    else if (!wroteBefore)
        condition = {{"If-None-Match", "*"}};
    else
        condition = {{"If-Match", "\"inkvale-no-tag-known\""}};
    co_return co_await put(url, body, condition, account, record, recordName, true);
}

// Sends the PUT and deals with two refusals: 409 makes the folders and tries again, 412 compares
// the server's content with this device's own writes. On success it returns the record as it was
// passed in.
QCoro::Task<Result<CloudRecord, CloudError>>
WebDavRecordStore::put(QUrl url, QByteArray body, Headers condition, CloudAccount::Credentials credentials,
                       CloudRecord record, QString recordName, bool mayMakeFolders)
{
    Headers headers = condition;
    headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
    const QByteArray putMethod("PUT");
    const QByteArray getMethod("GET");
    const QByteArray mkcol("MKCOL");
    const Headers identity{{QByteArray("Accept-Encoding"), QByteArray("identity")}};
    const Headers create{{QByteArray("If-None-Match"), QByteArray("*")},
                         {QByteArray("Content-Type"), QByteArray("application/json")}};
    const Headers unconditional{{QByteArray("Content-Type"), QByteArray("application/json")}};
    Reply reply = co_await send(putMethod, url, headers, body, credentials);

    if (reply.status == 409 && mayMakeFolders) {
        // The container or the record folder is missing; a folder that already exists answers 405.
        const QList<QUrl> folders{containerUrl(credentials.url), recordUrl(credentials.url, recordName)};
        // The container comes first, because MKCOL fails while the parent folder is missing.
        for (const QUrl &folder : folders) {
            const Reply made = co_await send(mkcol, folder, Headers(), QByteArray(), credentials);
            if (made.status != 201 && made.status != 405)
                co_return CloudError{CloudError::Kind::network, describe(made)};
        }
        // The false flag limits this to one retry; a second 409 falls through to the network error
        // at the end.
        co_return co_await put(url, body, condition, credentials, record, recordName, false);
    }

    if (reply.status == 412) {
        const Reply current = co_await send(getMethod, url, identity, QByteArray(), credentials);
        // saveRecord() has already stored the hash of this body, so a write that arrived although
        // its reply was lost is recognized here too.
        const QStringList hashes = writtenHashes();
        if (current.status == 404) {
            // If-Match also fails when the file does not exist. It is created with If-None-Match,
            // so a file that appears in the meantime is not overwritten.
            reply = co_await send(putMethod, url, create, body, credentials);
        } else if (current.status == 200 && hashes.contains(hashOf(current.body))) {
            // The file holds a write of ours whose tag we never learned or cannot match: it is ours
            // to replace.
            reply = co_await send(putMethod, url, unconditional, body, credentials);
        } else if (current.status == 200) {
            // The content matches no recorded write, so the file is left as it is and the caller
            // is told.
            co_return CloudError{
                CloudError::Kind::conflict,
                u"another install with this device id (%1) changed its record file"_s.arg(m_deviceId)};
        } else {
            co_return CloudError{CloudError::Kind::network, describe(current)};
        }
    }

    if (reply.status >= 200 && reply.status < 300) {
        // The server has confirmed this body, so its hash alone replaces the list that
        // saveRecord() had extended.
        rememberWritten({hashOf(body)}, reply.etag);
        co_return record;
    }
    // The second attempt was refused as well, for example because the file was created between the
    // GET and the PUT. It is not tried again.
    if (reply.status == 412)
        co_return CloudError{
            CloudError::Kind::conflict,
            u"another install with this device id (%1) changed its record file"_s.arg(m_deviceId)};
    co_return CloudError{CloudError::Kind::network, describe(reply)};
}

// Stores each field as a name, a type and a value, the form that decodeDeviceFile() reads back.
// The resulting bytes are also what gets hashed to recognize this device's writes, so a change of
// format changes the hashes.
QByteArray WebDavRecordStore::encodeDeviceFile(const CloudRecord &record, const QString &device)
{
    QJsonArray fields;
    for (const auto &[name, value] : record.fields()) {
        QString type;
        const QJsonValue json = fieldToJson(value, type);
        fields.append(QJsonObject{{u"name"_s, name}, {u"type"_s, type}, {u"value"_s, json}});
    }
    const QJsonObject object{{u"recordType"_s, record.recordType()},
                             {u"recordName"_s, record.recordName()},
                             {u"device"_s, device},
                             {u"fields"_s, fields}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QStringList WebDavRecordStore::hrefsInListing(const QByteArray &xml)
{
    return hrefsIn(xml);
}

// Accepts a file as a whole or not at all: one unreadable field rejects it, because a record
// lacking a field would be combined as if it were complete. An empty field list is valid.
std::optional<CloudRecord> WebDavRecordStore::decodeDeviceFile(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (!object.value(u"recordType"_s).isString() || !object.value(u"recordName"_s).isString() ||
        !object.value(u"fields"_s).isArray())
        return std::nullopt;
    CloudRecord record(object.value(u"recordType"_s).toString(), object.value(u"recordName"_s).toString());
    for (const QJsonValue &field : object.value(u"fields"_s).toArray()) {
        // An entry that is not an object becomes an empty one here and fails the name test below.
        const QJsonObject entry = field.toObject();
        if (!entry.value(u"name"_s).isString() || !entry.value(u"type"_s).isString())
            return std::nullopt;
        const auto value = fieldFromJson(entry.value(u"type"_s).toString(), entry.value(u"value"_s));
        if (!value)
            return std::nullopt;
        record.setValue(entry.value(u"name"_s).toString(), *value);
    }
    return record;
}
