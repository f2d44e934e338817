/*
 * A helper thread sleeps until the deadline or the destructor's stop signal, whichever comes
 * first. Expiry and arming share one mutex, so a socket armed on either side of the expiry is shut
 * down.
 */
#include "ssh/deadline_watch.hpp"

#include "platform/socket.hpp"

namespace tarnvik::ssh {

DeadlineWatch::DeadlineWatch(Deadline deadline, ConnectCancel* cancel)
    : deadline_(deadline), cancel_(cancel) {
  if (deadline_) thread_ = std::thread([this] { run(); });
}

DeadlineWatch::~DeadlineWatch() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  // The lock is already released here; run() needs it to wake and finish before the join.
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void DeadlineWatch::run() {
  std::unique_lock lock(mu_);
  // True means stopped; the predicate also absorbs spurious wake-ups.
  if (cv_.wait_until(lock, *deadline_, [&] { return stop_; })) return;
  expired_ = true;
  if (fd_ >= 0) platform::shut_down_both(fd_);
}

void DeadlineWatch::arm(int fd) {
  if (cancel_ != nullptr) cancel_->arm(fd);
  std::lock_guard lock(mu_);
  fd_ = fd;
  if (expired_ && fd_ >= 0) platform::shut_down_both(fd_);
}

void DeadlineWatch::disarm() {
  if (cancel_ != nullptr) cancel_->disarm();
  std::lock_guard lock(mu_);
  fd_ = -1;
}

bool DeadlineWatch::expired() const {
  // The clock counts even if the thread has not woken yet.
  if (deadline_ && Clock::now() >= *deadline_) return true;
  std::lock_guard lock(mu_);
  return expired_;
}

}  // namespace tarnvik::ssh
