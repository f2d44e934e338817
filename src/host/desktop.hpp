// The desktop host's entry: the application builder's plugins, the context
// made on its own large-stack thread, and the GTK event loop with the one
// window "main". The back end reaches the host only through this seam and
// through AppHandle.
#pragma once

#include <functional>

#include "command/app_handle.hpp"
#include "command/invoke.hpp"
#include "util/result.hpp"

namespace tarnvik::host {

struct DesktopApp {
  // Runs once on the event-loop thread after the window exists and before the
  // first command; an error stops the process (exit code 101) with the text.
  std::function<Status(const command::AppHandle&)> setup;
  // Takes one call; false means no command has that name (the host then
  // answers "Command <name> not found").
  std::function<bool(const command::AppHandle&, command::InvokeRequest&)> invoke;
};

// Registers the plugins in order (opener, file system, key-value store,
// dialog, clipboard, notification, process, updater), builds the context on
// an 8 MiB thread, runs the event loop. Returns the process's exit code:
// 0 when the last window closed; 101 for a start-up failure.
int run_desktop(DesktopApp app);

}  // namespace tarnvik::host
