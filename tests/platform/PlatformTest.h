#pragma once

#include <QString>
#include <QStringList>

// The suites of tst_platform, each run by main() in turn.
int runUserDefaultsTests(int argc, char **argv);
int runEntitlementsTests(int argc, char **argv);
int runWidgetCenterTests(int argc, char **argv);
int runQuickActionsTests(int argc, char **argv);
int runSingleInstanceTests(int argc, char **argv);

// Some tests need a second process: tst_platform started again with one of these as its first
// argument does one small job and exits.
inline constexpr char defaultsHelperArgument[] = "--defaults-helper";
inline constexpr char reloadHelperArgument[] = "--reload-helper";

// Runs tst_platform itself with the arguments; its standard output, or nothing when it failed.
QString runHelper(const QStringList &arguments);
