#pragma once

#include "tracker/ReaderTracker.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

/// The shared tracker as the QML singleton `ReaderTracker`; the process owns it, never the engine.
struct ReaderTrackerSingleton
{
    Q_GADGET
    QML_FOREIGN(ReaderTracker)
    QML_NAMED_ELEMENT(ReaderTracker)
    QML_SINGLETON
public:
    static ReaderTracker *create(QQmlEngine *, QJSEngine *)
    {
        ReaderTracker *tracker = &ReaderTracker::shared();
        QJSEngine::setObjectOwnership(tracker, QJSEngine::CppOwnership);
        return tracker;
    }
};
