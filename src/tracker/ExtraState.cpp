#include "ExtraState.h"

#include "TrackerJson.h"
#include "model/JsonReader.h"
#include "model/ReferenceDate.h"

using namespace Qt::StringLiterals;

QByteArray ExtraState::toJson(TrackerJson::PageIdArray *pageIds) const
{
    return TrackerJson::encodeFile(*this, pageIds);
}

Decoded<ExtraState> ExtraState::fromJson(const QByteArray &bytes, TrackerJson::PageIdArray *pageIds)
{
    if (auto state = TrackerJson::decodeFile(bytes, pageIds))
        return std::move(*state);
    // Whatever the quick reader does not take is judged, and its fault described, by the general one.
    const auto root = parseJsonDocument(bytes);
    if (!root.ok())
        return root.error();
    JsonReader r(root.value());
    ExtraState state;
    state.readCollections(r);
    if (const auto updated = r.optionalNumber("updatedAt"_L1))
        state.updatedAt = ReferenceDate::fromSeconds(*updated);
    if (r.failed())
        return r.error();
    return state;
}
