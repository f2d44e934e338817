// PortForwardManager: the table of running forwarding rules, the starts in
// progress, and the "port-forward-status" events that keep the page current.
//
// A start is listed as starting from its first step until its rule runs or
// the start fails; stop() cancels it (its connect ends at once and the start
// answers kStoppedWhileStarting).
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
#include "ssh/connect_cancel.hpp"
#include "util/result.hpp"

namespace tarnvik::port_forward {

inline constexpr std::string_view kNotRunning = "This port forwarding rule is not running";
inline constexpr std::string_view kAlreadyRunning = "This port forwarding rule is already running";
inline constexpr std::string_view kAlreadyStarting = "This port forwarding rule is already starting";
inline constexpr std::string_view kStoppedWhileStarting =
    "Port forwarding was stopped before the rule had started";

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
  // Removes, signals, then announces "stopped"; a start in progress is
  // cancelled and announced the same way. Fails with kNotRunning.
  Status stop(const std::string& rule_id);

  // Lists a start, unless the rule runs or is starting already (fails with
  // kAlreadyRunning or kAlreadyStarting). Sends no event.
  Status begin_start(const std::string& rule_id, std::shared_ptr<ssh::ConnectCancel> cancel);
  // The start succeeded: its entry moves to the running table. False, with
  // nothing registered, when the start was stopped meanwhile.
  bool complete_start(const std::string& rule_id, const ssh::ConnectCancel& cancel, RunningForward entry);
  // The start failed: no longer listed (if it still was). Sends no event.
  void abandon_start(const std::string& rule_id, const ssh::ConnectCancel& cancel);
  std::vector<std::string> list_starting() const;
  // Removes a running entry without any event (a start whose engine could
  // not be started).
  void withdraw(const std::string& rule_id);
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
    std::unordered_map<std::string, std::shared_ptr<ssh::ConnectCancel>> starting;
  };
  command::AppHandle app_;
  std::shared_ptr<Table> table_;
};

}  // namespace tarnvik::port_forward
