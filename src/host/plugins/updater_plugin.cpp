// The updater. This build has no update feed verification key, so no update
// is ever offered: "check" answers null, and nothing can be installed.
#include "host/plugins/plugins.hpp"

namespace tarnvik::host {

namespace {

class UpdaterPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "updater"; }

  bool handle(PluginCall& call) override {
    if (call.operation == "check") {
      resolve_json(call.responder, nullptr);
      return true;
    }
    if (call.operation == "download" || call.operation == "install" ||
        call.operation == "download_and_install") {
      call.responder.reject("No update is available");
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_updater_plugin(Shell&) { return std::make_unique<UpdaterPlugin>(); }

}  // namespace tarnvik::host
