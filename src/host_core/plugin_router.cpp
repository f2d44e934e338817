/*
 * Checks permission before looking for the plugin, so a forbidden call gets the same refusal
 * whether or not such a plugin is registered.
 */
#include "host_core/plugin_router.hpp"

namespace tarnvik::host {

void PluginRouter::add(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

void PluginRouter::route(std::string_view plugin, std::string_view operation, std::string command,
                         nlohmann::json args, command::Responder responder) {
  if (!permissions_.allows(plugin, operation)) {
    responder.reject(not_allowed(plugin, operation));
    return;
  }
  // The first plugin added under a name gets the call; a later one is not asked.
  for (auto& p : plugins_) {
    if (p->name() != plugin) continue;
    // From here the call owns the responder, so a later rejection has to go through
    // `call.responder`.
    PluginCall call{std::string(operation), PluginArgs(std::move(command), std::move(args)),
                    std::move(responder)};
    if (p->handle(call)) return;
    call.responder.reject(std::string(plugin) + "." + std::string(operation) +
                          " is not supported by this host");
    return;
  }
  responder.reject(std::string(plugin) + "." + std::string(operation) + " is not supported by this host");
}

}  // namespace tarnvik::host
