#pragma once

#include "CloudAccount.h"
#include "CloudStores.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>

class UserDefaults;

/// The record store on the user's WebDAV storage. A record is a folder under the container's folder
/// holding one file per device ("<device id>.json"), written only by that device, so devices never
/// overwrite each other whatever the server does with ETags. Fetching combines every device's file;
/// saving writes this device's file alone.
///
/// Saving guards against a second install that shares this device id: a new file is created with
/// If-None-Match: *, an existing one replaced with If-Match on its last strong tag. Servers that
/// weaken, suffix or drop tags, or lose the reply to a write they applied, answer a later write with
/// 412; the file is then read back and, when it holds something this device wrote, replaced
/// unconditionally. Anything else in it is the other install's, and the save fails.
class WebDavRecordStore : public CloudRecordStore
{
public:
    struct Options
    {
        std::shared_ptr<CloudAccount> account;
        /// Where this device keeps its id and what it knows of its own file.
        UserDefaults *state = nullptr;
        QString containerIdentifier;
        CloudValueCombiner combiner;
        std::chrono::milliseconds timeout{20000};
        /// The whole request, however slowly the server trickles its answer.
        std::chrono::milliseconds deadline{60000};
        /// Size caps: a folder listing is a few kilobytes, a record file well under a megabyte.
        qint64 maxListingBytes = 1000 * 1000;
        qint64 maxFileBytes = 16 * 1000 * 1000;
    };

    static constexpr QLatin1StringView deviceIdKey{"CloudDeviceIdentifier"};
    static constexpr QLatin1StringView tagKey{"CloudRecordETag"};
    static constexpr QLatin1StringView writtenKey{"CloudRecordWrittenHashes"};

    explicit WebDavRecordStore(Options options);
    ~WebDavRecordStore() override;

    /// This device's id, made on first use and kept in the store.
    [[nodiscard]] static QString deviceIdentifier(UserDefaults &state);

    QCoro::Task<Result<int, CloudError>> accountStatus() override;
    /// The account state these credentials give on their server (1 reachable and accepted, 3
    /// refused, 4 unreachable), or why it could not be asked.
    QCoro::Task<Result<int, CloudError>> statusFor(CloudAccount::Credentials credentials);
    /// The server's own answer to the account check behind statusFor(), for a caller that has to
    /// tell a person what went wrong (the host unknown, the certificate untrusted, …). The address
    /// must already have passed CloudAccount::refusalFor().
    struct Reply;
    QCoro::Task<Reply> checkAccount(CloudAccount::Credentials credentials);
    QCoro::Task<Result<CloudRecord, CloudError>> fetchRecord(QString recordName) override;
    QCoro::Task<Result<CloudRecord, CloudError>> saveRecord(CloudRecord record) override;

    /// A device file's bytes for a record, and back; exposed for tools and tests that read the server.
    [[nodiscard]] static QByteArray encodeDeviceFile(const CloudRecord &record, const QString &device);
    [[nodiscard]] static std::optional<CloudRecord> decodeDeviceFile(const QByteArray &bytes);
    /// The decoded hrefs of a PROPFIND multistatus answer (nothing when it is not well-formed XML);
    /// exposed so the fuzz targets reach the same reader the listing uses.
    [[nodiscard]] static QStringList hrefsInListing(const QByteArray &xml);

    struct Reply
    {
        int status = 0;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;
        QByteArray body;
        QByteArray etag;
        bool redirectRefused = false;
        /// The answer went past its size cap and was cut off.
        bool tooLarge = false;
    };

private:
    QCoro::Task<Reply> send(QByteArray method, QUrl url, QList<QPair<QByteArray, QByteArray>> headers,
                            QByteArray body, CloudAccount::Credentials credentials);
    QCoro::Task<Result<CloudAccount::Credentials, CloudError>> signedInCredentials();
    [[nodiscard]] QUrl containerUrl(const QUrl &base) const;
    [[nodiscard]] QUrl recordUrl(const QUrl &base, const QString &recordName) const;
    [[nodiscard]] QUrl deviceFileUrl(const QUrl &base, const QString &recordName) const;
    [[nodiscard]] QStringList writtenHashes() const;
    void rememberWritten(const QStringList &hashes, const QByteArray &tag);
    QCoro::Task<Result<CloudRecord, CloudError>>
    put(QUrl url, QByteArray body, QList<QPair<QByteArray, QByteArray>> condition,
        CloudAccount::Credentials credentials, CloudRecord record, QString recordName, bool mayMakeFolders);

    Options m_options;
    QString m_deviceId;
    // A manager of the store's own, never the program's: an answer cut for its size or deadline may
    // leave its connection reading until every connection of the manager is dropped, and the page
    // downloads must not lose theirs for it.
    std::unique_ptr<QNetworkAccessManager> m_network;
};
