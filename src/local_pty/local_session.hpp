// LocalSession: one local shell in a pty and the thread that serves it.
//
// The session thread owns the pty's reading, the reaping of the shell and
// every event of the session ("terminal-data", then one "ssh-disconnected").
// Commands reach it without waiting: input is written at once as far as the
// pty takes it, the rest queues for the thread; stop() asks the shell to end
// and wakes the thread. No command ever blocks on the shell.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "command/app_handle.hpp"
#include "platform/pty.hpp"
#include "platform/poll_wait.hpp"
#include "platform/wake_fd.hpp"
#include "util/result.hpp"

namespace tarnvik::local_pty {

class LocalSession {
 public:
  // Starts the user's login shell in the home folder on a new pty.
  static Result<std::shared_ptr<LocalSession>> open(platform::PtySize size);

  LocalSession(const LocalSession&) = delete;
  LocalSession& operator=(const LocalSession&) = delete;

  // Starts the session thread (detached; it keeps the session alive).
  // `on_end` runs on that thread once output has ended, before
  // "ssh-disconnected" is sent.
  static Status start(std::shared_ptr<LocalSession> session, command::AppHandle app, std::string session_id,
                      std::function<void()> on_end);

  // Queues `bytes` for the shell; never blocks. Fails only when the pty
  // refuses writes for good.
  Status send(std::string_view bytes);
  Status resize(platform::PtySize size) const;
  // Hangs the shell up and ends the session; the thread sends the events.
  void stop();

  pid_t shell_pid() const noexcept { return pty_.pid(); }

 private:
  LocalSession(platform::PtyChild pty, std::shared_ptr<platform::WakeFd> wake);
  void run(const command::AppHandle& app, const std::string& session_id, const std::function<void()>& on_end);
  // Writes queued input while the pty takes it. False on a dead pty.
  bool write_pending();
  void end_shell();

  platform::PtyChild pty_;
  std::shared_ptr<platform::WakeFd> wake_;
  std::atomic<bool> stop_{false};

  std::mutex input_mu_;
  std::string input_;        // bytes not yet taken by the pty
  std::size_t input_off_ = 0;
};

}  // namespace tarnvik::local_pty
