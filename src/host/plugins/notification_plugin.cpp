// Desktop notifications through the session's notification service. Shown
// from a worker (the D-Bus call blocks); without a service nothing is shown
// and nothing fails.
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include <boost/asio/post.hpp>
#include <libnotify/notify.h>

#include "host/plugins/plugins.hpp"

namespace tarnvik::host {

namespace {

// A session bus to talk to; without one, libnotify could start a bus of its
// own through X11 autolaunch, which must not happen behind the user's back.
bool session_bus_available() {
  if (const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS"); addr != nullptr && *addr != '\0') {
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime != nullptr && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

class NotificationPlugin final : public Plugin {
 public:
  explicit NotificationPlugin(Shell& shell) : shell_(shell) {}
  std::string_view name() const override { return "notification"; }

  bool handle(PluginCall& call) override {
    const std::string& op = call.operation;
    if (op == "is_permission_granted") {
      resolve_json(call.responder, true);
    } else if (op == "request_permission" || op == "permission_state") {
      resolve_json(call.responder, "granted");
    } else if (op == "notify" || op == "show") {
      notify(call);
    } else {
      return false;
    }
    return true;
  }

 private:
  void notify(PluginCall& call) {
    // Both the plain form and the {options: {...}} form.
    const nlohmann::json* options = call.args.find("options");
    PluginArgs args = options != nullptr ? PluginArgs(call.args.command(), *options) : call.args;
    auto title = args.text("title");
    auto body = args.opt_text("body");
    if (!title || !body) {
      call.responder.reject(!title ? title.error() : body.error());
      return;
    }
    resolve_json(call.responder, nullptr);
    if (!session_bus_available()) return;
    boost::asio::post(shell_.app().executor(), [title = *title, body = body->value_or("")] {
      static std::mutex mu;
      std::lock_guard lock(mu);
      if (!notify_is_initted() && !notify_init(std::string(app::kProductName).c_str())) return;
      NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : body.c_str(), nullptr);
      notify_notification_show(n, nullptr);
      g_object_unref(n);
    });
  }

  Shell& shell_;
};

}  // namespace

std::unique_ptr<Plugin> make_notification_plugin(Shell& shell) {
  return std::make_unique<NotificationPlugin>(shell);
}

}  // namespace tarnvik::host
