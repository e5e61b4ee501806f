#pragma once

#include "TrackerState.h"

#include <QByteArray>
#include <QDateTime>

#include <optional>

namespace TrackerJson {
class PageIdArray;
}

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

    /// `pageIds`: the page-id array last written by the same writer, which spares it a full sort.
    [[nodiscard]] QByteArray toJson(TrackerJson::PageIdArray *pageIds = nullptr) const;
    /// All six collections are required; "updatedAt" is optional. `pageIds` takes over the page-id
    /// array read, for the next toJson() of the same reader.
    [[nodiscard]] static Decoded<ExtraState> fromJson(const QByteArray &bytes,
                                                      TrackerJson::PageIdArray *pageIds = nullptr);
};
