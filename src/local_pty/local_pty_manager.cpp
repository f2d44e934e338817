#include "local_pty/local_pty_manager.hpp"

#include "local_pty/local_session.hpp"
#include "util/uuid.hpp"

namespace tarnvik::local_pty {

LocalPtyManager::LocalPtyManager(command::AppHandle app)
    : app_(std::move(app)), sessions_(std::make_shared<SessionTable>()) {}

LocalPtyManager LocalPtyManager::create(command::AppHandle app) { return LocalPtyManager(std::move(app)); }

std::string local_session_not_found(std::string_view session_id) {
  return "Local session not found: " + std::string(session_id);
}

std::shared_ptr<LocalSession> LocalPtyManager::find(const std::string& session_id) const {
  std::lock_guard lock(sessions_->mu);
  auto it = sessions_->sessions.find(session_id);
  return it == sessions_->sessions.end() ? nullptr : it->second;
}

Result<std::string> LocalPtyManager::connect(std::uint16_t cols, std::uint16_t rows) const {
  auto session = LocalSession::open(platform::PtySize{cols, rows});
  if (!session) return session.failure();
  std::string id = util::new_uuid_v4();
  {
    std::lock_guard lock(sessions_->mu);
    sessions_->sessions[id] = *session;
  }
  // Registered before the thread starts, so the thread's removal at the end
  // always comes after the insert, even for a shell that ends at once.
  std::weak_ptr<SessionTable> table = sessions_;
  std::weak_ptr<LocalSession> weak_session = *session;
  auto on_end = [table, weak_session, id] {
    auto t = table.lock();
    if (!t) return;
    std::lock_guard lock(t->mu);
    auto it = t->sessions.find(id);
    // Only this session's own entry.
    if (it != t->sessions.end() && it->second == weak_session.lock()) t->sessions.erase(it);
  };
  auto started = LocalSession::start(*session, app_, id, std::move(on_end));
  if (!started) {
    {
      std::lock_guard lock(sessions_->mu);
      sessions_->sessions.erase(id);
    }
    return started.failure();  // the session's destructor kills and reaps the shell
  }
  return id;
}

Status LocalPtyManager::send_data(const std::string& session_id, std::string_view bytes) const {
  auto session = find(session_id);
  if (!session) return fail(local_session_not_found(session_id));
  return session->send(bytes);
}

Status LocalPtyManager::resize(const std::string& session_id, std::uint16_t cols, std::uint16_t rows) const {
  auto session = find(session_id);
  if (!session) return fail(local_session_not_found(session_id));
  return session->resize(platform::PtySize{cols, rows});
}

void LocalPtyManager::disconnect(const std::string& session_id) const {
  std::shared_ptr<LocalSession> session;
  {
    std::lock_guard lock(sessions_->mu);
    auto it = sessions_->sessions.find(session_id);
    if (it == sessions_->sessions.end()) return;
    session = std::move(it->second);
    sessions_->sessions.erase(it);
  }
  session->stop();
}

}  // namespace tarnvik::local_pty
