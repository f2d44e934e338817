#include "ssh/keepalive.hpp"

#include <libssh/server.h>  // ssh_send_keepalive is declared only there

namespace tarnvik::ssh {

Keepalive::Keepalive(ssh_session session, std::chrono::milliseconds interval, unsigned max_unanswered)
    : session_(session),
      interval_(interval),
      max_unanswered_(max_unanswered),
      socket_counter_(std::make_unique<ssh_counter_struct>()),
      packet_counter_(std::make_unique<ssh_counter_struct>()),
      last_activity_(Clock::now()) {
  *socket_counter_ = {};
  *packet_counter_ = {};
  ssh_set_counters(session_, socket_counter_.get(), packet_counter_.get());
}

Keepalive::Keepalive(ssh_session session, const SshClientConfig& config)
    : Keepalive(session, std::chrono::duration_cast<std::chrono::milliseconds>(config.keepalive_interval),
                config.keepalive_max) {}

Keepalive::~Keepalive() { ssh_set_counters(session_, nullptr, nullptr); }

void Keepalive::note_received(Clock::time_point now) {
  if (packet_counter_->in_packets != seen_in_packets_) {
    seen_in_packets_ = packet_counter_->in_packets;
    last_activity_ = now;
    unanswered_ = 0;
  }
}

void Keepalive::send_one() {
  // Without blocking: a keepalive must never stall the owner's loop.
  const int was_blocking = ssh_is_blocking(session_);
  ssh_set_blocking(session_, 0);
  const std::uint64_t before = packet_counter_->out_packets;
  (void)ssh_send_keepalive(session_);
  if (packet_counter_->out_packets == before) {
    // The slot still held the previous keepalive; that call only collected
    // its answer (or found it still outstanding). Try once more: it sends
    // when the slot is free now, and waits its turn otherwise.
    (void)ssh_send_keepalive(session_);
  }
  if (packet_counter_->out_packets != before) ++sent_;
  ssh_set_blocking(session_, was_blocking);
}

Status Keepalive::poll(Clock::time_point now) {
  note_received(now);
  if (interval_.count() <= 0 || now - last_activity_ < interval_) return ok_status();
  if (unanswered_ > max_unanswered_) return fail("keepalive timeout");
  send_one();
  ++unanswered_;
  last_activity_ = now;
  note_received(now);  // an answer read while sending counts at once
  return ok_status();
}

std::chrono::milliseconds Keepalive::time_to_next(Clock::time_point now) const {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(last_activity_ + interval_ - now);
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

void set_call_timeout(ssh_session session, std::chrono::milliseconds limit) {
  long seconds = static_cast<long>(limit.count() / 1000);
  long usec = static_cast<long>((limit.count() % 1000) * 1000);
  (void)ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &seconds);
  (void)ssh_options_set(session, SSH_OPTIONS_TIMEOUT_USEC, &usec);
}

Status Keepalive::settle(std::chrono::milliseconds wait) {
  const int was_blocking = ssh_is_blocking(session_);
  ssh_set_blocking(session_, 1);
  set_call_timeout(session_, wait);
  // In blocking mode the call returns early only once the slot is free:
  // after collecting an outstanding answer, or after sending a fresh probe
  // and receiving its answer.
  const auto start = Clock::now();
  (void)ssh_send_keepalive(session_);
  const auto elapsed = Clock::now() - start;
  // Back to the bound every other blocking call of the connection uses.
  set_call_timeout(session_, keepalive_give_up_time(interval_, max_unanswered_));
  ssh_set_blocking(session_, was_blocking);
  if (ssh_is_connected(session_) == 0) return fail("connection closed");
  if (elapsed >= wait) return fail("the server did not answer");
  note_received(Clock::now());
  return ok_status();
}

}  // namespace tarnvik::ssh
