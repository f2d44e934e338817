// What the plugins see of the running desktop host (main thread only).
#pragma once

#include <string_view>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "command/app_handle.hpp"
#include "host_core/kv_store.hpp"
#include "host_core/path_guard.hpp"

namespace tarnvik::host {

class Shell {
 public:
  virtual ~Shell() = default;
  virtual GtkWindow* window() = 0;
  virtual WebKitWebView* view() = 0;
  virtual const command::AppHandle& app() = 0;
  virtual PathGuard& paths() = 0;
  virtual KvStores& stores() = 0;
  // Starts moving the window from the web view's last button press.
  virtual void begin_move_drag() = 0;
  // Ends the event loop; run_desktop then returns `code`.
  virtual void quit(int code) = 0;
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

}  // namespace tarnvik::host
