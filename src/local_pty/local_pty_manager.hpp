// LocalPtyManager: the table of local shell sessions.
//
// A cheap handle like SshManager: copies share the table, which has its own
// lock. The table lock is held for one map operation at a time and never
// across a write to a shell, so a shell that takes no input cannot hold up
// other sessions or local_disconnect.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "command/app_handle.hpp"
#include "util/result.hpp"

namespace tarnvik::command {
class CommandTable;
}

namespace tarnvik::local_pty {

class LocalSession;  // one local shell: pty, child process, session thread

class LocalPtyManager {
 public:
  struct SessionTable {
    std::mutex mu;
    std::unordered_map<std::string, std::shared_ptr<LocalSession>> sessions;
  };

  static LocalPtyManager create(command::AppHandle app);

  const command::AppHandle& app() const { return app_; }
  const std::shared_ptr<SessionTable>& sessions() const { return sessions_; }

  // A new session's id. Its output may arrive before the id is returned.
  Result<std::string> connect(std::uint16_t cols, std::uint16_t rows) const;
  Status send_data(const std::string& session_id, std::string_view bytes) const;
  Status resize(const std::string& session_id, std::uint16_t cols, std::uint16_t rows) const;
  // Never fails; an unknown id is ignored. "ssh-disconnected" follows from
  // the session's own thread.
  void disconnect(const std::string& session_id) const;

 private:
  explicit LocalPtyManager(command::AppHandle app);
  std::shared_ptr<LocalSession> find(const std::string& session_id) const;

  command::AppHandle app_;
  std::shared_ptr<SessionTable> sessions_;
};

// "Local session not found: " and the id.
std::string local_session_not_found(std::string_view session_id);

// local_connect, local_send_data, local_resize_pty, local_disconnect.
void register_local_commands(command::CommandTable& table);

}  // namespace tarnvik::local_pty
