// The engine of one running rule: a thread that owns the rule's SSH session
// and every channel on it (libssh is not thread-safe), multiplexing the
// rule's tunnels in one epoll loop that sleeps until something is ready: the
// session's socket, a tunnel's socket, the listener, the stop signal, a
// handed-over connection or the keepalive's next deadline.
//
// Local rules tunnel each accepted connection to the rule's destination,
// dynamic rules first run the SOCKS5 exchange (in the loop, a step per
// arrival, so a silent client holds nothing else up), remote rules connect
// each channel the server opens to the destination on this machine (on a
// short-lived thread). Channel opens go out as connections are accepted, a
// burst of connections being a burst of opens. Both directions respect flow
// control (see tunnel.hpp): the SSH windows throttle whichever side is
// faster, and a tunnel holds at most a few chunks each way. Writes to the
// local sockets run on a thread of the rule's own (socket_writer.hpp).
#pragma once

#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/unique_fd.hpp"
#include "port_forward/port_forward_manager.hpp"
#include "port_forward/rule_plan.hpp"
#include "port_forward/stop_signal.hpp"
#include "ssh/session.hpp"

namespace tarnvik::port_forward {

// Channels the server opened for a remote listener; filled on the engine's
// own thread by the session's forwarded-channel callback.
using ForwardedChannels = std::shared_ptr<std::deque<ssh::ChannelPtr>>;

inline constexpr std::chrono::milliseconds kSocksHandshakeLimit = std::chrono::seconds(30);

struct EngineSetup {
  PortForwardManager manager;
  std::string rule_id;
  RulePlan plan;
  // Trimmed shell command of a local or dynamic rule; none for direct-tcpip.
  std::optional<std::string> shell_template;
  ssh::SshSessionHandle session;
  platform::UniqueFd listener;  // local and dynamic rules
  ForwardedChannels forwarded;  // remote rules
  StopReceiver stop;
  // A SOCKS5 client that has not finished its handshake by then is closed,
  // so clients that connect and never speak do not pile up descriptors.
  std::chrono::milliseconds socks_handshake_limit = kSocksHandshakeLimit;
};

// Starts the engine thread, held until `go` is called; it then runs until
// the rule is stopped (or, for a remote rule, until the SSH session ends),
// disconnects, calls PortForwardManager::finish and releases everything.
// Fails (and releases everything, without calling finish) when the thread
// cannot be started. Dropping `go` uncalled lets the engine run as well.
class EngineGo {
 public:
  explicit EngineGo(std::shared_ptr<std::promise<void>> gate) : gate_(std::move(gate)) {}
  EngineGo(EngineGo&&) noexcept = default;
  EngineGo& operator=(EngineGo&&) noexcept = default;
  EngineGo(const EngineGo&) = delete;
  EngineGo& operator=(const EngineGo&) = delete;
  ~EngineGo() { go(); }
  void go() {
    if (gate_) std::exchange(gate_, nullptr)->set_value();
  }

 private:
  std::shared_ptr<std::promise<void>> gate_;
};
Result<EngineGo> start_forward_engine(EngineSetup setup);

}  // namespace tarnvik::port_forward
