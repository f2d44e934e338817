// The ordered queue of events on their way to the page.
//
// Any thread pushes; the main thread takes batches, but only while the page
// is ready (its bridge has announced itself), so events sent during start-up
// or a reload wait instead of going to no page. Held bytes are bounded: past
// the bound the oldest events are dropped, which only happens when no page
// has taken anything for a long time.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tarnvik::host {

struct Event {
  std::string name;
  std::string payload_json;
};

class EventQueue {
 public:
  explicit EventQueue(std::size_t max_held_bytes = std::size_t{64} << 20) : max_held_bytes_(max_held_bytes) {}

  // True when the caller must schedule a flush on the main thread (none is
  // pending yet).
  bool push(Event event);
  // Called by the flush at its start: later pushes schedule a new one.
  void flush_started();
  // Up to `max_bytes` of events (at least one), in order; empty while the
  // page is not ready.
  std::vector<Event> take(std::size_t max_bytes);
  // Returns true when events are waiting (the caller flushes them).
  bool set_ready(bool ready);
  bool ready() const;
  std::size_t dropped() const;

 private:
  const std::size_t max_held_bytes_;
  mutable std::mutex mu_;
  std::deque<Event> events_;
  std::size_t held_bytes_ = 0;
  std::size_t dropped_ = 0;
  bool ready_ = false;
  bool flush_pending_ = false;
};

}  // namespace tarnvik::host
