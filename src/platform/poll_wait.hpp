// Waiting on several descriptors at once (poll), for the threads that own a
// pty or an SSH connection and sleep until one of their fds is ready.
#pragma once

#include <chrono>
#include <optional>
#include <span>

#include "util/result.hpp"

namespace tarnvik::platform {

struct PollItem {
  int fd = -1;  // negative: skipped
  bool want_read = false;
  bool want_write = false;
  // Results.
  bool readable = false;
  bool writable = false;
  bool hangup = false;  // error or hang-up on the fd
};

// Waits until one item is ready or `timeout` passes (none: no limit).
// Answers the number of ready items (0 on time-out); EINTR counts as 0.
Result<int> poll_items(std::span<PollItem> items, std::optional<std::chrono::milliseconds> timeout);

}  // namespace tarnvik::platform
