// Opens web and mail addresses with the user's own programs.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "host/plugins/plugins.hpp"
#include "host_core/url_policy.hpp"

namespace tarnvik::host {

namespace {

// One launch in flight; the page's call, when there is one, is answered
// only once the desktop has said whether a program took the address.
struct Launch {
  std::string uri;
  std::optional<command::Responder> responder;
};

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(result, &error)) {
    if (launch->responder) resolve_json(*launch->responder, nullptr);
    return;
  }
  const std::string why = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  const std::string text = "Failed to open " + launch->uri + ": " + why;
  std::fprintf(stderr, "%s\n", text.c_str());
  if (launch->responder) launch->responder->reject(text);
}

void launch(std::string_view uri, std::optional<command::Responder> responder) {
  auto* pending = new Launch{std::string(uri), std::move(responder)};
  g_app_info_launch_default_for_uri_async(pending->uri.c_str(), nullptr, nullptr, on_launched, pending);
}

class OpenerPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "opener"; }

  bool handle(PluginCall& call) override {
    if (call.operation != "open_url") return false;
    auto url = call.args.text("url");
    if (!url) {
      call.responder.reject(url.error());
      return true;
    }
    if (auto ok = check_openable_url(*url); !ok) {
      call.responder.reject(ok.error());
      return true;
    }
    // A desktop without a program for the address must not look like a
    // success: the sign-in, for one, offers the address to copy instead.
    launch(*url, std::move(call.responder));
    return true;
  }
};

}  // namespace

void launch_external(std::string_view uri) { launch(uri, std::nullopt); }

std::unique_ptr<Plugin> make_opener_plugin(Shell&) { return std::make_unique<OpenerPlugin>(); }

}  // namespace tarnvik::host
