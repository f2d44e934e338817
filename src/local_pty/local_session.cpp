#include "local_pty/local_session.hpp"

#include <signal.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "terminal/terminal_output.hpp"
#include "platform/os_error.hpp"

namespace tarnvik::local_pty {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kReadBytes = 64 * 1024;
// Reads per wake-up before the loop looks at its other fds again.
constexpr int kReadsPerTurn = 16;
// After the shell has ended, output still in the pty is read until it has
// been quiet this long (a background job may keep the pty open for ever).
constexpr milliseconds kLinger{100};
// How long a hung-up shell gets to end before it is killed.
constexpr milliseconds kHangupGrace{500};

platform::PtyCommand login_shell_command() {
  platform::PtyCommand command;
  command.program = platform::user_login_shell();
  // A leading '-' in argv[0] makes a shell a login shell.
  command.argv.push_back("-" + std::filesystem::path(command.program).filename().string());
  for (auto& entry : platform::current_environment()) {
    if (entry.rfind("TERM=", 0) == 0) continue;
    command.env.push_back(std::move(entry));
  }
  command.env.push_back("TERM=xterm-256color");
  command.cwd = platform::user_home_folder();
  return command;
}

}  // namespace

LocalSession::LocalSession(platform::PtyChild pty, std::shared_ptr<platform::WakeFd> wake)
    : pty_(std::move(pty)), wake_(std::move(wake)) {}

Result<std::shared_ptr<LocalSession>> LocalSession::open(platform::PtySize size) {
  // The wake-up first: without one (out of descriptors) no shell is started.
  auto wake = std::make_shared<platform::WakeFd>();
  if (!wake->valid()) return fail(platform::os_error_text(wake->error()));
  auto pty = platform::PtyChild::spawn(login_shell_command(), size);
  if (!pty) return pty.failure();
  return std::shared_ptr<LocalSession>(new LocalSession(std::move(*pty), std::move(wake)));
}

Status LocalSession::start(const command::AppHandle& app, const std::string& session_id,
                           std::function<void()> on_end) {
  try {
    std::thread([session = shared_from_this(), app, id = session_id, on_end = std::move(on_end)] {
      session->run(app, id, on_end);
    }).detach();
  } catch (const std::system_error& e) {
    return fail(std::string("Failed to start the session thread: ") + e.what());
  }
  return ok_status();
}

Status LocalSession::write(std::string input) {
  std::string_view bytes = input;
  if (bytes.empty()) return ok_status();
  std::lock_guard lock(input_mu_);
  if (input_off_ == input_.size()) {
    // Nothing queued: hand the pty what it takes now, in order.
    auto written = pty_.write(bytes);
    if (!written) return written.failure();
    bytes.remove_prefix(written->bytes);
    if (bytes.empty()) return ok_status();
  }
  if (input_off_ > 0 && input_off_ * 2 >= input_.size()) {
    input_.erase(0, input_off_);
    input_off_ = 0;
  }
  input_.append(bytes);
  wake_->signal();
  return ok_status();
}

Status LocalSession::resize(terminal::TerminalSize size) {
  return pty_.resize(
      platform::PtySize{static_cast<std::uint16_t>(size.cols), static_cast<std::uint16_t>(size.rows)});
}

void LocalSession::stop() {
  stop_.store(true);
  // A terminal hang-up, as when a terminal window closes; end_shell() kills
  // a shell that survives it.
  pty_.signal(SIGHUP);
  wake_->signal();
}

bool LocalSession::write_pending() {
  std::lock_guard lock(input_mu_);
  while (input_off_ < input_.size()) {
    auto written = pty_.write(std::string_view(input_).substr(input_off_));
    if (!written) {
      // The pty refuses input for good; what was queued cannot be delivered.
      input_.clear();
      input_off_ = 0;
      return false;
    }
    if (written->would_block) return true;
    input_off_ += written->bytes;
  }
  input_.clear();
  input_off_ = 0;
  return true;
}

void LocalSession::end_shell() {
  if (pty_.try_reap()) return;
  pty_.signal(SIGHUP);
  std::array<platform::PollItem, 1> exit_item{platform::PollItem{pty_.exit_fd(), true}};
  const auto give_up = Clock::now() + kHangupGrace;
  while (!pty_.try_reap()) {
    const auto now = Clock::now();
    if (now >= give_up) {
      pty_.signal(SIGKILL);
      pty_.reap();
      return;
    }
    (void)platform::poll_items(exit_item, std::chrono::ceil<milliseconds>(give_up - now));
  }
}

void LocalSession::run(const command::AppHandle& app, const std::string& session_id,
                       const std::function<void()>& on_end) {
  std::vector<char> buffer(kReadBytes);
  {
    terminal::TerminalOutput output(app, session_id, [wake = wake_] { wake->signal(); });
    bool output_ended = false;
    std::optional<Clock::time_point> quiet_since;  // set once the shell has ended

    while (!stop_.load()) {
      bool want_write;
      {
        std::lock_guard lock(input_mu_);
        want_write = input_off_ < input_.size();
      }
      const bool can_read = output.may_read();
      std::array<platform::PollItem, 3> items{};
      items[0] = platform::PollItem{wake_->fd(), true};
      // Without credit the pty is left alone, so a flood waits in the kernel.
      items[1] = platform::PollItem{(can_read || want_write) ? pty_.primary_fd() : -1, can_read, want_write};
      items[2] = platform::PollItem{quiet_since ? -1 : pty_.exit_fd(), true};

      auto now = Clock::now();
      std::optional<milliseconds> timeout = output.due_in(now);
      if (quiet_since && can_read) {
        const auto linger = std::chrono::ceil<milliseconds>(*quiet_since + kLinger - now);
        timeout = timeout ? std::min(*timeout, linger) : linger;
      }
      if (!platform::poll_items(items, timeout)) break;
      if (items[0].readable) wake_->drain();
      if (stop_.load()) break;

      now = Clock::now();
      bool idle = true;
      if (can_read && (items[1].readable || items[1].hangup)) {
        for (int turn = 0; turn < kReadsPerTurn; ++turn) {
          // No more than the batch and the credit take: the rest waits in
          // the kernel, and what is in flight stays within the window.
          const std::size_t room = output.room();
          if (room == 0) {
            idle = false;
            break;
          }
          auto got = pty_.read(std::span(buffer.data(), std::min(room, buffer.size())));
          if (!got || got->closed) {
            output_ended = true;
            break;
          }
          if (got->would_block) break;
          output.add(std::string_view(buffer.data(), got->bytes));
          if (quiet_since) quiet_since = now;
          if (turn + 1 == kReadsPerTurn) idle = false;
        }
      }
      if (items[1].writable || (want_write && items[1].hangup)) (void)write_pending();
      if (items[2].readable) {
        quiet_since = now;
        (void)pty_.try_reap();
      }
      if (!can_read && quiet_since) quiet_since = now;  // held back by credit, not quiet
      output.pump(idle);  // the time after the reads
      if (output_ended) break;
      if (quiet_since && can_read && Clock::now() - *quiet_since >= kLinger) break;
    }
    output.finish();
  }
  end_shell();
  if (on_end) on_end();
  app.emit("ssh-disconnected", nlohmann::json(session_id));
}

}  // namespace tarnvik::local_pty
