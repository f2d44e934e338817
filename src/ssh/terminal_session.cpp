#include "ssh/terminal_session.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <system_error>
#include <thread>
#include <vector>

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include "model/payloads.hpp"
#include "platform/os_error.hpp"
#include "platform/poll_wait.hpp"
#include "ssh/client_handler.hpp"
#include "ssh/connect_auth.hpp"
#include "ssh/keepalive.hpp"
#include "ssh/os_detect.hpp"
#include "terminal/terminal_output.hpp"
#include "util/utf8.hpp"

namespace tarnvik::ssh {

Status SessionLink::push(SessionCommand command) {
  {
    std::lock_guard lock(mu_);
    if (receiver_closed_) return fail("channel closed");
    queue_.push_back(std::move(command));
  }
  wake_.signal();
  return ok_status();
}

void SessionLink::request_shutdown() {
  shutdown_.store(true);
  wake_.signal();
}

std::optional<SessionCommand> SessionLink::pop() {
  std::lock_guard lock(mu_);
  if (queue_.empty()) return std::nullopt;
  SessionCommand command = std::move(queue_.front());
  queue_.pop_front();
  return command;
}

bool SessionLink::has_commands() const {
  std::lock_guard lock(mu_);
  return !queue_.empty();
}

void SessionLink::close_receiver() {
  std::lock_guard lock(mu_);
  receiver_closed_ = true;
  queue_.clear();
}

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::size_t kReadBytes = 64 * 1024;
constexpr int kReadsPerTurn = 16;
// Each write hands libssh at most this much, so that output keeps flowing
// between the pieces of a large paste.
constexpr std::size_t kWriteSlice = 32 * 1024;
// How often input waiting on the server is retried while the page's credit
// is spent (and the socket therefore not watched).
constexpr milliseconds kInputRetry(10);
// Bound on each step of the end sequence, so a dead server cannot delay
// "ssh-disconnected".
constexpr long kCloseStepSeconds = 1;

void wipe(std::optional<std::string>& secret) {
  if (!secret) return;
  OPENSSL_cleanse(secret->data(), secret->size());
  secret.reset();
}

void wipe_credentials(model::Connection& c) {
  wipe(c.password);
  wipe(c.private_key);
  wipe(c.proxy_password);
}

// A request the server answered with a refusal, on a connection that is
// still fine: the session goes on without it.
bool only_refused(ssh_session s) {
  return ssh_is_connected(s) != 0 && ssh_get_error_code(s) == SSH_REQUEST_DENIED;
}

// Everything the probe prints, standard output and standard error, within
// kOsProbeLimit. A probe that cannot run leaves the text empty.
std::string run_os_probe(ssh_session s, const SshClientConfig& config) {
  set_call_timeout(s, kOsProbeLimit);
  std::string text;
  {
    ChannelPtr channel(ssh_channel_new(s));
    if (channel && ssh_channel_open_session(channel.get()) == SSH_OK &&
        ssh_channel_request_exec(channel.get(), std::string(kOsProbeCommand).c_str()) == SSH_OK) {
      util::Utf8LossyDecoder out_decoder;
      util::Utf8LossyDecoder err_decoder;
      std::array<char, 4096> buf{};
      const auto deadline = Clock::now() + kOsProbeLimit;
      for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        const int n = ssh_channel_read_timeout(channel.get(), buf.data(), buf.size(), 0,
                                               static_cast<int>(std::min<long long>(left, 100)));
        if (n > 0) text += out_decoder.decode(std::string_view(buf.data(), static_cast<std::size_t>(n)));
        const int e = ssh_channel_read_nonblocking(channel.get(), buf.data(), buf.size(), 1);
        if (e > 0) text += err_decoder.decode(std::string_view(buf.data(), static_cast<std::size_t>(e)));
        if (n == SSH_ERROR || e == SSH_ERROR) break;
        if (n <= 0 && e <= 0 && (ssh_channel_is_eof(channel.get()) || ssh_channel_is_closed(channel.get())))
          break;
      }
      text += out_decoder.finish();
      text += err_decoder.finish();
    }
  }
  // Back to the bound every blocking call of the connection uses (as while
  // authenticating): where the keepalive would give up.
  set_call_timeout(s, keepalive_give_up_time(config));
  return text;
}

// Notes when libssh takes channel data, an end or a close in for the
// channel. Any libssh call may read the socket and leave data for either
// stream in libssh's buffers, where a poll on the socket no longer shows
// it; the loop asks this before it sleeps. Nothing is taken: the bytes
// stay for the reads. It also keeps whether the server closed the channel:
// from then on libssh refuses writes, while reads still take what it holds.
class ArrivalWatch {
 public:
  explicit ArrivalWatch(ssh_channel channel) : channel_(channel) {
    ssh_callbacks_init(&callbacks_);
    callbacks_.userdata = this;
    callbacks_.channel_data_function = [](ssh_session, ssh_channel, void*, std::uint32_t, int, void* self) {
      static_cast<ArrivalWatch*>(self)->arrived_ = true;
      return 0;
    };
    callbacks_.channel_eof_function = [](ssh_session, ssh_channel, void* self) {
      static_cast<ArrivalWatch*>(self)->arrived_ = true;
    };
    callbacks_.channel_close_function = [](ssh_session, ssh_channel, void* self) {
      auto& watch = *static_cast<ArrivalWatch*>(self);
      watch.arrived_ = true;
      watch.closed_ = true;
    };
    ssh_set_channel_callbacks(channel_, &callbacks_);
  }
  ~ArrivalWatch() { ssh_remove_channel_callbacks(channel_, &callbacks_); }
  ArrivalWatch(const ArrivalWatch&) = delete;
  ArrivalWatch& operator=(const ArrivalWatch&) = delete;

  void reset() { arrived_ = false; }
  bool arrived() const { return arrived_; }
  bool closed() const { return closed_; }

 private:
  ssh_channel channel_;
  ssh_channel_callbacks_struct callbacks_{};
  bool arrived_ = false;
  bool closed_ = false;
};

class SessionThread {
 public:
  explicit SessionThread(TerminalSessionStart start) : start_(std::move(start)) {}

  void run(std::promise<Status>& connect_result) {
    auto connected = connect_and_authenticate(start_.app, start_.connection, kTerminalConnectTimeout);
    wipe_credentials(start_.connection);
    if (!connected) {
      start_.link->close_receiver();
      connect_result.set_value(connected.failure());
      return;
    }
    SshSessionHandle& handle = *connected;
    ssh_session s = handle.get();

    ChannelPtr channel(ssh_channel_new(s));
    if (auto opened = open_shell(s, channel.get()); !opened) {
      start_.link->close_receiver();
      connect_result.set_value(opened);
      channel.reset();  // released before the handle, with nothing sent
      return;
    }
    connect_result.set_value(ok_status());

    probe_os(s, handle.config());
    const bool write_failed = relay(s, channel.get(), handle.config());
    start_.link->close_receiver();
    if (write_failed) {
      start_.app.emit_json("ssh-connection-error",
                           model::session_error_payload_to_json({start_.session_id, "SSH write error"}));
    }
    close_connection(s, channel, handle);
    if (start_.on_end) start_.on_end();
    start_.app.emit("ssh-disconnected", nlohmann::json(start_.session_id));
  }

 private:
  Status open_shell(ssh_session s, ssh_channel channel) {
    if (channel == nullptr || ssh_channel_open_session(channel) != SSH_OK) {
      return fail("Failed to open channel: " + std::string(ssh_get_error(s)));
    }
    if (ssh_channel_request_pty_size(channel, "xterm-256color", static_cast<int>(start_.cols),
                                     static_cast<int>(start_.rows)) != SSH_OK &&
        !only_refused(s)) {
      return fail("Failed to request PTY: " + std::string(ssh_get_error(s)));
    }
    if (ssh_channel_request_shell(channel) != SSH_OK && !only_refused(s)) {
      return fail("Failed to start shell: " + std::string(ssh_get_error(s)));
    }
    return ok_status();
  }

  void probe_os(ssh_session s, const SshClientConfig& config) {
    const std::string os = detect_os_type(run_os_probe(s, config));
    if (os.empty()) return;
    {
      std::lock_guard lock(start_.os_types->mu);
      // A session closed meanwhile keeps no OS entry behind.
      if (start_.link->shutdown_requested()) return;
      start_.os_types->os_types[start_.session_id] = os;
    }
    start_.app.emit("ssh-os-detected", nlohmann::json{{"os_type", os}, {"session_id", start_.session_id}});
  }

  // Relays until the session ends; true when it ended on a failed write.
  // Whatever way it ends, the output read so far reaches the page first.
  bool relay(ssh_session s, ssh_channel channel, const SshClientConfig& config) {
    auto link = start_.link;
    terminal::TerminalOutput output(start_.app, start_.session_id, [link] { link->wake(); });
    const bool write_failed = relay_into(output, s, channel, config);
    output.finish();
    return write_failed;
  }

  bool relay_into(terminal::TerminalOutput& output, ssh_session s, ssh_channel channel,
                  const SshClientConfig& config) {
    ssh_set_blocking(s, 0);
    Keepalive keepalive(s, config);
    ArrivalWatch arrivals(channel);
    auto link = start_.link;
    std::vector<char> buffer(kReadBytes);
    std::string input;  // the Data item being written
    std::size_t input_off = 0;

    for (;;) {
      if (link->shutdown_requested()) return false;

      // Commands in order; the next is taken once the current input is written.
      // Input for a channel the server closed has nowhere to go (the shell
      // ended): it is dropped, while what the server sent before its close
      // is still read.
      while (input_off == input.size()) {
        auto command = link->pop();
        if (!command) break;
        if (command->kind == SessionCommand::Kind::Resize) {
          (void)ssh_channel_change_pty_size(channel, static_cast<int>(command->cols),
                                            static_cast<int>(command->rows));
          continue;
        }
        if (arrivals.closed()) continue;
        input = std::move(command->bytes);
        input_off = 0;
      }
      bool write_stalled = false;
      std::uint32_t stalled_window = 0;
      std::uint64_t stalled_packets = 0;
      if (input_off < input.size()) {
        const std::size_t slice = std::min(kWriteSlice, input.size() - input_off);
        const int n = ssh_channel_write(channel, input.data() + input_off, static_cast<std::uint32_t>(slice));
        if (n == SSH_ERROR && !arrivals.closed()) return true;
        // 0: the window is shut, or a key exchange is under way; either
        // ends with a packet from the server.
        if (n > 0) input_off += static_cast<std::size_t>(n);
        write_stalled = n <= 0;
        if (write_stalled) {
          stalled_window = ssh_channel_window_size(channel);
          stalled_packets = keepalive.packets_received();
        }
        if (input_off == input.size() || arrivals.closed()) {
          input.clear();
          input_off = 0;
        }
      }

      bool idle = true;
      bool ended = false;
      const bool can_read = output.may_read();
      if (can_read) {
        for (int turn = 0; turn < kReadsPerTurn; ++turn) {
          // What comes in from here on, during these reads or any call
          // after them, the watch reports.
          arrivals.reset();
          // No more than the batch and the credit take; the rest waits in
          // libssh's buffer and the channel window.
          const auto room = [&] {
            return static_cast<std::uint32_t>(std::min(output.room(), buffer.size()));
          };
          if (room() == 0) {
            idle = false;
            break;
          }
          const int n = ssh_channel_read_nonblocking(channel, buffer.data(), room(), 0);
          if (n > 0) output.add(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
          const int e = room() == 0 ? 0 : ssh_channel_read_nonblocking(channel, buffer.data(), room(), 1);
          if (e > 0) {
            output.add(std::string_view(buffer.data(), static_cast<std::size_t>(e)),
                       terminal::TerminalOutput::Stream::Err);
          }
          if (n == SSH_ERROR || e == SSH_ERROR) {
            ended = true;
            break;
          }
          if (n <= 0 && e <= 0) {
            // Drained: the channel is over once the server has ended it.
            if (n == SSH_EOF || ssh_channel_is_eof(channel) || ssh_channel_is_closed(channel)) ended = true;
            break;
          }
          if (output.room() == 0 || turn + 1 == kReadsPerTurn) {
            idle = false;
            break;
          }
        }
      } else {
        // Serve the connection without taking data: the channel window
        // stays shut and the server waits.
        (void)ssh_channel_poll(channel, 0);
      }
      if (!keepalive.poll()) ended = true;
      if (ssh_is_connected(s) == 0) ended = true;  // after the keepalive, which may meet the end
      output.pump(idle);
      if (ended) return false;

      // Sleep until the socket, a command, a grant of credit or a timer.
      // (libssh's poll flags say what its poll handle watches, not whether
      // data waits, so they are not asked; a flush tells whether output is
      // still queued, and sends what the socket takes.)
      const bool output_queued = ssh_blocking_flush(s, 0) == SSH_AGAIN;
      if (ssh_is_connected(s) == 0) return false;  // the flush met the connection's end
      const bool reading = output.may_read();
      // The reads, the flush, the keepalive: any of them may have taken
      // channel data in (the stderr read, data for stdout), which the socket
      // no longer shows. Asking libssh by a poll would read the socket again.
      const bool data_buffered = reading && arrivals.arrived();
      std::optional<milliseconds> timeout = keepalive.time_to_next();
      if (auto due = output.due_in()) timeout = std::min(*timeout, *due);
      const bool input_waits = input_off < input.size();
      // The calls after a stalled write may have taken what it waited for
      // (the server's window adjustment, the end of a key exchange): then
      // the next write can go at once. Without a new packet it cannot.
      const std::uint32_t window = ssh_channel_window_size(channel);
      const bool can_write_more =
          input_waits && window > 0 && !output_queued &&
          (!write_stalled || window != stalled_window || keepalive.packets_received() != stalled_packets);
      const bool more_commands = !input_waits && link->has_commands();
      // With the page's credit spent the socket is not watched for input:
      // unread data would wake the loop at once, over and over. A grant
      // wakes it; input that waits meanwhile (for the server's window, or a
      // key exchange, which only the socket brings on) is retried now and
      // then, each write attempt reading what the server sent.
      // More may wait to be read only while the credit lets it be.
      if (can_write_more || more_commands || (!idle && reading) || data_buffered) {
        timeout = milliseconds(0);
      } else if (!reading && input_waits) {
        timeout = std::min(*timeout, kInputRetry);
      }
      std::array<platform::PollItem, 2> items{};
      // A socket watched for nothing is left out: poll would still report
      // its error or hang-up, at once, on every pass.
      items[0] = platform::PollItem{reading || output_queued ? ssh_get_fd(s) : -1, reading, output_queued};
      items[1] = platform::PollItem{link->wake_fd(), true};
      if (!platform::poll_items(items, timeout)) return false;
      if (items[1].readable) link->drain_wake();
      if (items[0].writable) (void)ssh_blocking_flush(s, 0);
    }
  }

  void close_connection(ssh_session s, ChannelPtr& channel, SshSessionHandle& handle) {
    ssh_set_blocking(s, 1);
    set_call_timeout(s, std::chrono::seconds(kCloseStepSeconds));
    (void)ssh_channel_send_eof(channel.get());
    (void)ssh_channel_close(channel.get());
    channel.reset();
    handle.disconnect();
  }

  TerminalSessionStart start_;
};

}  // namespace

SshSession::SshSession(model::Connection connection, std::shared_ptr<OsTable> os_types,
                       terminal::TerminalSize size)
    : connection_id_(connection.id),
      connection_(std::move(connection)),
      os_types_(std::move(os_types)),
      size_(size) {}

Status SshSession::start(const command::AppHandle& app, const std::string& session_id,
                         std::function<void()> on_end) {
  if (!connection_) return fail("SSH connection failed");  // started before
  model::Connection connection = std::move(*connection_);
  connection_.reset();
  auto started = start_terminal_session(TerminalSessionStart{
      app, std::move(connection), session_id, link_, os_types_, size_.cols, size_.rows, std::move(on_end)});
  if (!started) return started.failure();
  Status result = fail("SSH connection failed");
  try {
    result = started->get();
  } catch (const std::future_error&) {
    // The thread ended without a result: keep "SSH connection failed".
  }
  if (!result) link_->request_shutdown();
  return result;
}

Status SshSession::write(std::string bytes) {
  if (auto pushed = link_->push(SessionCommand{SessionCommand::Kind::Data, std::move(bytes), 0, 0});
      !pushed) {
    return fail("Failed to send data: " + pushed.error());
  }
  return ok_status();
}

Status SshSession::resize(terminal::TerminalSize size) {
  if (auto pushed = link_->push(SessionCommand{SessionCommand::Kind::Resize, {}, size.cols, size.rows});
      !pushed) {
    return fail("Failed to send resize: " + pushed.error());
  }
  return ok_status();
}

Result<std::future<Status>> start_terminal_session(TerminalSessionStart start) {
  if (const int err = start.link->wake_error(); err != 0) {
    return fail("SSH connection failed: " + platform::os_error_text(err));  // out of descriptors
  }
  auto promise = std::make_shared<std::promise<Status>>();
  std::future<Status> result = promise->get_future();
  try {
    std::thread([promise, session = std::make_shared<SessionThread>(std::move(start))] {
      session->run(*promise);
    }).detach();
  } catch (const std::system_error& e) {
    return fail(std::string("SSH connection failed: ") + e.what());
  }
  return result;
}

}  // namespace tarnvik::ssh
