#include "ExtraState.h"

#include "model/JsonReader.h"
#include "model/ReferenceDate.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

QByteArray ExtraState::toJson() const
{
    QJsonObject object;
    writeCollections(object);
    if (updatedAt)
        object.insert(u"updatedAt"_s, ReferenceDate::toSeconds(*updatedAt));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

Decoded<ExtraState> ExtraState::fromJson(const QByteArray &bytes)
{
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
