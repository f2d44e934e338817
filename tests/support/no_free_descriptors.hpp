// While alive, this process cannot open another file descriptor: the soft
// limit sits at the lowest free number, so every new descriptor fails with
// EMFILE. For checking what happens when descriptors run out; only for
// single-threaded stretches of a test, and not under the sanitizers, whose
// runtime needs descriptors of its own to check memory (it then reports
// faults that are not there).
#pragma once

#include <sys/resource.h>
#include <unistd.h>

namespace tarnvik::testing {

class NoFreeDescriptors {
 public:
  NoFreeDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowest_free = ::dup(0);
    if (lowest_free < 0) return;
    ::close(lowest_free);
    rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);
    active_ = ::setrlimit(RLIMIT_NOFILE, &tight) == 0;
  }
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;
  ~NoFreeDescriptors() {
    if (active_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  bool active() const { return active_; }
  static constexpr bool supported() {
#ifdef __SANITIZE_ADDRESS__
    return false;
#else
    return true;
#endif
  }

 private:
  rlimit saved_{};
  bool active_ = false;
};

}  // namespace tarnvik::testing
