// Opens web and mail addresses with the user's own programs.
#include <cstdio>

#include "host/plugins/plugins.hpp"
#include "host_core/url_policy.hpp"

namespace tarnvik::host {

namespace {

void on_launched(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    std::fprintf(stderr, "Failed to open %s: %s\n", static_cast<char*>(data),
                 error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
  }
  g_free(data);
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
    launch_external(*url);
    resolve_json(call.responder, nullptr);
    return true;
  }
};

}  // namespace

void launch_external(std::string_view uri) {
  const std::string text(uri);
  g_app_info_launch_default_for_uri_async(text.c_str(), nullptr, nullptr, on_launched,
                                          g_strdup(text.c_str()));
}

std::unique_ptr<Plugin> make_opener_plugin(Shell&) { return std::make_unique<OpenerPlugin>(); }

}  // namespace tarnvik::host
