// PortForwardManager: the table of running forwarding rules and the
// "port-forward-status" events that keep the page current.
//
// Registered without an outer lock: the table has its own. Copies of the
// manager share the one table. Running rules are never persisted.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "command/app_handle.hpp"
#include "port_forward/stop_signal.hpp"
#include "util/result.hpp"

namespace tarnvik::port_forward {

inline constexpr std::string_view kNotRunning = "This port forwarding rule is not running";

// One running rule: the sending side of its stop signal and a handle that
// keeps its loop's resources alive. Dropping it closes the signal; it neither
// cancels nor waits for the loop.
struct RunningForward {
  StopSender stop;
  std::shared_ptr<void> task;
};

class PortForwardManager {
 public:
  explicit PortForwardManager(command::AppHandle app);

  static std::shared_ptr<PortForwardManager> create(command::AppHandle app);

  const command::AppHandle& app() const { return app_; }

  bool is_running(const std::string& rule_id) const;
  // Inserts; an entry already under the id is replaced and released (its loop
  // sees a closed signal). Sends no event.
  void register_forward(const std::string& rule_id, RunningForward entry);
  std::vector<std::string> list_running() const;
  // Removes, signals, then announces "stopped"; fails with kNotRunning.
  Status stop(const std::string& rule_id);
  // A loop's last step: removes the entry and announces "stopped" only if the
  // entry is still the loop's own (`own` pairs with its sender). A rule
  // stopped and started again, or replaced by a later start, while the old
  // loop winds down keeps its new entry.
  void finish(const std::string& rule_id, const StopReceiver& own);

  void emit_forward_status(const std::string& rule_id, const std::string& status,
                           const std::optional<std::string>& error = std::nullopt) const;

 private:
  struct Table {
    mutable std::mutex mu;
    std::unordered_map<std::string, RunningForward> rules;
  };
  command::AppHandle app_;
  std::shared_ptr<Table> table_;
};

}  // namespace tarnvik::port_forward
