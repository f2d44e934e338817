/*
 * Starts local shells and passes later calls on to the session table by session id. connect opens
 * the session first and only then gives it to the table, together with the app handle.
 */
#include "local_pty/local_pty_manager.hpp"

#include "local_pty/local_session.hpp"

namespace tarnvik::local_pty {

LocalPtyManager::LocalPtyManager(command::AppHandle app) : app_(std::move(app)) {}

LocalPtyManager LocalPtyManager::create(command::AppHandle app) { return LocalPtyManager(std::move(app)); }

Result<std::string> LocalPtyManager::connect(std::uint16_t cols, std::uint16_t rows) const {
  auto session = LocalSession::open(platform::PtySize{cols, rows});
  // A shell that could not be opened returns here, before the table is touched.
  if (!session) return session.failure();
  // A failed start drops the session, whose destructor kills and reaps the
  // shell.
  return sessions_.open(std::move(*session), app_);
}

Status LocalPtyManager::send_data(const std::string& session_id, std::string bytes) const {
  return sessions_.send_data(session_id, std::move(bytes));
}

Status LocalPtyManager::resize(const std::string& session_id, std::uint16_t cols, std::uint16_t rows) const {
  return sessions_.resize(session_id, cols, rows);
}

// The table's status is dropped on purpose, so a caller cannot tell an unknown id from a known
// one.
void LocalPtyManager::disconnect(const std::string& session_id) const {
  (void)sessions_.disconnect(session_id);
}

}  // namespace tarnvik::local_pty
