#pragma once

#include <QList>
#include <QString>

#include <optional>

/// The two reading modes; only the raw text is stored (tracker, cloud snapshot).
enum class ReaderMode
{
    webcomic,
    singlePage,
};

namespace ReaderModes {
[[nodiscard]] QList<ReaderMode> allCases();
[[nodiscard]] QString rawValue(ReaderMode mode);
[[nodiscard]] std::optional<ReaderMode> fromRawValue(const QString &raw);
} // namespace ReaderModes
