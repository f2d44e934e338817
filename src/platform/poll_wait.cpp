/*
 * Waits with poll() on the caller's items. Each item is translated to a pollfd at the same index,
 * and the answers are written back into the same items afterwards.
 */
#include "platform/poll_wait.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/os_error.hpp"

namespace tarnvik::platform {

Result<int> poll_items(std::span<PollItem> items, std::optional<std::chrono::milliseconds> timeout) {
  pollfd small[8];
  std::vector<pollfd> large;
  pollfd* fds = small;
  if (items.size() > std::size(small)) {
    large.resize(items.size());
    fds = large.data();
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    short events = 0;
    if (items[i].want_read) events |= POLLIN;
    if (items[i].want_write) events |= POLLOUT;
    fds[i] = pollfd{items[i].fd, events, 0};
  }
  int ms = -1;
  // The cap of 1 << 30 ms, about 12 days, fits an int; negative timeouts become 0 rather than an
  // endless wait.
  if (timeout) ms = static_cast<int>(std::clamp<long long>(timeout->count(), 0, 1 << 30));
  const int n = ::poll(fds, static_cast<nfds_t>(items.size()), ms);
  if (n < 0) {
    // Returns before the flags are written, so on 0 the items may still hold earlier answers.
    if (errno == EINTR) return 0;
    return fail(os_error_text(errno));
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const short re = fds[i].revents;
    items[i].readable = (re & POLLIN) != 0;
    items[i].writable = (re & POLLOUT) != 0;
    // poll() reports these three even when neither reading nor writing was asked for.
    items[i].hangup = (re & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }
  return n;
}

}  // namespace tarnvik::platform
