/*
 * Forwards terminal operations to the session table and keeps the detected OS ids in step with it.
 * connect gives each new session the shared OS table, which the session's own thread fills once
 * its shell has started. get_os_type reads that table and disconnect clears the entry.
 */
#include "ssh/ssh_manager.hpp"

#include "ssh/terminal_session.hpp"
#include "util/time_stamp.hpp"

namespace tarnvik::ssh {

SshManager::SshManager(command::AppHandle app)
    : app_(std::move(app)), os_types_(std::make_shared<OsTable>()) {}

SshManager SshManager::create(command::AppHandle app) { return SshManager(std::move(app)); }

Result<std::string> SshManager::connect(const model::Connection& connection, std::uint32_t cols,
                                        std::uint32_t rows) const {
  return sessions_.open(
      std::make_shared<SshSession>(connection, os_types_, terminal::TerminalSize{cols, rows}), app_);
}

Status SshManager::send_data(const std::string& session_id, std::string bytes) const {
  return sessions_.send_data(session_id, std::move(bytes));
}

Status SshManager::resize(const std::string& session_id, std::uint32_t cols, std::uint32_t rows) const {
  return sessions_.resize(session_id, cols, rows);
}

// The session must be told to shut down before its OS entry is erased. probe_os checks for that
// request under the same lock, so a late probe either stores first and is erased here, or stores
// nothing.
Status SshManager::disconnect(const std::string& session_id) const {
  if (auto done = sessions_.disconnect(session_id); !done) return done;
  std::lock_guard lock(os_types_->mu);
  os_types_->os_types.erase(session_id);
  return ok_status();
}

std::optional<std::string> SshManager::get_os_type(const std::string& session_id) const {
  std::lock_guard lock(os_types_->mu);
  auto it = os_types_->os_types.find(session_id);
  if (it == os_types_->os_types.end()) return std::nullopt;
  return it->second;
}

// The status is a constant, so a session that ended by itself still reads "connected" until it is
// disconnected.
std::vector<model::SessionInfo> SshManager::list_sessions() const {
  std::vector<model::SessionInfo> out;
  out.reserve(sessions_.size());
  sessions_.for_each([&out](const std::string& id, const SshSession& session) {
    // No start time is kept: the time is that of the listing.
    out.push_back(model::SessionInfo{id, session.connection_id(), "connected", util::rfc3339_utc_now()});
  });
  return out;
}

}  // namespace tarnvik::ssh
