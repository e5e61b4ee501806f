#pragma once

#include <QStringList>

/// The widget program: its one widget on the desktop, or drawn into a picture file.
///
///   inkvale-widget [--family small|medium]
///   inkvale-widget --render small|medium OUT.png [--scale RATIO] [--placeholder]
class InkvaleWidgetsBundle
{
public:
    /// Runs the program with the arguments (the program name first) under the running application;
    /// returns the exit code.
    static int run(const QStringList &arguments);
};
