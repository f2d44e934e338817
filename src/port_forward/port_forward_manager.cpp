#include "port_forward/port_forward_manager.hpp"

namespace tarnvik::port_forward {

PortForwardManager::PortForwardManager(app::AppHandle app) : app_(std::move(app)) {}

std::shared_ptr<PortForwardManager> PortForwardManager::create(app::AppHandle app) {
  return std::make_shared<PortForwardManager>(std::move(app));
}

}  // namespace tarnvik::port_forward
