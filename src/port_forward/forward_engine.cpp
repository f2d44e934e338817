#include "port_forward/forward_engine.hpp"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <libssh/libssh.h>

#include "platform/event_poller.hpp"
#include "platform/socket.hpp"
#include "platform/tcp.hpp"
#include "port_forward/bridge_command.hpp"
#include "port_forward/socket_writer.hpp"
#include "port_forward/socks5_server.hpp"
#include "port_forward/tunnel.hpp"
#include "port_forward/waking_queue.hpp"
#include "ssh/keepalive.hpp"

namespace tarnvik::port_forward {

namespace {

using Clock = std::chrono::steady_clock;
using platform::EventPoller;
using platform::PollEvent;
using std::chrono::milliseconds;

// libssh reads the session's socket at most this much at a time: a pass
// that got less found the socket empty.
constexpr std::uint64_t kSessionReadSize = 4096;
// Passes over the session's input per turn of the loop (1 MiB, less than a
// channel's window, so a busy server is not stalled by it); then the tunnels
// have their turn, each writing what it gathered in one go, and the loop
// comes straight back, since the session's socket is still readable.
constexpr int kMaxSessionPasses = static_cast<int>((1u << 20) / kSessionReadSize);
constexpr int kMaxAcceptsPerTurn = 64;
constexpr auto kAcceptBackoff = milliseconds(100);

// A dynamic rule's client while its SOCKS5 exchange runs, before it has a
// tunnel. The exchange runs on the engine thread, a step per arrival, so a
// silent client holds nothing up.
struct SocksClient {
  platform::UniqueFd fd;
  Socks5Exchange exchange;
  Clock::time_point deadline;  // of the whole handshake
};

// A remote rule's target connect to a literal address, running on the
// engine thread until its socket turns writable.
struct TargetConnect {
  std::uint64_t tunnel = 0;
  platform::UniqueFd fd;
};

// Poller tags of the loop's own descriptors; a tunnel's tag is its address,
// a SOCKS5 client's its address plus one, a target connect's its address
// plus two (all are aligned far beyond that).
enum : std::uint64_t { kStopTag = 1, kHandoffTag, kListenerTag, kSessionTag, kWrittenTag };
// Reads only: the socket writer watches for room to write.
constexpr std::uint32_t kTunnelEvents =
    platform::kPollIn | platform::kPollPeerClosed | platform::kPollEdgeTriggered;
constexpr std::uint32_t kSocksEvents =
    platform::kPollIn | platform::kPollPeerClosed | platform::kPollEdgeTriggered;
// A peer that closed or failed.
constexpr std::uint32_t kPeerEnded = platform::kPollPeerClosed | platform::kPollHangUp | platform::kPollError;

std::uint64_t tag_of(Tunnel& t) { return reinterpret_cast<std::uintptr_t>(&t); }
std::uint64_t tag_of(SocksClient& c) { return reinterpret_cast<std::uintptr_t>(&c) | 1; }
std::uint64_t tag_of(TargetConnect& c) { return reinterpret_cast<std::uintptr_t>(&c) | 2; }
bool is_socks_tag(std::uint64_t tag) { return (tag & 3) == 1; }
bool is_connect_tag(std::uint64_t tag) { return (tag & 3) == 2; }
Tunnel& tunnel_of(std::uint64_t tag) { return *reinterpret_cast<Tunnel*>(static_cast<std::uintptr_t>(tag)); }
SocksClient& socks_client_of(std::uint64_t tag) {
  return *reinterpret_cast<SocksClient*>(static_cast<std::uintptr_t>(tag & ~std::uint64_t{1}));
}
TargetConnect& target_connect_of(std::uint64_t tag) {
  return *reinterpret_cast<TargetConnect*>(static_cast<std::uintptr_t>(tag & ~std::uint64_t{2}));
}

// A remote rule's target connect, handed back from its helper thread.
struct Handoff {
  platform::UniqueFd fd;
  std::uint64_t remote_tunnel = 0;
  bool connect_failed = false;
};

using HandoffQueue = WakingQueue<Handoff>;

class Engine {
 public:
  explicit Engine(EngineSetup s) : s_(std::move(s)), scratch_(kTunnelChunk) {}

  void run() {
    if (auto poller = EventPoller::create(); poller && start(std::move(*poller))) {
      ssh::Keepalive keepalive(s_.session.get(), s_.session.config());
      keepalive_ = &keepalive;
      while (!s_.stop.triggered() && turn()) {
      }
      wind_down(keepalive);
      keepalive_ = nullptr;
    }
    forwarded_clear();
    s_.session.disconnect();
    s_.manager.finish(s_.rule_id, s_.stop);
  }

 private:
  bool start(EventPoller poller) {
    poller_.emplace(std::move(poller));
    ssh_set_blocking(s_.session.get(), 0);
    // libssh writes the socket as a blocking one (it treats EAGAIN as a
    // broken connection); a server that stops reading would hold this loop,
    // stop signal and all. A write that stalls as long as the keepalive takes
    // to give up on a silent server (interval x (limit + 2)) ends the
    // connection instead.
    if (const auto& c = s_.session.config(); c.keepalive_interval.count() > 0) {
      platform::set_send_timeout(s_.session.fd(), ssh::keepalive_give_up_time(c));
    }
    // The poller watches its own duplicate of the session's socket: libssh
    // closes its descriptor when the connection breaks, and a number that
    // is reused must never inherit the session's registration.
    if (auto copy = platform::duplicate_fd(s_.session.fd())) session_fd_ = std::move(*copy);
    auto writer = SocketWriter::start();
    if (!writer) return false;
    writer_ = std::move(*writer);
    if (!session_fd_ || !poller_->add(session_fd_.get(), platform::kPollIn, kSessionTag) ||
        !poller_->add(writer_->written_fd(), platform::kPollIn, kWrittenTag) ||
        !poller_->add(s_.stop.wake_fd(), platform::kPollIn, kStopTag) ||
        !poller_->add(handoffs_.fd(), platform::kPollIn, kHandoffTag)) {
      return false;
    }
    if (s_.listener) {
      (void)platform::set_nonblocking(s_.listener.get(), true);
      if (!poller_->add(s_.listener.get(), platform::kPollIn, kListenerTag)) return false;
    }
    return true;
  }

  // One turn of the loop; false when the rule ends by itself.
  bool turn() {
    // Nothing here recovers a broken poller: end the rule rather than spin.
    auto ready = wait();
    if (!ready) return false;
    if (s_.stop.triggered()) return true;
    dispatch(*ready);
    drop_late_socks_clients();
    if (session_alive_) {
      if (session_input_) take_session_input();
      accept_forwarded_channels();
      if (output_blocked_ && session_writable_) retry_output();
      session_writable_ = false;
      if (!keepalive_->poll() || ssh_is_connected(s_.session.get()) == 0) session_lost();
    }
    if (session_alive_ && keepalive_->packets_received() != packets_seen_) notice_packets();
    // What the tunnels' turns send the server (data, EOFs, closes: often many
    // small packets) leaves in as few segments as it fills, at the end of the
    // turn. Channel opens and anything sent while taking input are not held.
    // A turn with no tunnel to serve or release sends nothing worth holding
    // back (and spares the two system calls).
    if (!turns_.empty() || turns_.has_finished()) cork(true);
    serve_turns();
    if (session_alive_) check_output();
    release_finished();
    cork(false);
    // Remote rules end with their session; local and dynamic rules keep
    // accepting, and each new connection closes at once.
    return session_alive_ || s_.plan.kind != RuleKind::Remote;
  }

  // ---- waiting ------------------------------------------------------------

  Result<std::span<const PollEvent>> wait() {
    std::optional<milliseconds> timeout;  // none: until something happens
    const auto now = Clock::now();
    if (!turns_.empty() ||
        (session_alive_ && (session_input_ || keepalive_->packets_received() != packets_seen_))) {
      timeout = milliseconds(0);
    } else if (session_alive_ && s_.session.config().keepalive_interval.count() > 0) {
      timeout = keepalive_->time_to_next(now);
    }
    if (const auto deadline = first_socks_deadline()) {
      const auto left = std::max(milliseconds(0), std::chrono::ceil<milliseconds>(*deadline - now));
      if (!timeout || left < *timeout) timeout = left;
    }
    if (listener_paused_) {
      const auto left = std::chrono::duration_cast<milliseconds>(backoff_until_ - now);
      if (left.count() <= 0) {
        resume_listener();
      } else if (!timeout || left < *timeout) {
        timeout = left;
      }
    }
    return poller_->wait(timeout);
  }

  void dispatch(std::span<const PollEvent> ready) {
    for (const PollEvent& ev : ready) {
      switch (ev.tag) {
        case kStopTag:
          break;  // the loop's condition sees it
        case kHandoffTag:
          for (auto& h : handoffs_.take()) take_handoff(std::move(h));
          break;
        case kListenerTag:
          accept_new();
          break;
        case kWrittenTag:
          for (auto& w : writer_->take_written()) {
            const auto it = tunnels_.find(w.tunnel);
            if (it != tunnels_.end() && !it->second->done()) {
              it->second->written(std::move(w.chunk), w.failed);
            } else {
              chunks_.give(std::move(w.chunk));
            }
          }
          break;
        case kSessionTag:
          if ((ev.events & (platform::kPollIn | platform::kPollHangUp | platform::kPollError)) != 0) {
            session_input_ = true;
          }
          if ((ev.events & platform::kPollOut) != 0) session_writable_ = true;
          break;
        default:
          if (is_connect_tag(ev.tag)) {
            target_connected(target_connect_of(ev.tag));
          } else if (is_socks_tag(ev.tag)) {
            socks_step(socks_client_of(ev.tag), (ev.events & kPeerEnded) != 0);
          } else {
            tunnel_of(ev.tag).socket_ready(ev.events);
          }
          break;
      }
    }
  }

  void cork(bool on) {
    if (!session_alive_ || corked_ == on) return;
    platform::set_tcp_cork(session_fd_.get(), on);
    corked_ = on;
  }

  // ---- the session ----------------------------------------------------------

  // Lets libssh read what the socket holds; its callbacks hand channel data
  // to the tunnels, which write it at their turn.
  void take_session_input() {
    session_input_ = false;
    for (int i = 0; i < kMaxSessionPasses; ++i) {
      const std::uint64_t before = keepalive_->bytes_received();
      // One pass over the socket; it also collects channels the server opened
      // (a local or dynamic rule has no use for them and they are dropped).
      s_.session.deliver_forwarded_channels();
      if (keepalive_->bytes_received() - before < kSessionReadSize) return;
    }
    session_input_ = true;
  }

  // Packets arrived (in any libssh call): answers to channel opens and window
  // adjustments have no callback, so look at the tunnels waiting for them.
  void notice_packets() {
    packets_seen_ = keepalive_->packets_received();
    if (s_.plan.kind == RuleKind::Remote) {
      // A channel open the server sent may have been read by any call; libssh
      // keeps it queued until asked.
      s_.session.deliver_forwarded_channels();
      accept_forwarded_channels();
    }
    std::erase_if(opening_, [](Tunnel* t) {
      if (!t->done()) t->advance_open();
      return !t->opening();
    });
    std::erase_if(window_waiters_, [this](Tunnel* t) {
      if (!t->done() && !t->window_open()) return false;
      t->waits_for_window = false;
      turns_.add(*t);
      return true;
    });
  }

  // libssh queues what the socket does not take; while it holds a backlog no
  // tunnel feeds its channel, so that queue stays within a turn's reads.
  void check_output() {
    if (output_blocked_) return;
    if (ssh_blocking_flush(s_.session.get(), 0) != SSH_AGAIN) return;
    output_blocked_ = true;
    (void)poller_->modify(session_fd_.get(), platform::kPollIn | platform::kPollOut, kSessionTag);
  }

  void retry_output() {
    if (ssh_blocking_flush(s_.session.get(), 0) == SSH_AGAIN) return;
    output_blocked_ = false;
    (void)poller_->modify(session_fd_.get(), platform::kPollIn, kSessionTag);
    for (Tunnel* t : output_waiters_) {
      t->waits_for_output = false;
      turns_.add(*t);
    }
    output_waiters_.clear();
  }

  void session_lost() {
    if (!session_alive_) return;
    cork(false);
    session_alive_ = false;
    session_input_ = false;
    output_blocked_ = false;
    poller_->remove(session_fd_.get());
    session_fd_.reset();
    for (auto& [id, t] : tunnels_) t->finish();
  }

  // ---- intake -------------------------------------------------------------

  void accept_new() {
    for (int i = 0; i < kMaxAcceptsPerTurn; ++i) {
      auto [client, out_of_resources] = platform::accept_connection(s_.listener.get());
      if (!client) {
        if (out_of_resources) pause_listener();
        return;  // more waits in the backlog: the poller says so again
      }
      platform::set_tcp_nodelay(client.get());
      if (!session_alive_) continue;  // closed at once, without data
      if (s_.plan.kind == RuleKind::Dynamic) {
        start_socks(std::move(client));
      } else {
        add_tunnel(std::move(client), s_.plan.target_host, s_.plan.target_port, {});
      }
    }
  }

  void start_socks(platform::UniqueFd fd) {
    auto owned = std::make_unique<SocksClient>();
    SocksClient& c = *owned;
    c.fd = std::move(fd);
    c.deadline = Clock::now() + s_.socks_handshake_limit;
    if (!poller_->add(c.fd.get(), kSocksEvents, tag_of(c))) return;
    socks_clients_.emplace(&c, std::move(owned));
    socks_step(c, true);  // the greeting is usually there already
  }

  // Takes what the client sent; the replies are a few bytes that a fresh
  // socket always has room for. The texts of a failed exchange are
  // discarded: the connection closes.
  void socks_step(SocksClient& c, bool maybe_ended) {
    std::array<std::uint8_t, 512> buf{};
    for (;;) {
      const auto read = platform::socket_recv(c.fd.get(), std::as_writable_bytes(std::span(buf)));
      if (read.would_block()) return;
      if (!read.ok() || read.bytes == 0) return drop_socks(c);
      const auto n = read.bytes;
      const auto got = std::span<const std::uint8_t>(buf.data(), n);
      const std::size_t used = c.exchange.feed(got);
      const auto replies = c.exchange.take_replies();
      if (!replies.empty() &&
          platform::socket_send(c.fd.get(), std::as_bytes(std::span(replies))).bytes != replies.size()) {
        return drop_socks(c);
      }
      if (c.exchange.failed()) return drop_socks(c);
      // A short read emptied the socket: the next arrival raises a new edge
      // (an end that came with this one shows only to another read).
      if (!c.exchange.done() && n < buf.size() && !maybe_ended) return;
      if (c.exchange.done()) {
        // What came after the request is the start of the payload.
        const auto rest = got.subspan(used);
        poller_->remove(c.fd.get());
        const Socks5Destination dest = c.exchange.destination();
        platform::UniqueFd fd = std::move(c.fd);
        socks_clients_.erase(&c);
        if (session_alive_) {
          add_tunnel(std::move(fd), dest.host, dest.port, std::vector<char>(rest.begin(), rest.end()));
        }
        return;
      }
    }
  }

  void drop_socks(SocksClient& c) {
    poller_->remove(c.fd.get());
    socks_clients_.erase(&c);
  }

  // Clients still in their handshake are few (a dynamic rule's browser opens
  // a handful at a time), so a scan costs less than keeping them ordered.
  std::optional<Clock::time_point> first_socks_deadline() const {
    std::optional<Clock::time_point> first;
    for (const auto& [ptr, c] : socks_clients_) {
      if (!first || c->deadline < *first) first = c->deadline;
    }
    return first;
  }

  void drop_late_socks_clients() {
    const auto now = Clock::now();
    for (auto it = socks_clients_.begin(); it != socks_clients_.end();) {
      if (it->second->deadline <= now) {
        poller_->remove(it->second->fd.get());
        it = socks_clients_.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Out of descriptors: stop listening for a moment instead of spinning.
  void pause_listener() {
    if (listener_paused_) return;
    listener_paused_ = true;
    backoff_until_ = Clock::now() + kAcceptBackoff;
    (void)poller_->modify(s_.listener.get(), 0, kListenerTag);
  }

  void resume_listener() {
    listener_paused_ = false;
    (void)poller_->modify(s_.listener.get(), platform::kPollIn, kListenerTag);
  }

  void take_handoff(Handoff h) {
    if (h.remote_tunnel != 0) {
      const auto it = tunnels_.find(h.remote_tunnel);
      if (it == tunnels_.end()) return;
      Tunnel& t = *it->second;
      if (t.phase() != TunnelPhase::Connecting) return;
      if (h.connect_failed) {
        t.connect_failed();
        return;
      }
      (void)platform::set_nonblocking(h.fd.get(), true);
      const int fd = h.fd.get();
      t.connected(std::move(h.fd));
      if (!poller_->add(fd, kTunnelEvents, tag_of(t))) t.finish();
      return;
    }
  }

  void add_tunnel(platform::UniqueFd fd, const std::string& host, std::uint16_t port,
                  std::vector<char> payload) {
    TunnelSetup setup;
    setup.id = ++next_id_;
    setup.fd = std::move(fd);
    setup.host = host;
    setup.port = port;
    setup.payload = std::move(payload);
    if (s_.shell_template) {
      auto cmd = build_bridge_command(*s_.shell_template, host, port);
      if (!cmd) return;  // refused host: the connection closes without data
      setup.command = std::move(*cmd);
      setup.phase = TunnelPhase::OpenSession;
    } else {
      setup.phase = TunnelPhase::OpenDirect;
    }
    setup.channel.reset(ssh_channel_new(s_.session.get()));
    if (!setup.channel) return;
    Tunnel& t = insert(std::move(setup));
    if (!poller_->add(t.fd(), kTunnelEvents, tag_of(t))) {
      t.finish();
      return;
    }
    // The open goes out now, so a burst of connections is a burst of opens
    // whose answers come back together.
    t.advance_open();
    if (t.opening()) opening_.push_back(&t);
  }

  void accept_forwarded_channels() {
    while (s_.forwarded && !s_.forwarded->empty()) {
      TunnelSetup setup;
      setup.id = ++next_id_;
      setup.channel = std::move(s_.forwarded->front());
      s_.forwarded->pop_front();
      setup.phase = TunnelPhase::Connecting;
      setup.both_ways = true;
      connect_target(insert(std::move(setup)));
    }
  }

  // A literal address is connected on this thread without blocking; a name
  // on a helper thread, since looking it up takes as long as the resolver
  // takes. Either way the outcome reaches take_handoff.
  void connect_target(Tunnel& t) {
    const std::uint64_t id = t.id();
    if (auto started = platform::start_literal_connect(s_.plan.target_host, s_.plan.target_port)) {
      if (!*started) return t.connect_failed();
      auto c = std::make_unique<TargetConnect>();
      c->tunnel = id;
      c->fd = std::move(**started);
      if (!poller_->add(c->fd.get(), platform::kPollOut, tag_of(*c))) return t.connect_failed();
      target_connects_.emplace(id, std::move(c));
      return;
    }
    try {
      std::thread([id, host = s_.plan.target_host, port = s_.plan.target_port, q = handoffs_ptr_]() {
        auto fd = platform::tcp_connect(host, port, std::nullopt);
        Handoff h;
        h.remote_tunnel = id;
        if (fd) {
          platform::set_tcp_nodelay(fd->get());
          h.fd = std::move(*fd);
        } else {
          h.connect_failed = true;
        }
        q->push(std::move(h));
      }).detach();
    } catch (const std::system_error&) {
      t.connect_failed();  // out of threads: this connection closes, the rule goes on
    }
  }

  void target_connected(TargetConnect& c) {
    const int err = platform::connect_result(c.fd.get());
    poller_->remove(c.fd.get());
    Handoff h;
    h.remote_tunnel = c.tunnel;
    if (err == 0) {
      platform::set_tcp_nodelay(c.fd.get());
      h.fd = std::move(c.fd);
    } else {
      h.connect_failed = true;
    }
    target_connects_.erase(c.tunnel);  // c is gone
    take_handoff(std::move(h));
  }

  void drop_target_connect(std::uint64_t tunnel) {
    const auto it = target_connects_.find(tunnel);
    if (it == target_connects_.end()) return;
    poller_->remove(it->second->fd.get());
    target_connects_.erase(it);
  }

  Tunnel& insert(TunnelSetup setup) {
    const std::uint64_t id = setup.id;
    auto [it, inserted] =
        tunnels_.emplace(id, std::make_unique<Tunnel>(std::move(setup), turns_, chunks_, *writer_));
    return *it->second;
  }

  void forwarded_clear() {
    if (s_.forwarded) s_.forwarded->clear();
  }

  // ---- turns and release ----------------------------------------------------

  void serve_turns() {
    const bool output_open = session_alive_ && !output_blocked_;
    for (Tunnel* t : turns_.take()) {
      if (t->done()) continue;
      switch (t->take_turn(scratch_, output_open)) {
        case TunnelWait::Nothing:
          break;
        case TunnelWait::Window:
          if (!t->waits_for_window) {
            t->waits_for_window = true;
            window_waiters_.push_back(t);
          }
          break;
        case TunnelWait::Output:
          if (!t->waits_for_output) {
            t->waits_for_output = true;
            output_waiters_.push_back(t);
          }
          break;
      }
    }
  }

  void release_finished() {
    auto finished = turns_.take_finished();
    if (finished.empty()) return;
    turns_.forget_finished();
    auto gone = [](Tunnel* t) { return t->done(); };
    std::erase_if(opening_, gone);
    std::erase_if(window_waiters_, gone);
    std::erase_if(output_waiters_, gone);
    for (Tunnel* t : finished) {
      if (t->fd() >= 0) poller_->remove(t->fd());
      drop_target_connect(t->id());
      tunnels_.erase(t->id());  // frees the channel, which sends its close
    }
  }

  void wind_down(ssh::Keepalive& keepalive) {
    // Cancel the server's listener, then the caller disconnects and finishes.
    for (auto& [ptr, c] : socks_clients_) poller_->remove(c->fd.get());
    socks_clients_.clear();
    for (auto& [id, c] : target_connects_) poller_->remove(c->fd.get());
    target_connects_.clear();
    for (auto& [id, t] : tunnels_) {
      if (t->fd() >= 0) poller_->remove(t->fd());
    }
    tunnels_.clear();  // channels go before the session
    if (s_.plan.kind == RuleKind::Remote && session_alive_) {
      ssh_set_blocking(s_.session.get(), 1);
      (void)keepalive.settle(std::chrono::seconds(5));
      (void)ssh_channel_cancel_forward(s_.session.get(), s_.plan.listen_host.c_str(), s_.plan.listen_port);
    }
  }

  EngineSetup s_;
  std::optional<EventPoller> poller_;
  ssh::Keepalive* keepalive_ = nullptr;
  platform::UniqueFd session_fd_;  // the poller's duplicate of the session's socket
  std::vector<char> scratch_;
  std::unique_ptr<SocketWriter> writer_;  // outlives the tunnels
  std::unordered_map<std::uint64_t, std::unique_ptr<Tunnel>> tunnels_;
  std::unordered_map<SocksClient*, std::unique_ptr<SocksClient>> socks_clients_;
  std::unordered_map<std::uint64_t, std::unique_ptr<TargetConnect>> target_connects_;  // by tunnel
  TurnQueue turns_;
  ChunkPool chunks_;
  std::vector<Tunnel*> opening_;  // waiting for the answer to their open
  std::vector<Tunnel*> window_waiters_;  // bytes to send, the channel's window shut
  std::vector<Tunnel*> output_waiters_;  // bytes to send, the session's output backed up
  std::shared_ptr<HandoffQueue> handoffs_ptr_ = std::make_shared<HandoffQueue>();
  HandoffQueue& handoffs_ = *handoffs_ptr_;
  std::uint64_t next_id_ = 0;
  std::uint64_t packets_seen_ = 0;
  bool session_alive_ = true;
  bool session_input_ = true;  // whatever arrived before the loop started
  bool session_writable_ = false;
  bool output_blocked_ = false;
  bool corked_ = false;
  bool listener_paused_ = false;
  Clock::time_point backoff_until_{};
};

}  // namespace

Result<EngineGo> start_forward_engine(EngineSetup setup) {
  auto engine = std::make_shared<Engine>(std::move(setup));
  auto gate = std::make_shared<std::promise<void>>();
  try {
    std::thread([engine, started = gate->get_future()] {
      ::pthread_setname_np(::pthread_self(), "port-forward");  // shows in top -H and perf
      started.wait();
      engine->run();
    }).detach();
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  return EngineGo(std::move(gate));
}

}  // namespace tarnvik::port_forward
