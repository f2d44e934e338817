/*
 * Bounds and batches events under one mutex, which every method takes. `push` asks for a flush,
 * `flush_started` re-arms that request, and `take` hands out events from the front. Making the
 * page not ready stops `take` but discards nothing.
 */
#include "host_core/event_queue.hpp"

namespace tarnvik::host {

namespace {
std::size_t cost(const Event& e) { return e.name.size() + e.payload_json.size(); }
}  // namespace

bool EventQueue::push(Event event) {
  std::lock_guard lock(mu_);
  held_bytes_ += cost(event);
  events_.push_back(std::move(event));
  // A lone event larger than the bound is kept. With a bound of 100, adding 20 to held costs of 60
  // and 30 drops the 60.
  while (held_bytes_ > max_held_bytes_ && events_.size() > 1) {
    held_bytes_ -= cost(events_.front());
    events_.pop_front();
    ++dropped_;
  }
  if (flush_pending_) return false;
  flush_pending_ = true;
  return true;
}

void EventQueue::flush_started() {
  std::lock_guard lock(mu_);
  flush_pending_ = false;
}

std::vector<Event> EventQueue::take(std::size_t max_bytes) {
  std::lock_guard lock(mu_);
  std::vector<Event> out;
  if (!ready_) return out;
  std::size_t bytes = 0;
  while (!events_.empty() && (out.empty() || bytes + cost(events_.front()) <= max_bytes)) {
    bytes += cost(events_.front());
    // Subtracted before the move, which may leave the strings empty.
    held_bytes_ -= cost(events_.front());
    out.push_back(std::move(events_.front()));
    events_.pop_front();
  }
  return out;
}

bool EventQueue::set_ready(bool ready) {
  std::lock_guard lock(mu_);
  ready_ = ready;
  return ready_ && !events_.empty();
}

bool EventQueue::ready() const {
  std::lock_guard lock(mu_);
  return ready_;
}

std::size_t EventQueue::dropped() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

}  // namespace tarnvik::host
