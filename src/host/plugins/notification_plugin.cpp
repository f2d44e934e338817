// Desktop notifications through the session's notification service. Shown
// from a waiting worker (the D-Bus call blocks); without a service nothing is shown
// and nothing fails.
#include <cstdlib>
#include <filesystem>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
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
    // A hung notification service blocks each call for D-Bus's timeout:
    // one at a time, and not on the pool the commands run on.
    if (!strand_) strand_.emplace(boost::asio::make_strand(shell_.app().waiting_executor()));
    boost::asio::post(*strand_, [title = *title, body = body->value_or("")] {
      if (!notify_is_initted() && !notify_init(std::string(command::kProductName).c_str())) return;
      // Services that show markup read the body as markup: a name with "&"
      // or "<" in it would show garbled or styled. The title is plain text.
      gchar* escaped = body.empty() ? nullptr : g_markup_escape_text(body.c_str(), -1);
      NotifyNotification* n = notify_notification_new(title.c_str(), escaped, nullptr);
      g_free(escaped);
      notify_notification_show(n, nullptr);
      g_object_unref(n);
    });
  }

  Shell& shell_;
  std::optional<boost::asio::strand<boost::asio::any_io_executor>> strand_;  // main thread only
};

}  // namespace

std::unique_ptr<Plugin> make_notification_plugin(Shell& shell) {
  return std::make_unique<NotificationPlugin>(shell);
}

}  // namespace tarnvik::host
