#pragma once

#include "cloud/CloudAccount.h"

#include <QHash>
#include <QString>

/// A keyring that keeps its passwords in memory, put in place of the desktop's for tests: a test
/// can read what was stored and never touches the user's secrets.
class MemoryKeyring : public CloudAccount::Keyring
{
public:
    QHash<QString, QString> entries;

    Result<std::optional<QString>, CloudError> read(const QString &entry) override
    {
        if (!entries.contains(entry))
            return std::optional<QString>();
        return std::optional<QString>(entries.value(entry));
    }
    std::optional<CloudError> write(const QString &entry, const QString &password) override
    {
        entries.insert(entry, password);
        return std::nullopt;
    }
    std::optional<CloudError> remove(const QString &entry) override
    {
        entries.remove(entry);
        return std::nullopt;
    }
};
