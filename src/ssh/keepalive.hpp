// Keepalive for one SSH connection, run by the loop that owns it (libssh
// sends none by itself).
//
// After `interval` without a received packet the loop's poll() sends a
// "keepalive@openssh.com" global request that asks for a reply; any received
// packet resets the count, and once more than `max_unanswered` keepalives in
// a row have gone unanswered poll() fails and the owner ends the connection:
// when the next one falls due with max_unanswered + 1 outstanding, so a server
// that goes silent is given up keepalive_give_up_time() after its last packet.
//
// libssh keeps one global-request slot per session and hands the next reply
// to whichever request looks at the slot next. Every global request of a
// session therefore goes through its owning thread: poll() never queues a
// second keepalive behind an unanswered one, and settle() must run before a
// tcpip-forward or cancel-tcpip-forward so that its answer is its own.
//
// The owner must let libssh read from the socket (channel reads, an event
// loop); poll() itself never blocks.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <libssh/libssh.h>

#include "ssh/client_config.hpp"
#include "util/result.hpp"

namespace tarnvik::ssh {

using Clock = std::chrono::steady_clock;

// From the last received packet to the keepalive giving up on a silent
// server: max + 1 keepalives, one per interval, then one interval more.
// Blocking calls on a connection wait no longer than this either.
inline std::chrono::milliseconds keepalive_give_up_time(std::chrono::milliseconds interval,
                                                        unsigned max_unanswered) {
  return interval * (static_cast<long long>(max_unanswered) + 2);
}
inline std::chrono::seconds keepalive_give_up_time(const SshClientConfig& config) {
  return std::chrono::duration_cast<std::chrono::seconds>(
      keepalive_give_up_time(config.keepalive_interval, config.keepalive_max));
}

// Sets how long each blocking libssh call on `session` may wait.
void set_call_timeout(ssh_session session, std::chrono::milliseconds limit);

class Keepalive {
 public:
  Keepalive(ssh_session session, std::chrono::milliseconds interval, unsigned max_unanswered);
  Keepalive(ssh_session session, const SshClientConfig& config);
  Keepalive(const Keepalive&) = delete;
  Keepalive& operator=(const Keepalive&) = delete;
  // Detaches its counters from the session; destroy before the session.
  ~Keepalive();

  // Sends a keepalive when one is due; fails with "keepalive timeout" when
  // one falls due with more than the limit unanswered.
  Status poll(Clock::time_point now = Clock::now());
  // How long the owner may wait before the next poll() has work to do.
  std::chrono::milliseconds time_to_next(Clock::time_point now = Clock::now()) const;
  // Waits (blocking, at most `wait`) until no global request is outstanding.
  Status settle(std::chrono::milliseconds wait);

  unsigned unanswered() const noexcept { return unanswered_; }
  // What libssh has taken from the socket so far: bytes read and packets
  // parsed. The session has one slot for these counters and this object holds
  // it, so loops that watch for input progress read them here.
  std::uint64_t bytes_received() const noexcept { return socket_counter_->in_bytes; }
  std::uint64_t packets_received() const noexcept { return packet_counter_->in_packets; }
  std::uint64_t keepalives_sent() const noexcept { return sent_; }

 private:
  void note_received(Clock::time_point now);
  void send_one();

  ssh_session session_;
  std::chrono::milliseconds interval_;
  unsigned max_unanswered_;
  // libssh writes these while the session runs; they live on the heap so the
  // address stays fixed.
  std::unique_ptr<ssh_counter_struct> socket_counter_;
  std::unique_ptr<ssh_counter_struct> packet_counter_;
  std::uint64_t seen_in_packets_ = 0;
  Clock::time_point last_activity_;
  unsigned unanswered_ = 0;
  std::uint64_t sent_ = 0;
};

}  // namespace tarnvik::ssh
