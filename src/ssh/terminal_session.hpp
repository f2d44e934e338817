// SSH terminal sessions: one thread per session owns the libssh session, its
// shell channel (a pty of type "xterm-256color") and, briefly, the channel of
// the OS probe. It relays the shell's output as "terminal-data" events and
// writes input and size changes that commands queue on its SessionLink.
// SshSession is the SSH terminal backend (terminal/backend.hpp) over it.
//
// libssh is not thread-safe, so nothing else touches the connection: the
// commands only push onto the link, which wakes the thread through an
// eventfd. The thread reports its connect result once, through a future, and
// ends every session it started with exactly one "ssh-disconnected".
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "command/app_handle.hpp"
#include "model/connection.hpp"
#include "platform/wake_fd.hpp"
#include "terminal/backend.hpp"
#include "util/result.hpp"

namespace tarnvik::ssh {

// A message from the commands to a session thread.
struct SessionCommand {
  enum class Kind { Data, Resize };
  Kind kind = Kind::Data;
  std::string bytes;  // Data: for the shell, as given
  std::uint32_t cols = 0;  // Resize
  std::uint32_t rows = 0;
};

// The commands' end and the thread's end of one session: an unbounded queue
// of SessionCommand, a shutdown flag and the thread's wake-up.
class SessionLink {
 public:
  // Never waits. Fails with "channel closed" once the thread has ended.
  Status push(SessionCommand command);
  // Asks the thread to close the session.
  void request_shutdown();

  // Session thread side.
  bool shutdown_requested() const noexcept { return shutdown_.load(); }
  std::optional<SessionCommand> pop();
  bool has_commands() const;
  // The thread is ending: later pushes fail, queued commands are dropped.
  void close_receiver();
  // Errno when the wake-up could not be made (out of descriptors), else 0.
  int wake_error() const noexcept { return wake_.error(); }
  int wake_fd() const noexcept { return wake_.fd(); }
  void wake() const noexcept { wake_.signal(); }
  void drain_wake() const noexcept { wake_.drain(); }

 private:
  mutable std::mutex mu_;
  std::deque<SessionCommand> queue_;
  bool receiver_closed_ = false;
  std::atomic<bool> shutdown_{false};
  platform::WakeFd wake_;
};

// The OS ids detected for sessions, by session id.
struct OsTable {
  std::mutex mu;
  std::unordered_map<std::string, std::string> os_types;  // session id -> OS id
};

// One SSH terminal session: the SSH terminal backend (terminal/backend.hpp)
// and the entry of SshManager's session table. Once started it holds no
// credentials: the connection goes to the session thread, of which only its
// id is kept. Dropping the entry ends the session.
class SshSession final : public terminal::Backend {
 public:
  SshSession(model::Connection connection, std::shared_ptr<OsTable> os_types, terminal::TerminalSize size);
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;
  ~SshSession() override { link_->request_shutdown(); }

  // Connects, authenticates and opens the shell on the session thread, and
  // waits for that; "SSH connection failed" when the thread ends without
  // a result.
  Status start(const command::AppHandle& app, const std::string& session_id,
               std::function<void()> on_end) override;
  // "Failed to send data: channel closed" once the session has ended.
  Status write(std::string bytes) override;
  // "Failed to send resize: channel closed" once the session has ended.
  Status resize(terminal::TerminalSize size) override;
  void stop() override { link_->request_shutdown(); }

  const std::string& connection_id() const noexcept { return connection_id_; }

 private:
  std::string connection_id_;
  std::optional<model::Connection> connection_;  // until start() hands it on
  std::shared_ptr<OsTable> os_types_;
  terminal::TerminalSize size_;
  std::shared_ptr<SessionLink> link_ = std::make_shared<SessionLink>();
};

struct TerminalSessionStart {
  command::AppHandle app;
  model::Connection connection;  // the thread's own copy; its secrets are wiped after connecting
  std::string session_id;
  std::shared_ptr<SessionLink> link;
  std::shared_ptr<OsTable> os_types;
  std::uint32_t cols = 80;
  std::uint32_t rows = 24;
  std::function<void()> on_end;  // may be empty; runs before "ssh-disconnected"
};

// Starts the session thread. The future yields the connect result: success
// once the shell has been requested, or the error text (no event is sent
// for a failed start).
Result<std::future<Status>> start_terminal_session(TerminalSessionStart start);

// How long the OS probe may take before its output so far is classified.
inline constexpr std::chrono::seconds kOsProbeLimit{5};

}  // namespace tarnvik::ssh
