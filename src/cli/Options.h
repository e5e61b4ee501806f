#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// Takes "--name VALUE" out of args; absent gives nothing, a name without a value an empty text.
inline std::optional<QString> takeOption(QStringList &args, const QString &name)
{
    const qsizetype i = args.indexOf(name);
    if (i < 0)
        return std::nullopt;
    args.removeAt(i);
    if (i >= args.size())
        return QString();
    return args.takeAt(i);
}
