/*
 * Shares one latched flag between a sender and a receiver, with a condition variable for timed
 * waits and a descriptor for poll loops. Both sides co-own the state, so the receiver can still
 * query it after the sender is gone.
 */
#include "port_forward/stop_signal.hpp"

namespace tarnvik::port_forward {

struct StopSender::State {
  std::mutex mu;
  std::condition_variable cv;
  bool triggered = false;
  platform::WakeFd wake;

  void trigger() {
    {
      std::lock_guard lock(mu);
      if (triggered) return;
      // Set under the mutex, so a waiter cannot miss it between testing the flag and going to
      // sleep.
      triggered = true;
    }
    cv.notify_all();
    wake.signal();
  }
};

std::pair<StopSender, StopReceiver> make_stop_signal() {
  auto state = std::make_shared<StopSender::State>();
  return {StopSender(state), StopReceiver(state)};
}

StopSender& StopSender::operator=(StopSender&& other) noexcept {
  if (this != &other) {
    // The receiver of the signal being replaced is woken first, as its sender ends here.
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}

StopSender::~StopSender() { close(); }

void StopSender::set() {
  if (state_) state_->trigger();
}

void StopSender::close() {
  // Null after a move, so destroying a moved-from sender triggers nothing.
  if (state_) {
    state_->trigger();
    state_.reset();
  }
}

bool StopReceiver::triggered() const {
  std::lock_guard lock(state_->mu);
  return state_->triggered;
}

bool StopReceiver::wait_for(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->cv.wait_for(lock, timeout, [&] { return state_->triggered; });
}

int StopReceiver::wake_fd() const { return state_->wake.fd(); }

int StopReceiver::wake_error() const { return state_->wake.error(); }

bool StopSender::pairs_with(const StopReceiver& receiver) const {
  return state_ != nullptr && state_ == receiver.state_;
}

}  // namespace tarnvik::port_forward
