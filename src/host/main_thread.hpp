// Handing work to the GTK main thread from any thread.
#pragma once

#include <functional>

namespace tarnvik::host {

// Runs `fn` on the main loop's thread: at once when called from the running
// loop, else from an idle source. Work posted while no loop runs waits for
// one; after the last loop has ended it never runs.
void run_on_main(std::function<void()> fn);

}  // namespace tarnvik::host
