// Readiness of many descriptors for one loop (epoll). Each descriptor is
// registered once with a tag and its interest is changed only when it
// changes, so a thousand quiet tunnels cost a waiting loop nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/unique_fd.hpp"
#include "util/result.hpp"

struct epoll_event;  // <sys/epoll.h>, kept out of the callers

namespace tarnvik::platform {

// Interest and readiness bits; the values are epoll's own.
inline constexpr std::uint32_t kPollIn = 0x001;
inline constexpr std::uint32_t kPollOut = 0x004;
inline constexpr std::uint32_t kPollError = 0x008;
inline constexpr std::uint32_t kPollHangUp = 0x010;
inline constexpr std::uint32_t kPollPeerClosed = 0x2000;  // the peer shut its sending side down
inline constexpr std::uint32_t kPollEdgeTriggered = 1u << 31;  // interest only: report changes, not states

// One ready descriptor: what it is ready for and the tag it was added with.
struct PollEvent {
  std::uint32_t events = 0;
  std::uint64_t tag = 0;
};

class EventPoller {
 public:
  static Result<EventPoller> create();
  EventPoller(EventPoller&&) noexcept;
  EventPoller& operator=(EventPoller&&) noexcept;
  ~EventPoller();

  // `events` are kPollIn, kPollOut, kPollEdgeTriggered, ...; `tag` comes back with them.
  Status add(int fd, std::uint32_t events, std::uint64_t tag);
  Status modify(int fd, std::uint32_t events, std::uint64_t tag);
  // Before the descriptor is closed.
  void remove(int fd) noexcept;

  // Waits at most `timeout` (none: until something is ready). The events are
  // valid until the next call; EINTR answers none.
  Result<std::span<const PollEvent>> wait(std::optional<std::chrono::milliseconds> timeout);

 private:
  explicit EventPoller(UniqueFd fd);

  UniqueFd epoll_;
  std::unique_ptr<epoll_event[]> raw_;  // what the OS fills in
  std::vector<PollEvent> ready_;
};

}  // namespace tarnvik::platform
