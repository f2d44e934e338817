// PortForwardManager: the table of running forwarding rules.
//
// Registered as a shared object without an outer lock: the table has a lock
// of its own.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/app_handle.hpp"

namespace tarnvik::port_forward {

class RunningRule;  // one started rule: its SSH connection, listener and tunnels

class PortForwardManager {
 public:
  explicit PortForwardManager(app::AppHandle app);
  PortForwardManager(const PortForwardManager&) = delete;
  PortForwardManager& operator=(const PortForwardManager&) = delete;

  static std::shared_ptr<PortForwardManager> create(app::AppHandle app);

  const app::AppHandle& app() const { return app_; }

 private:
  app::AppHandle app_;
  std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<RunningRule>> rules_;  // rule id -> rule
};

}  // namespace tarnvik::port_forward
