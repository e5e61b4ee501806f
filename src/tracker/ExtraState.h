#pragma once

#include "TrackerState.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>

/// The reader state file: the tracker's collections and the time of the last change.
struct ExtraState : TrackerCollections
{
    std::optional<QDateTime> updatedAt;

    ExtraState() = default;
    explicit ExtraState(const TrackerCollections &collections,
                        std::optional<QDateTime> updated = std::nullopt)
        : TrackerCollections(collections)
        , updatedAt(std::move(updated))
    {}

    [[nodiscard]] QByteArray toJson() const;
    /// All six collections are required; "updatedAt" is optional.
    [[nodiscard]] static Decoded<ExtraState> fromJson(const QByteArray &bytes);
};
