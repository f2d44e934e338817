// SshManager: the table of interactive SSH terminal sessions and the table of
// the OS ids detected for them.
//
// The manager is a cheap handle: copies share the two tables, each behind its
// own lock, held for one map operation and never while waiting. The setup
// step registers one behind an outer lock; commands copy it out and work on
// the copy. The manager never touches a connection: each session's thread
// owns its own (terminal_session.hpp).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "command/app_handle.hpp"
#include "model/connection.hpp"
#include "model/payloads.hpp"
#include "util/result.hpp"

namespace tarnvik::command {
class CommandTable;
}

namespace tarnvik::ssh {

class SshSession;  // one live terminal session

class SshManager {
 public:
  struct SessionTable {
    std::mutex mu;
    std::unordered_map<std::string, std::shared_ptr<SshSession>> sessions;
  };
  struct OsTable {
    std::mutex mu;
    std::unordered_map<std::string, std::string> os_types;  // session id -> OS id
  };

  static SshManager create(command::AppHandle app);

  const command::AppHandle& app() const { return app_; }
  const std::shared_ptr<SessionTable>& sessions() const { return sessions_; }
  const std::shared_ptr<OsTable>& os_types() const { return os_types_; }

  // Waits for the session's connect result; the id once its shell runs.
  Result<std::string> connect(const model::Connection& connection, std::uint32_t cols, std::uint32_t rows) const;
  // Queue for the session; never waits for the write.
  Status send_data(const std::string& session_id, std::string bytes) const;
  Status resize(const std::string& session_id, std::uint32_t cols, std::uint32_t rows) const;
  // Removes the session and asks its thread to close; does not wait.
  Status disconnect(const std::string& session_id) const;
  std::optional<std::string> get_os_type(const std::string& session_id) const;
  std::vector<model::SessionInfo> list_sessions() const;

 private:
  explicit SshManager(command::AppHandle app);
  std::shared_ptr<SshSession> find(const std::string& session_id) const;

  command::AppHandle app_;
  std::shared_ptr<SessionTable> sessions_;
  std::shared_ptr<OsTable> os_types_;
};

// ssh_connect, ssh_send_data, ssh_resize_pty, ssh_disconnect,
// ssh_get_os_type, ssh_list_sessions.
void register_ssh_session_commands(command::CommandTable& table);

}  // namespace tarnvik::ssh
