#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;

/// A persistent key-value store of typed values, like the phone platform's user defaults: the
/// application's standard store, or a named suite shared through an application group. Backed by a
/// QSettings INI file; every write goes straight to the store and is visible to other processes
/// after synchronize() (the app, the CLI and the widget share these files).
///
/// A file that does not parse as INI is never written over: on opening it is renamed to
/// "<name>.corrupt-<UTC time>" (kept for whoever can mend it) and the store starts empty.
///
/// A key that is absent reads as nothing; a value stored with another type reads as nothing too.
/// In the file each value is a text "<type>:<payload>" (int:42, real:0.5, bool:true, string:…,
/// data:<base64>, date:<ISO 8601 UTC with milliseconds>, list:<JSON array of strings>). An empty key
/// reads as nothing and is never written.
class UserDefaults
{
public:
    /// A store kept in the given INI file (created on first write).
    explicit UserDefaults(const QString &filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    /// The application's own store: $XDG_CONFIG_HOME/inkvale/defaults.ini. Main thread only; a
    /// worker thread opens its own UserDefaults(standardPath()).
    [[nodiscard]] static UserDefaults &standard();
    [[nodiscard]] static QString standardPath();
    /// The suite of an application group, kept in the group's container; nothing when the group's
    /// container is not available.
    [[nodiscard]] static std::unique_ptr<UserDefaults> suite(const QString &name);

    [[nodiscard]] QString filePath() const;
    [[nodiscard]] bool contains(const QString &key) const;
    void remove(const QString &key);

    [[nodiscard]] std::optional<qint64> integer(const QString &key) const;
    [[nodiscard]] std::optional<double> real(const QString &key) const;
    [[nodiscard]] std::optional<bool> boolean(const QString &key) const;
    [[nodiscard]] std::optional<QString> string(const QString &key) const;
    [[nodiscard]] std::optional<QByteArray> data(const QString &key) const;
    [[nodiscard]] std::optional<QDateTime> date(const QString &key) const;
    [[nodiscard]] std::optional<QStringList> stringList(const QString &key) const;

    void setInteger(const QString &key, qint64 value);
    void setReal(const QString &key, double value);
    void setBoolean(const QString &key, bool value);
    void setString(const QString &key, const QString &value);
    void setData(const QString &key, const QByteArray &value);
    /// An invalid date, or one outside the years 0 to 9999, removes the key.
    void setDate(const QString &key, const QDateTime &value);
    void setStringList(const QString &key, const QStringList &value);

    /// Writes pending changes to disk and picks up other processes' changes. False when the file
    /// could not be read or written; errorString() then says which file and why. A change that was
    /// not written stays pending in this object.
    bool synchronize();
    /// "<path>: <reason>" for the last synchronize() that failed; empty after one that worked.
    [[nodiscard]] QString errorString() const { return m_error; }
    /// Where a file that did not parse was moved when this store opened it.
    [[nodiscard]] std::optional<QString> movedAside() const { return m_movedAside; }

private:
    [[nodiscard]] std::optional<QString> payload(const QString &key, QLatin1StringView tag) const;
    void store(const QString &key, QLatin1StringView tag, const QString &payload);

    void setAsideIfDamaged();

    std::unique_ptr<QSettings> m_settings;
    /// Changes made since the last write.
    bool m_changed = false;
    QString m_error;
    std::optional<QString> m_movedAside;
};
