// SshManager: the interactive SSH terminal sessions, in a
// terminal::SessionTable, and the table of the OS ids detected for them.
//
// The manager is a cheap handle: copies share the two tables, each behind its
// own lock, held for one map operation and never while waiting. The setup
// step registers one behind an outer lock; commands copy it out and work on
// the copy. The manager never touches a connection: each session's thread
// owns its own (terminal_session.hpp). A session that ends by itself stays
// in the table (and listed) until ssh_disconnect.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command/app_handle.hpp"
#include "model/connection.hpp"
#include "model/payloads.hpp"
#include "terminal/session_table.hpp"
#include "util/result.hpp"

namespace tarnvik::ssh {

class SshSession;  // one live terminal session
struct OsTable;
class SshManager;

// What SSH sessions make of the shared terminal table and commands.
struct SshTerminal {
  using Session = SshSession;
  using Manager = SshManager;
  using Size = std::uint32_t;
  static constexpr std::string_view kCommandPrefix = "ssh";
  static constexpr std::string_view kSendNotFound = "Session not found: ";
  static constexpr std::string_view kResizeNotFound = "SSH session not found: ";
  static constexpr std::optional<std::string_view> kDisconnectNotFound = "Session not found: ";
  static constexpr bool kForgetsEndedSessions = false;
};

class SshManager {
 public:
  static SshManager create(command::AppHandle app);

  const command::AppHandle& app() const { return app_; }

  // Waits for the session's connect result; the id once its shell runs.
  Result<std::string> connect(const model::Connection& connection, std::uint32_t cols,
                              std::uint32_t rows) const;
  // Queue for the session; never waits for the write.
  Status send_data(const std::string& session_id, std::string bytes) const;
  Status resize(const std::string& session_id, std::uint32_t cols, std::uint32_t rows) const;
  // Removes the session and asks its thread to close; does not wait.
  Status disconnect(const std::string& session_id) const;
  std::optional<std::string> get_os_type(const std::string& session_id) const;
  std::vector<model::SessionInfo> list_sessions() const;

 private:
  explicit SshManager(command::AppHandle app);

  command::AppHandle app_;
  terminal::SessionTable<SshTerminal> sessions_;
  std::shared_ptr<OsTable> os_types_;
};

}  // namespace tarnvik::ssh
