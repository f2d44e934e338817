/*
 * One mutex guards both flag and descriptor, so whichever of cancel() and arm() comes second does
 * the shutdown.
 */
#include "ssh/connect_cancel.hpp"

#include "platform/socket.hpp"

namespace tarnvik::ssh {

void ConnectCancel::cancel() {
  std::lock_guard lock(mu_);
  cancelled_ = true;
  if (fd_ >= 0) platform::shut_down_both(fd_);
}

bool ConnectCancel::cancelled() const {
  std::lock_guard lock(mu_);
  return cancelled_;
}

void ConnectCancel::arm(int fd) {
  std::lock_guard lock(mu_);
  fd_ = fd;
  // The flag is never cleared: every later socket is shut down too.
  if (cancelled_ && fd_ >= 0) platform::shut_down_both(fd_);
}

void ConnectCancel::disarm() {
  std::lock_guard lock(mu_);
  fd_ = -1;
}

}  // namespace tarnvik::ssh
