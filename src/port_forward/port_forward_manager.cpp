/*
 * Keeps running rules and starts in progress in two maps under one mutex, so a check across both,
 * or a move from one to the other, is a single step. A start enters through begin_start and leaves
 * through complete_start, abandon_start or stop; a running entry leaves through stop, withdraw or
 * finish, or is replaced by register_forward. Running entries are moved out under the lock but
 * signalled and released after it, and events are sent without the lock.
 */
#include "port_forward/port_forward_manager.hpp"

#include "model/payloads.hpp"

namespace tarnvik::port_forward {

PortForwardManager::PortForwardManager(command::AppHandle app)
    : app_(std::move(app)), table_(std::make_shared<Table>()) {}

std::shared_ptr<PortForwardManager> PortForwardManager::create(command::AppHandle app) {
  return std::make_shared<PortForwardManager>(std::move(app));
}

bool PortForwardManager::is_running(const std::string& rule_id) const {
  std::lock_guard lock(table_->mu);
  return table_->rules.count(rule_id) != 0;
}

void PortForwardManager::register_forward(const std::string& rule_id, RunningForward entry) {
  std::optional<RunningForward> replaced;
  {
    std::lock_guard lock(table_->mu);
    auto it = table_->rules.find(rule_id);
    if (it != table_->rules.end()) {
      // Moved out first, since assigning over the old entry would release it while the lock is
      // held.
      replaced.emplace(std::move(it->second));
      it->second = std::move(entry);
    } else {
      table_->rules.emplace(rule_id, std::move(entry));
    }
  }
  // `replaced` is released here, after the lock: its loop wakes and winds down.
}

std::vector<std::string> PortForwardManager::list_running() const {
  std::lock_guard lock(table_->mu);
  std::vector<std::string> ids;
  ids.reserve(table_->rules.size());
  // The ids come in hash order, so callers cannot count on a stable order.
  for (const auto& [id, entry] : table_->rules) ids.push_back(id);
  return ids;
}

Status PortForwardManager::stop(const std::string& rule_id) {
  std::optional<RunningForward> removed;
  std::shared_ptr<ssh::ConnectCancel> cancelled;
  {
    std::lock_guard lock(table_->mu);
    auto it = table_->rules.find(rule_id);
    if (it != table_->rules.end()) {
      removed.emplace(std::move(it->second));
      table_->rules.erase(it);
    } else if (auto s = table_->starting.find(rule_id); s != table_->starting.end()) {
      cancelled = std::move(s->second);
      // With the entry gone, complete_start returns false even if the connect succeeds before
      // cancel() below is called.
      table_->starting.erase(s);
    }
  }
  if (removed) {
    removed->stop.set();
  } else if (cancelled) {
    cancelled->cancel();
  } else {
    return fail(std::string(kNotRunning));
  }
  // Whichever of stop() and finish() removes the entry announces it, so the loop's later finish()
  // stays silent and "stopped" goes out once.
  emit_forward_status(rule_id, "stopped");
  return ok_status();
}

Status PortForwardManager::begin_start(const std::string& rule_id,
                                       std::shared_ptr<ssh::ConnectCancel> cancel) {
  std::lock_guard lock(table_->mu);
  if (table_->rules.count(rule_id) != 0) return fail(std::string(kAlreadyRunning));
  // emplace leaves an existing entry alone, so a second start under the same id fails without
  // disturbing the first one's cancel handle.
  if (!table_->starting.emplace(rule_id, std::move(cancel)).second)
    return fail(std::string(kAlreadyStarting));
  return ok_status();
}

bool PortForwardManager::complete_start(const std::string& rule_id, const ssh::ConnectCancel& cancel,
                                        RunningForward entry) {
  {
    std::lock_guard lock(table_->mu);
    auto it = table_->starting.find(rule_id);
    // The handle's address tells starts of one rule apart. If start A is stopped and B begins
    // under the same id, A finds B's handle here, returns false and leaves B listed.
    if (it != table_->starting.end() && it->second.get() == &cancel) {
      table_->starting.erase(it);
      table_->rules.emplace(rule_id, std::move(entry));
      return true;
    }
  }
  return false;  // `entry` is released here, after the lock
}

void PortForwardManager::abandon_start(const std::string& rule_id, const ssh::ConnectCancel& cancel) {
  std::lock_guard lock(table_->mu);
  auto it = table_->starting.find(rule_id);
  // The same identity test keeps a stopped start that fails late from unlisting a newer one.
  if (it != table_->starting.end() && it->second.get() == &cancel) table_->starting.erase(it);
}

std::vector<std::string> PortForwardManager::list_starting() const {
  std::lock_guard lock(table_->mu);
  std::vector<std::string> ids;
  ids.reserve(table_->starting.size());
  for (const auto& [id, cancel] : table_->starting) ids.push_back(id);
  return ids;
}

void PortForwardManager::withdraw(const std::string& rule_id) {
  // Declared before the lock so that it is destroyed after the unlock, locals being destroyed in
  // reverse order.
  std::optional<RunningForward> removed;
  std::lock_guard lock(table_->mu);
  auto it = table_->rules.find(rule_id);
  if (it == table_->rules.end()) return;
  removed.emplace(std::move(it->second));
  table_->rules.erase(it);
}

void PortForwardManager::finish(const std::string& rule_id, const StopReceiver& own) {
  std::optional<RunningForward> removed;
  {
    std::lock_guard lock(table_->mu);
    auto it = table_->rules.find(rule_id);
    if (it != table_->rules.end() && it->second.stop.pairs_with(own)) {
      removed.emplace(std::move(it->second));
      table_->rules.erase(it);
    }
  }
  if (!removed) return;
  // Drops the stop sender and the task handle before the event goes out.
  removed.reset();
  emit_forward_status(rule_id, "stopped");
}

void PortForwardManager::emit_forward_status(const std::string& rule_id, const std::string& status,
                                             const std::optional<std::string>& error) const {
  app_.emit_json("port-forward-status", model::port_forward_status_payload_to_json({rule_id, status, error}));
}

}  // namespace tarnvik::port_forward
