// LocalPtyManager: the local shell sessions, in a terminal::SessionTable.
//
// A cheap handle like SshManager: copies share the table. A shell that ends
// by itself leaves the table; local_disconnect of an unknown id does nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "command/app_handle.hpp"
#include "terminal/session_table.hpp"
#include "util/result.hpp"

namespace tarnvik::local_pty {

class LocalSession;  // one local shell: pty, child process, session thread
class LocalPtyManager;

// What local shells make of the shared terminal table and commands.
struct LocalTerminal {
  using Session = LocalSession;
  using Manager = LocalPtyManager;
  using Size = std::uint16_t;  // a pty's size is 16 bits a side
  static constexpr std::string_view kCommandPrefix = "local";
  static constexpr std::string_view kSendNotFound = "Local session not found: ";
  static constexpr std::string_view kResizeNotFound = "Local session not found: ";
  static constexpr std::optional<std::string_view> kDisconnectNotFound = std::nullopt;
  static constexpr bool kForgetsEndedSessions = true;
};

class LocalPtyManager {
 public:
  static LocalPtyManager create(command::AppHandle app);

  const command::AppHandle& app() const { return app_; }

  // A new session's id. Its output may arrive before the id is returned.
  Result<std::string> connect(std::uint16_t cols, std::uint16_t rows) const;
  Status send_data(const std::string& session_id, std::string bytes) const;
  Status resize(const std::string& session_id, std::uint16_t cols, std::uint16_t rows) const;
  // Never fails; an unknown id is ignored. "ssh-disconnected" follows from
  // the session's own thread.
  void disconnect(const std::string& session_id) const;

 private:
  explicit LocalPtyManager(command::AppHandle app);

  command::AppHandle app_;
  terminal::SessionTable<LocalTerminal> sessions_;
};

}  // namespace tarnvik::local_pty
