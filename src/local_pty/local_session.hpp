// LocalSession: one local shell in a pty and the thread that serves it; the
// local terminal backend (terminal/backend.hpp).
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
#include "terminal/backend.hpp"
#include "util/result.hpp"

namespace tarnvik::local_pty {

class LocalSession final : public terminal::Backend, public std::enable_shared_from_this<LocalSession> {
 public:
  // Starts the user's login shell in the home folder on a new pty.
  static Result<std::shared_ptr<LocalSession>> open(platform::PtySize size);

  LocalSession(const LocalSession&) = delete;
  LocalSession& operator=(const LocalSession&) = delete;

  // Starts the session thread (detached; it keeps the session alive).
  // `on_end` runs on that thread once output has ended, before
  // "ssh-disconnected" is sent.
  Status start(const command::AppHandle& app, const std::string& session_id,
               std::function<void()> on_end) override;

  // Queues `bytes` for the shell; never blocks. Fails only when the pty
  // refuses writes for good.
  Status write(std::string bytes) override;
  // The pty's own error text when it refuses. Sizes come from 16-bit reads.
  Status resize(terminal::TerminalSize size) override;
  // Hangs the shell up and ends the session; the thread sends the events.
  void stop() override;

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
  std::string input_;  // bytes not yet taken by the pty
  std::size_t input_off_ = 0;
};

}  // namespace tarnvik::local_pty
