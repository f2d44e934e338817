// run: the back end's single entry point, from the executable's entry to the
// end of the event loop.
#pragma once

namespace tarnvik::app {

// 1. load ".env"; 2. "--delete-cloud-backup" runs the uninstall clean-up and
// ends the process (0, or 1 with "Failed to delete cloud backup: ..." on
// stderr) before anything of the window system exists; 3-5. the desktop
// application with its plugins, setup step and command handler, until the
// last window closes (exit 0). Start-up failures end with exit code 101.
[[noreturn]] void run();

}  // namespace tarnvik::app
