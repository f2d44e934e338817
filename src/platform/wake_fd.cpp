#include "platform/wake_fd.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tarnvik::platform {

WakeFd::WakeFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) error_ = errno;
}

WakeFd::~WakeFd() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeFd::signal() const {
  const std::uint64_t one = 1;
  // A full counter already means "signalled"; nothing else can fail here.
  [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
}

void WakeFd::drain() const {
  std::uint64_t value = 0;
  [[maybe_unused]] auto n = ::read(fd_, &value, sizeof value);
}

}  // namespace tarnvik::platform
