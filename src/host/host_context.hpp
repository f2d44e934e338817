// The fixed description of the product the host runs: names, window,
// permitted plugin operations and the carried interface files. Built once at
// start-up on a thread of its own with a large stack.
#pragma once

#include <memory>
#include <string>

#include "host/main_window.hpp"
#include "host_core/assets.hpp"
#include "host_core/permissions.hpp"
#include "util/result.hpp"

namespace tarnvik::host {

struct HostContext {
  WindowSettings window;
  PermissionList permissions;
  AssetServer assets{product_assets()};
  std::string start_uri = "app://localhost/";
};

// Builds the context on a new 8 MiB thread and waits for it.
Result<std::unique_ptr<HostContext>> build_context();

}  // namespace tarnvik::host
