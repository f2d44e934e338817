#include "host/main_thread.hpp"

#include <glib.h>

namespace tarnvik::host {

namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> fn) {
  // Not g_main_context_invoke: while no loop owns the default context
  // (before the loop starts, while the app saves and tears down after it),
  // that runs the work at once on the calling worker, beside the main
  // thread's own use of the view and the pending answers.
  if (g_main_context_is_owner(g_main_context_default())) {
    fn();
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), destroy);
}

}  // namespace tarnvik::host
