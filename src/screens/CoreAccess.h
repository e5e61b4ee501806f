#pragma once

class InkvaleCore;
class QJSEngine;
class QObject;
class QQmlEngine;

/// How QML reaches the program's core object: each engine carries the core it draws, so a test
/// builds an engine over a core of its own and nothing is found through a global.
namespace CoreAccess {

void attach(QQmlEngine &engine, InkvaleCore &core);
/// The engine's core; a fatal error when none was attached, since no screen works without one.
[[nodiscard]] InkvaleCore &of(const QJSEngine *engine);
/// The core of the engine that made a QML object.
[[nodiscard]] InkvaleCore &of(const QObject *qmlObject);

} // namespace CoreAccess
