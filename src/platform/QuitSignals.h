#pragma once

/// A session that ends (logout, shutdown, `kill`) or a Ctrl-C sends the program a signal that would
/// end it on the spot, before pending saves are written. This turns SIGTERM, SIGINT and SIGHUP into
/// an orderly quit of the running event loop, as closing the window does.
namespace QuitSignals {

/// Call once, after the application object exists and before its event loop runs.
void install();

} // namespace QuitSignals
