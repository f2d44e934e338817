// The one-value stop signal between a running rule's table entry (the
// sender) and the rule's loop (the receiver).
//
// Setting it or dropping the sender both wake the loop; a loop treats them
// alike and winds down. A loop blocked in poll() watches wake_fd().
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/wake_fd.hpp"

namespace tarnvik::port_forward {

class StopReceiver;

class StopSender {
 public:
  StopSender(StopSender&&) noexcept = default;
  StopSender& operator=(StopSender&&) noexcept;
  StopSender(const StopSender&) = delete;
  StopSender& operator=(const StopSender&) = delete;
  ~StopSender();  // closes the signal

  void set();
  // Whether `receiver` is this signal's other side.
  bool pairs_with(const StopReceiver& receiver) const;

 private:
  friend std::pair<StopSender, StopReceiver> make_stop_signal();
  struct State;
  explicit StopSender(std::shared_ptr<State> s) : state_(std::move(s)) {}
  void close();
  std::shared_ptr<State> state_;
  friend class StopReceiver;
};

class StopReceiver {
 public:
  // True once the sender set the signal or was dropped.
  bool triggered() const;
  bool wait_for(std::chrono::milliseconds timeout) const;  // true when triggered
  int wake_fd() const;
  // Errno when the wake-up could not be made (out of descriptors), else 0.
  int wake_error() const;

 private:
  friend std::pair<StopSender, StopReceiver> make_stop_signal();
  friend class StopSender;
  explicit StopReceiver(std::shared_ptr<StopSender::State> s) : state_(std::move(s)) {}
  std::shared_ptr<StopSender::State> state_;
};

std::pair<StopSender, StopReceiver> make_stop_signal();

}  // namespace tarnvik::port_forward
