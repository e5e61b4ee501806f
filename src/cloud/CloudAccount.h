#pragma once

#include "CloudRecord.h"
#include "model/Result.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class UserDefaults;

/// The user's WebDAV account: the server address and user name are settings, the password lives in
/// the system keyring only. A headless run may hand the password in INKVALE_CLOUD_PASSWORD, which is
/// read on use and never stored. There is no other place a password is kept.
class CloudAccount
{
public:
    static constexpr QLatin1StringView serverUrlKey{"CloudServerURL"};
    static constexpr QLatin1StringView userNameKey{"CloudUserName"};
    static constexpr QLatin1StringView keyringService{"inkvale"};
    static constexpr char passwordVariable[] = "INKVALE_CLOUD_PASSWORD";

    struct Credentials
    {
        QUrl url;
        QString user;
        QString password;
    };

    explicit CloudAccount(UserDefaults &defaults);

    [[nodiscard]] QUrl serverUrl() const;
    [[nodiscard]] QString userName() const;
    [[nodiscard]] bool isConfigured() const;
    /// Stores the address and the user name (never the password).
    void setAccount(const QUrl &url, const QString &user);
    void clearAccount();

    /// The account's credentials; nothing when no account is configured or no password is stored. A
    /// keyring that cannot be asked is an error, never a reason to look elsewhere.
    QCoro::Task<Result<std::optional<Credentials>, CloudError>> credentials() const;

    /// The password in the environment, when a headless run passes one.
    [[nodiscard]] static std::optional<QString> passwordFromEnvironment();

    /// Why a server address is refused: not http(s), no host, carries a user name or password, or
    /// plain http to anything but a loopback address. Nothing when it is fine.
    [[nodiscard]] static std::optional<QString> refusalFor(const QUrl &url);

    /// What stands in for the system keyring while a test runs, so no test ever reads or writes
    /// the desktop's. It keeps passwords in memory only; the programs never install one.
    class Keyring
    {
    public:
        virtual ~Keyring() = default;
        virtual Result<std::optional<QString>, CloudError> read(const QString &entry) = 0;
        virtual std::optional<CloudError> write(const QString &entry, const QString &password) = 0;
        virtual std::optional<CloudError> remove(const QString &entry) = 0;
    };
    /// Puts a test's keyring in place of the system keyring; nullptr gives the system keyring back.
    static void replaceKeyringForTests(Keyring *keyring);

    // The keyring, through QtKeychain. The entry is named after the user and the server.
    static QCoro::Task<Result<std::optional<QString>, CloudError>> readPassword(QUrl url, QString user);
    static QCoro::Task<std::optional<CloudError>> storePassword(QUrl url, QString user, QString password);
    static QCoro::Task<std::optional<CloudError>> deletePassword(QUrl url, QString user);

private:
    UserDefaults &m_defaults;
};
