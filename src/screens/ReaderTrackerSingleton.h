#pragma once

#include "CoreAccess.h"
#include "core/InkvaleCore.h"
#include "tracker/ReaderTracker.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

/// The core's tracker as the QML singleton `ReaderTracker`; the core owns it, never the engine.
struct ReaderTrackerSingleton
{
    Q_GADGET
    QML_FOREIGN(ReaderTracker)
    QML_NAMED_ELEMENT(ReaderTracker)
    QML_SINGLETON
public:
    static ReaderTracker *create(QQmlEngine *engine, QJSEngine *)
    {
        ReaderTracker *tracker = &CoreAccess::of(engine).tracker();
        QJSEngine::setObjectOwnership(tracker, QJSEngine::CppOwnership);
        return tracker;
    }
};
