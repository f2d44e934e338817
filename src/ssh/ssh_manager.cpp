#include "ssh/ssh_manager.hpp"

#include "ssh/terminal_session.hpp"
#include "util/time_stamp.hpp"
#include "util/uuid.hpp"

namespace tarnvik::ssh {

SshManager::SshManager(command::AppHandle app)
    : app_(std::move(app)),
      sessions_(std::make_shared<SessionTable>()),
      os_types_(std::make_shared<OsTable>()) {}

SshManager SshManager::create(command::AppHandle app) { return SshManager(std::move(app)); }

std::shared_ptr<SshSession> SshManager::find(const std::string& session_id) const {
  std::lock_guard lock(sessions_->mu);
  auto it = sessions_->sessions.find(session_id);
  return it == sessions_->sessions.end() ? nullptr : it->second;
}

Result<std::string> SshManager::connect(const model::Connection& connection, std::uint32_t cols,
                                        std::uint32_t rows) const {
  std::string id = util::new_uuid_v4();
  auto link = std::make_shared<SessionLink>();
  auto started = start_terminal_session(TerminalSessionStart{app_, connection, id, link, os_types_, cols, rows});
  if (!started) return started.failure();
  Status result = fail("SSH connection failed");
  try {
    result = started->get();
  } catch (const std::future_error&) {
    // The thread ended without a result: keep "SSH connection failed".
  }
  if (!result) {
    link->request_shutdown();
    return result.failure();
  }
  auto entry = std::make_shared<SshSession>(connection.id, std::move(link));
  std::shared_ptr<SshSession> replaced;
  {
    std::lock_guard lock(sessions_->mu);
    auto& slot = sessions_->sessions[id];
    replaced = std::move(slot);
    slot = std::move(entry);
  }
  return id;  // `replaced`, if any, ends its session as it goes
}

Status SshManager::send_data(const std::string& session_id, std::string bytes) const {
  auto session = find(session_id);
  if (!session) return fail("Session not found: " + session_id);
  if (auto pushed = session->link().push(SessionCommand{SessionCommand::Kind::Data, std::move(bytes), 0, 0});
      !pushed) {
    return fail("Failed to send data: " + pushed.error());
  }
  return ok_status();
}

Status SshManager::resize(const std::string& session_id, std::uint32_t cols, std::uint32_t rows) const {
  auto session = find(session_id);
  if (!session) return fail("SSH session not found: " + session_id);
  if (auto pushed = session->link().push(SessionCommand{SessionCommand::Kind::Resize, {}, cols, rows}); !pushed) {
    return fail("Failed to send resize: " + pushed.error());
  }
  return ok_status();
}

Status SshManager::disconnect(const std::string& session_id) const {
  std::shared_ptr<SshSession> removed;
  {
    std::lock_guard lock(sessions_->mu);
    auto it = sessions_->sessions.find(session_id);
    if (it == sessions_->sessions.end()) return fail("Session not found: " + session_id);
    removed = std::move(it->second);
    sessions_->sessions.erase(it);
  }
  removed->link().request_shutdown();
  {
    std::lock_guard lock(os_types_->mu);
    os_types_->os_types.erase(session_id);
  }
  return ok_status();
}

std::optional<std::string> SshManager::get_os_type(const std::string& session_id) const {
  std::lock_guard lock(os_types_->mu);
  auto it = os_types_->os_types.find(session_id);
  if (it == os_types_->os_types.end()) return std::nullopt;
  return it->second;
}

std::vector<model::SessionInfo> SshManager::list_sessions() const {
  std::vector<model::SessionInfo> out;
  std::lock_guard lock(sessions_->mu);
  out.reserve(sessions_->sessions.size());
  for (const auto& [id, session] : sessions_->sessions) {
    // No start time is kept: the time is that of the listing.
    out.push_back(model::SessionInfo{id, session->connection_id(), "connected", util::rfc3339_utc_now()});
  }
  return out;
}

}  // namespace tarnvik::ssh
