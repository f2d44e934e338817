// Handing work to the GTK main thread from any thread.
#pragma once

#include <functional>

namespace tarnvik::host {

// Runs `fn` on the main loop's thread: at once when called there, else from
// an idle source. Work posted after the loop has ended never runs.
void run_on_main(std::function<void()> fn);

}  // namespace tarnvik::host
