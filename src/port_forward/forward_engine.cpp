#include "port_forward/forward_engine.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <libssh/libssh.h>

#include "platform/wake_fd.hpp"
#include "port_forward/bridge_command.hpp"
#include "port_forward/socks5_server.hpp"
#include "ssh/byte_stream.hpp"
#include "ssh/keepalive.hpp"

namespace tarnvik::port_forward {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunk = 65536;
// Safety net for channel data that libssh buffered while serving another
// channel after the last readiness pass: bounds the extra latency.
constexpr int kBusyPollCapMs = 50;

// Connections handed to the engine thread from helper threads (SOCKS5
// exchanges, remote-target connects).
struct Handoff {
  ssh::UniqueFd fd;
  std::string host;
  std::uint16_t port = 0;
  std::uint64_t remote_tunnel = 0;  // nonzero: completes that remote tunnel
  bool connect_failed = false;
};

class HandoffQueue {
 public:
  void push(Handoff h) {
    {
      std::lock_guard lock(mu_);
      items_.push_back(std::move(h));
    }
    wake_.signal();
  }
  std::deque<Handoff> take() {
    wake_.drain();
    std::lock_guard lock(mu_);
    return std::exchange(items_, {});
  }
  int fd() const { return wake_.fd(); }

 private:
  std::mutex mu_;
  std::deque<Handoff> items_;
  platform::WakeFd wake_;
};

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

enum class Phase { OpenDirect, OpenSession, Exec, Connecting, Pumping, Done };

struct Tunnel {
  std::uint64_t id = 0;
  ssh::UniqueFd fd;
  ssh::ChannelPtr channel;
  std::string host;
  std::uint16_t port = 0;
  std::string command;  // shell-command tunnels
  Phase phase = Phase::OpenDirect;
  bool local_eof = false;
  // Remote-listener tunnels copy both ways until both ends finished: the
  // channel's end only half-closes the socket.
  bool both_ways = false;
  bool channel_eof = false;
  bool local_readable = true;  // try a read until poll says otherwise
  std::vector<char> to_local;   // unwritten server bytes (at most one chunk)
  std::size_t to_local_off = 0;
  std::vector<char> to_remote;  // unsent local bytes (at most one chunk)
  std::size_t to_remote_off = 0;
};

class Engine {
 public:
  explicit Engine(EngineSetup s) : s_(std::move(s)) {}

  void run() {
    ssh_session session = s_.session.get();
    ssh_set_blocking(session, 0);
    ssh::Keepalive keepalive(session, s_.session.config());
    if (s_.listener) set_nonblocking(s_.listener.get());

    std::vector<char> buf(kChunk);
    bool session_alive = true;
    while (!s_.stop.triggered()) {
      for (auto& h : handoffs_.take()) take_handoff(std::move(h), session_alive);
      if (session_alive) {
        // Also what hands the socket's input to libssh when no tunnel reads
        // (a server's post-login announcements, keepalive replies); channels
        // a server opens towards a local or dynamic rule are dropped there.
        accept_forwarded_channels();
        if (!keepalive.poll() || ssh_is_connected(session) == 0) session_alive = false;
      }
      if (!session_alive) {
        // Remote rules end with their session; local and dynamic rules keep
        // accepting, and each new connection fails at its tunnel.
        if (s_.plan.kind == RuleKind::Remote) break;
        for (auto& t : tunnels_) finish(t);
      }
      bool progress = false;
      for (auto& t : tunnels_) progress |= step(t, buf);
      tunnels_.remove_if([](const Tunnel& t) { return t.phase == Phase::Done; });
      const bool busy = progress || (session_alive && any_channel_ready());
      // Always poll, without waiting while busy, so new connections and the
      // stop signal are seen under a steady stream of data too.
      wait(keepalive, session_alive, busy);
      accept_new(session_alive);
    }

    // Winding down: cancel the server's listener, disconnect, finish.
    tunnels_.clear();  // channels go before the session
    if (s_.plan.kind == RuleKind::Remote && session_alive) {
      ssh_set_blocking(session, 1);
      (void)keepalive.settle(std::chrono::seconds(5));
      (void)ssh_channel_cancel_forward(session, s_.plan.listen_host.c_str(), s_.plan.listen_port);
    }
    forwarded_clear();
    s_.session.disconnect();
    s_.manager.finish(s_.rule_id);
  }

 private:
  // ---- intake -------------------------------------------------------------

  void accept_new(bool session_alive) {
    if (!s_.listener || !listener_ready_) return;
    listener_ready_ = false;
    for (int i = 0; i < 64; ++i) {
      const int fd = ::accept4(s_.listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) ssh::set_tcp_nodelay(fd);
      if (fd < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          backoff_until_ = Clock::now() + std::chrono::milliseconds(100);  // no busy spin
        }
        return;
      }
      ssh::UniqueFd client(fd);
      if (!session_alive) continue;  // closed at once, without data
      if (s_.plan.kind == RuleKind::Dynamic) {
        // The exchange blocks on the client: run it off the engine thread.
        std::thread([client = std::move(client), q = handoffs_ptr_]() mutable {
          ssh::FdStream stream(client.get());
          auto dest = socks5_accept(stream);
          if (!dest) return;  // the text is discarded; the connection closes
          q->push(Handoff{std::move(client), dest->host, dest->port, 0, false});
        }).detach();
      } else {
        set_nonblocking(client.get());
        add_tunnel(std::move(client), s_.plan.target_host, s_.plan.target_port);
      }
    }
  }

  void take_handoff(Handoff h, bool session_alive) {
    if (h.remote_tunnel != 0) {
      for (auto& t : tunnels_) {
        if (t.id != h.remote_tunnel) continue;
        if (h.connect_failed) {
          ssh_channel_send_eof(t.channel.get());
          t.phase = Phase::Done;
        } else {
          set_nonblocking(h.fd.get());
          t.fd = std::move(h.fd);
          t.phase = Phase::Pumping;
        }
      }
      return;
    }
    if (!session_alive) return;
    set_nonblocking(h.fd.get());
    add_tunnel(std::move(h.fd), h.host, h.port);
  }

  void add_tunnel(ssh::UniqueFd fd, const std::string& host, std::uint16_t port) {
    Tunnel t;
    t.id = ++next_id_;
    t.fd = std::move(fd);
    t.host = host;
    t.port = port;
    if (s_.shell_template) {
      auto cmd = build_bridge_command(*s_.shell_template, host, port);
      if (!cmd) return;  // refused host: the connection closes without data
      t.command = std::move(*cmd);
      t.phase = Phase::OpenSession;
    } else {
      t.phase = Phase::OpenDirect;
    }
    t.channel.reset(ssh_channel_new(s_.session.get()));
    if (!t.channel) return;
    tunnels_.push_back(std::move(t));
  }

  void accept_forwarded_channels() {
    s_.session.deliver_forwarded_channels();
    while (s_.forwarded && !s_.forwarded->empty()) {
      Tunnel t;
      t.id = ++next_id_;
      t.channel = std::move(s_.forwarded->front());
      s_.forwarded->pop_front();
      t.phase = Phase::Connecting;
      t.both_ways = true;
      // Connecting may take as long as the OS takes: not on this thread.
      std::thread([id = t.id, host = s_.plan.target_host, port = s_.plan.target_port,
                   q = handoffs_ptr_]() {
        auto fd = ssh::tcp_connect(host, port, std::nullopt);
        Handoff h;
        h.remote_tunnel = id;
        if (fd) {
          ssh::set_tcp_nodelay(fd->get());
          h.fd = std::move(*fd);
        } else {
          h.connect_failed = true;
        }
        q->push(std::move(h));
      }).detach();
      tunnels_.push_back(std::move(t));
    }
  }

  void forwarded_clear() {
    if (s_.forwarded) s_.forwarded->clear();
  }

  // ---- the pump -----------------------------------------------------------

  static void finish(Tunnel& t) {
    if (t.phase == Phase::Done) return;
    t.phase = Phase::Done;
  }

  // Advances one tunnel as far as it can go without blocking. True when
  // anything moved.
  bool step(Tunnel& t, std::vector<char>& buf) {
    ssh_channel ch = t.channel.get();
    switch (t.phase) {
      case Phase::OpenDirect: {
        const int rc = ssh_channel_open_forward(ch, t.host.c_str(), t.port, "127.0.0.1", 0);
        if (rc == SSH_AGAIN) return false;
        if (rc != SSH_OK) {
          ::shutdown(t.fd.get(), SHUT_WR);  // the peer sees the end without a byte
          t.phase = Phase::Done;
          return true;
        }
        t.phase = Phase::Pumping;
        return true;
      }
      case Phase::OpenSession: {
        const int rc = ssh_channel_open_session(ch);
        if (rc == SSH_AGAIN) return false;
        if (rc != SSH_OK) {
          ::shutdown(t.fd.get(), SHUT_WR);
          t.phase = Phase::Done;
          return true;
        }
        // No pty: a pty would echo the tunnel's bytes and turn LF into CRLF.
        t.phase = Phase::Exec;
        return true;
      }
      case Phase::Exec: {
        const int rc = ssh_channel_request_exec(ch, t.command.c_str());
        if (rc == SSH_AGAIN) return false;
        if (rc != SSH_OK) {
          ::shutdown(t.fd.get(), SHUT_WR);
          t.phase = Phase::Done;
          return true;
        }
        t.phase = Phase::Pumping;
        return true;
      }
      case Phase::Connecting:
      case Phase::Done:
        return false;
      case Phase::Pumping:
        return pump(t, buf);
    }
    return false;
  }

  bool pump(Tunnel& t, std::vector<char>& buf) {
    ssh_channel ch = t.channel.get();
    bool moved = false;

    // Server to local: only while the previous chunk has been written.
    if (flush_to_local(t, moved) && t.phase == Phase::Pumping) {
      for (int is_stderr = 0; is_stderr < 2 && t.to_local.empty(); ++is_stderr) {
        const int n = ssh_channel_read_nonblocking(ch, buf.data(), static_cast<std::uint32_t>(buf.size()),
                                                   is_stderr);
        if (n == SSH_ERROR) {
          t.phase = Phase::Done;
          return true;
        }
        if (n > 0) {
          moved = true;
          t.to_local.assign(buf.data(), buf.data() + n);
          t.to_local_off = 0;
          if (!flush_to_local(t, moved)) return true;
        }
      }
      // The end counts only once both of the channel's streams are drained
      // (a read of the empty stderr stream reports the end early).
      if (!t.channel_eof && t.to_local.empty() &&
          (ssh_channel_is_closed(ch) != 0 || channel_drained_at_eof(ch))) {
        ::shutdown(t.fd.get(), SHUT_WR);
        t.channel_eof = true;
        moved = true;
        if (!t.both_ways || ssh_channel_is_closed(ch) != 0) {
          t.phase = Phase::Done;
          return true;
        }
      }
    }
    if (t.phase != Phase::Pumping) return moved;
    if (t.both_ways && t.channel_eof && t.local_eof && t.to_remote.empty()) {
      t.phase = Phase::Done;  // both directions finished; releasing sends the close
      return true;
    }

    // Local to server: never more than the channel's window takes.
    if (!t.to_remote.empty()) {
      const std::size_t left = t.to_remote.size() - t.to_remote_off;
      const int w = ssh_channel_write(ch, t.to_remote.data() + t.to_remote_off, static_cast<std::uint32_t>(left));
      if (w == SSH_ERROR) {
        t.phase = Phase::Done;
        return true;
      }
      if (w > 0) {
        moved = true;
        t.to_remote_off += static_cast<std::size_t>(w);
        if (t.to_remote_off == t.to_remote.size()) {
          t.to_remote.clear();
          t.to_remote_off = 0;
        }
      }
    }
    if (t.to_remote.empty() && !t.local_eof && t.local_readable) {
      const std::uint32_t window = ssh_channel_window_size(ch);
      if (window > 0) {
        t.local_readable = false;
        const std::size_t want = std::min<std::size_t>(buf.size(), window);
        const ssize_t n = ::read(t.fd.get(), buf.data(), want);
        if (n == 0) {
          t.local_eof = true;
          moved = true;
          if (ssh_channel_send_eof(ch) == SSH_ERROR) t.phase = Phase::Done;
        } else if (n < 0) {
          if (errno != EAGAIN && errno != EINTR) t.phase = Phase::Done;
        } else {
          moved = true;
          const int w = ssh_channel_write(ch, buf.data(), static_cast<std::uint32_t>(n));
          if (w == SSH_ERROR) {
            t.phase = Phase::Done;
          } else if (w < n) {
            t.to_remote.assign(buf.data() + w, buf.data() + n);
            t.to_remote_off = 0;
          }
        }
      }
    }
    return moved;
  }

  static bool channel_drained_at_eof(ssh_channel ch) {
    return ssh_channel_is_eof(ch) != 0 && ssh_channel_poll(ch, 0) == SSH_EOF && ssh_channel_poll(ch, 1) <= 0;
  }

  // Writes what is pending to the local socket. False when bytes remain (the
  // socket is full) or the tunnel ended.
  static bool flush_to_local(Tunnel& t, bool& moved) {
    while (t.to_local_off < t.to_local.size()) {
      const ssize_t w = ::send(t.fd.get(), t.to_local.data() + t.to_local_off,
                               t.to_local.size() - t.to_local_off, MSG_NOSIGNAL);
      if (w < 0) {
        if (errno == EAGAIN || errno == EINTR) return false;
        t.phase = Phase::Done;
        return false;
      }
      if (w == 0) {
        t.phase = Phase::Done;
        return false;
      }
      moved = true;
      t.to_local_off += static_cast<std::size_t>(w);
    }
    t.to_local.clear();
    t.to_local_off = 0;
    return true;
  }

  // Whether libssh already holds something a tunnel could use without new
  // socket input (data buffered while it served another channel).
  bool any_channel_ready() {
    for (auto& t : tunnels_) {
      if (t.phase == Phase::OpenDirect || t.phase == Phase::OpenSession || t.phase == Phase::Exec) continue;
      if (t.phase != Phase::Pumping || !t.to_local.empty()) continue;
      ssh_channel ch = t.channel.get();
      if (ssh_channel_poll(ch, 0) != 0 || ssh_channel_poll(ch, 1) != 0) return true;
    }
    return false;
  }

  // ---- waiting ------------------------------------------------------------

  void wait(const ssh::Keepalive& keepalive, bool session_alive, bool busy) {
    std::vector<pollfd> fds;
    fds.push_back({s_.stop.wake_fd(), POLLIN, 0});
    fds.push_back({handoffs_.fd(), POLLIN, 0});
    const int ssh_fd = ssh_get_fd(s_.session.get());
    const bool listen_now = s_.listener && Clock::now() >= backoff_until_;
    std::size_t listener_index = fds.size();
    if (listen_now) fds.push_back({s_.listener.get(), POLLIN, 0});
    std::size_t ssh_index = fds.size();
    if (session_alive && ssh_fd >= 0) {
      short events = POLLIN;
      if ((ssh_get_poll_flags(s_.session.get()) & SSH_WRITE_PENDING) != 0) events |= POLLOUT;
      fds.push_back({ssh_fd, events, 0});
    }
    const std::size_t first_tunnel = fds.size();
    std::vector<Tunnel*> polled;
    bool pending_remote = false;
    for (auto& t : tunnels_) {
      if (t.phase != Phase::Pumping) continue;
      short events = 0;
      if (!t.to_local.empty()) events |= POLLOUT;
      if (!t.local_eof && t.to_remote.empty() && !t.local_readable) events |= POLLIN;
      if (!t.to_remote.empty()) pending_remote = true;
      if (events == 0) continue;
      fds.push_back({t.fd.get(), events, 0});
      polled.push_back(&t);
    }

    int timeout = session_alive ? static_cast<int>(keepalive.time_to_next().count()) : 1000;
    bool opening = false;
    for (auto& t : tunnels_) {
      opening |= t.phase == Phase::OpenDirect || t.phase == Phase::OpenSession || t.phase == Phase::Exec;
    }
    if (!tunnels_.empty() || opening || pending_remote) timeout = std::min(timeout, kBusyPollCapMs);
    if (s_.listener && !listen_now) timeout = std::min(timeout, 100);
    if (timeout < 0 || busy) timeout = 0;

    const int rc = ::poll(fds.data(), fds.size(), timeout);
    if (rc <= 0) return;
    if (listen_now && (fds[listener_index].revents & POLLIN) != 0) listener_ready_ = true;
    if (session_alive && ssh_fd >= 0 && (fds[ssh_index].revents & POLLOUT) != 0) {
      (void)ssh_blocking_flush(s_.session.get(), 0);
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      const short re = fds[first_tunnel + i].revents;
      if ((re & (POLLIN | POLLHUP | POLLERR)) != 0) polled[i]->local_readable = true;
    }
  }

  EngineSetup s_;
  std::list<Tunnel> tunnels_;
  std::shared_ptr<HandoffQueue> handoffs_ptr_ = std::make_shared<HandoffQueue>();
  HandoffQueue& handoffs_ = *handoffs_ptr_;
  std::uint64_t next_id_ = 0;
  bool listener_ready_ = true;
  Clock::time_point backoff_until_{};
};

}  // namespace

std::shared_ptr<void> start_forward_engine(EngineSetup setup) {
  auto engine = std::make_shared<Engine>(std::move(setup));
  std::thread([engine] { engine->run(); }).detach();
  return nullptr;
}

}  // namespace tarnvik::port_forward

