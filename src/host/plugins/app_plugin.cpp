// The application's names and version.
#include "host/plugins/plugins.hpp"
#include "tarnvik/build_settings.hpp"

namespace tarnvik::host {

namespace {

// Answers each known operation at once from constants, without needing the shell. An unknown
// operation returns false and leaves the responder unused, so the caller can still answer through
// it.
class AppPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "app"; }

  bool handle(PluginCall& call) override {
    const std::string& op = call.operation;
    if (op == "version") {
      resolve_json(call.responder, build_settings::kProductVersion);
    } else if (op == "name") {
      resolve_json(call.responder, std::string(command::kProductName));
    } else if (op == "identifier") {
      resolve_json(call.responder, std::string(command::kAppIdentifier));
    } else if (op == "supports_multiple_windows") {
      // A fixed answer, in keeping with a host that runs a single window.
      resolve_json(call.responder, false);
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_app_plugin(Shell&) { return std::make_unique<AppPlugin>(); }

}  // namespace tarnvik::host
