// Readiness of many descriptors for one loop (epoll). Each descriptor is
// registered once with a tag and its interest is changed only when it
// changes, so a thousand quiet tunnels cost a waiting loop nothing.
#pragma once

#include <sys/epoll.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ssh/socket.hpp"
#include "util/result.hpp"

namespace tarnvik::port_forward {

class EventPoller {
 public:
  static Result<EventPoller> create();

  // `events` are EPOLLIN, EPOLLOUT, EPOLLET, ...; `tag` comes back with them.
  Status add(int fd, std::uint32_t events, std::uint64_t tag);
  Status modify(int fd, std::uint32_t events, std::uint64_t tag);
  // Before the descriptor is closed.
  void remove(int fd) noexcept;

  // Waits at most `timeout` (none: until something is ready). The events are
  // valid until the next call; EINTR answers none.
  Result<std::span<const epoll_event>> wait(std::optional<std::chrono::milliseconds> timeout);

 private:
  explicit EventPoller(ssh::UniqueFd fd) : epoll_(std::move(fd)), ready_(256) {}

  ssh::UniqueFd epoll_;
  std::vector<epoll_event> ready_;
};

}  // namespace tarnvik::port_forward
