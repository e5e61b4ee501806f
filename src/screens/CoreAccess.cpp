/*
 * Keeps the core's address as a dynamic property on the QML engine and reads it back for the
 * screens.
 */
#include "CoreAccess.h"

#include "core/InkvaleCore.h"

#include <QQmlEngine>

namespace {
constexpr char coreProperty[] = "inkvaleCore";
}

namespace CoreAccess {

void attach(QQmlEngine &engine, InkvaleCore &core)
{
    // Stored as QObject *, the very type of() asks for before it casts to InkvaleCore.
    engine.setProperty(coreProperty, QVariant::fromValue(static_cast<QObject *>(&core)));
}

InkvaleCore &of(const QJSEngine *engine)
{
    auto *core =
        engine ? qobject_cast<InkvaleCore *>(engine->property(coreProperty).value<QObject *>()) : nullptr;
    if (!core)
        qFatal("A QML engine of inkvale's screens needs the core object attached (CoreAccess::attach).");
    return *core;
}

InkvaleCore &of(const QObject *qmlObject)
{
    return of(qmlEngine(qmlObject));
}

} // namespace CoreAccess
