// SSH terminal sessions: one thread per session owns the libssh session, its
// shell channel (a pty of type "xterm-256color") and, briefly, the channel of
// the OS probe. It relays the shell's output as "terminal-data" events and
// writes input and size changes that commands queue on its SessionLink.
//
// libssh is not thread-safe, so nothing else touches the connection: the
// commands only push onto the link, which wakes the thread through an
// eventfd. The thread reports its connect result once, through a future, and
// ends every session it started with exactly one "ssh-disconnected".
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "command/app_handle.hpp"
#include "model/connection.hpp"
#include "platform/wake_fd.hpp"
#include "ssh/ssh_manager.hpp"
#include "util/result.hpp"

namespace tarnvik::ssh {

// A message from the commands to a session thread.
struct SessionCommand {
  enum class Kind { Data, Resize };
  Kind kind = Kind::Data;
  std::string bytes;        // Data: for the shell, as given
  std::uint32_t cols = 0;   // Resize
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

// One entry of SshManager's session table. It holds no credentials: of the
// connection only its id is kept. Dropping the entry ends the session.
class SshSession {
 public:
  SshSession(std::string connection_id, std::shared_ptr<SessionLink> link)
      : connection_id_(std::move(connection_id)), link_(std::move(link)) {}
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;
  ~SshSession() { link_->request_shutdown(); }

  const std::string& connection_id() const noexcept { return connection_id_; }
  SessionLink& link() const noexcept { return *link_; }

 private:
  std::string connection_id_;
  std::shared_ptr<SessionLink> link_;
};

struct TerminalSessionStart {
  command::AppHandle app;
  model::Connection connection;  // the thread's own copy; its secrets are wiped after connecting
  std::string session_id;
  std::shared_ptr<SessionLink> link;
  std::shared_ptr<SshManager::OsTable> os_types;
  std::uint32_t cols = 80;
  std::uint32_t rows = 24;
};

// Starts the session thread. The future yields the connect result: success
// once the shell has been requested, or the error text (no event is sent
// for a failed start).
Result<std::future<Status>> start_terminal_session(TerminalSessionStart start);

// How long the OS probe may take before its output so far is classified.
inline constexpr std::chrono::seconds kOsProbeLimit{5};

}  // namespace tarnvik::ssh
