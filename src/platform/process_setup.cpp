#include "platform/process_setup.hpp"

#include <signal.h>

#include <atomic>

namespace tarnvik::platform {

namespace {

// RLIM_INFINITY: not raised. A raised limit was below the hard one, so it
// can never have been infinite.
std::atomic<rlim_t> limit_before_raise{RLIM_INFINITY};

}  // namespace

void prepare_process() {
  ::signal(SIGPIPE, SIG_IGN);
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    const rlim_t before = files.rlim_cur;
    files.rlim_cur = files.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &files) == 0) limit_before_raise.store(before);
  }
}

std::optional<rlim_t> open_file_limit_before_raise() noexcept {
  const rlim_t before = limit_before_raise.load();
  if (before == RLIM_INFINITY) return std::nullopt;
  return before;
}

}  // namespace tarnvik::platform
