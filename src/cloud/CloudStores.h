#pragma once

#include "CloudRecord.h"
#include "model/Result.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

/// The record store the sync manager pushes to and pulls from: one private database of records,
/// addressed by name.
class CloudRecordStore
{
public:
    /// Account states, as the platform numbers them.
    enum AccountStatus
    {
        couldNotDetermine = 0,
        available = 1,
        restricted = 2,
        noAccount = 3,
        temporarilyUnavailable = 4,
    };

    virtual ~CloudRecordStore() = default;
    /// The account's state, or the reason it could not be asked.
    virtual QCoro::Task<Result<int, CloudError>> accountStatus() = 0;
    /// The record of that name; a notFound error when there is none.
    virtual QCoro::Task<Result<CloudRecord, CloudError>> fetchRecord(QString recordName) = 0;
    /// Saves the record and hands back what was stored.
    virtual QCoro::Task<Result<CloudRecord, CloudError>> saveRecord(CloudRecord record) = 0;
};

/// A small store of byte values under keys that follows the user between devices. Another device's
/// change arrives as didChangeExternally().
class CloudKeyValueStore : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    [[nodiscard]] virtual std::optional<QByteArray> data(const QString &key) = 0;
    virtual void setData(const QString &key, const QByteArray &bytes) = 0;
    /// Asks the store to put what was set on disk; false when it could not.
    virtual bool synchronize() = 0;

Q_SIGNALS:
    void didChangeExternally();
};

/// Combines the values several devices hold for one key into one; nothing when none is usable.
using CloudValueCombiner = std::function<std::optional<QByteArray>(const QList<QByteArray> &)>;
