#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

/// Why a cloud operation failed; the description is what the status text shows.
struct CloudError
{
    enum class Kind
    {
        /// The record does not exist (yet).
        notFound,
        /// The record file was written by someone else (two installs sharing a device id).
        conflict,
        network,
        server,
        account,
    };
    Kind kind = Kind::network;
    QString description;
};

/// One record of the record store: a type, a name and typed fields kept in the order they were set.
/// Field values are QDateTime (date), qint64 (64-bit integer), double, QString (text) or QByteArray
/// (bytes).
class CloudRecord
{
public:
    CloudRecord() = default;
    CloudRecord(QString recordType, QString recordName)
        : m_recordType(std::move(recordType))
        , m_recordName(std::move(recordName))
    {}

    [[nodiscard]] const QString &recordType() const { return m_recordType; }
    [[nodiscard]] const QString &recordName() const { return m_recordName; }
    [[nodiscard]] const QList<QPair<QString, QVariant>> &fields() const { return m_fields; }

    [[nodiscard]] QVariant value(const QString &name) const;
    /// Replaces a field in place, or appends it; an invalid value removes the field.
    void setValue(const QString &name, const QVariant &value);

private:
    QString m_recordType;
    QString m_recordName;
    QList<QPair<QString, QVariant>> m_fields;
};
