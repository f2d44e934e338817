// Routes "plugin:<name>|<operation>" calls: the permission list first, then
// the plugin registered under that name.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_core/permissions.hpp"
#include "host_core/plugin.hpp"

namespace tarnvik::host {

class PluginRouter {
 public:
  explicit PluginRouter(PermissionList permissions) : permissions_(std::move(permissions)) {}

  void add(std::unique_ptr<Plugin> plugin);
  void route(std::string_view plugin, std::string_view operation, std::string command, nlohmann::json args,
             command::Responder responder);

 private:
  PermissionList permissions_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace tarnvik::host
