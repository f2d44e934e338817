/*
 * Wraps an epoll instance: registrations go through one helper that stores the caller's tag in the
 * event's data, and waiting hands that tag back in a view of a buffer the poller reuses. System
 * call failures become error results carrying the OS text, except in removal, which ignores them.
 */
#include "port_forward/event_poller.hpp"

#include <cerrno>
#include <limits>

namespace tarnvik::port_forward {

namespace {

Status control(int epoll, int op, int fd, std::uint32_t events, std::uint64_t tag) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = tag;
  if (::epoll_ctl(epoll, op, fd, &ev) != 0) return fail(ssh::os_error_text(errno));
  return ok_status();
}

}  // namespace

Result<EventPoller> EventPoller::create() {
  ssh::UniqueFd fd(::epoll_create1(EPOLL_CLOEXEC));
  if (!fd) return fail(ssh::os_error_text(errno));
  return EventPoller(std::move(fd));
}

Status EventPoller::add(int fd, std::uint32_t events, std::uint64_t tag) {
  return control(epoll_.get(), EPOLL_CTL_ADD, fd, events, tag);
}

Status EventPoller::modify(int fd, std::uint32_t events, std::uint64_t tag) {
  return control(epoll_.get(), EPOLL_CTL_MOD, fd, events, tag);
}

void EventPoller::remove(int fd) noexcept {
  epoll_event ev{};  // ignored, but older kernels want a non-null pointer
  (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, &ev);
}

Result<std::span<const epoll_event>> EventPoller::wait(std::optional<std::chrono::milliseconds> timeout) {
  int ms = -1;
  if (timeout) {
    const auto count = timeout->count();
    // Clamped because epoll_wait takes an int and treats -1 as no limit: -5 ms becomes 0, and
    // 3000000000 ms becomes 2147483647 instead of wrapping negative.
    ms = count <= 0 ? 0 : count >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                    : static_cast<int>(count);
  }
  // One call returns no more events than the buffer holds; others still ready come with later
  // calls.
  const int n = ::epoll_wait(epoll_.get(), ready_.data(), static_cast<int>(ready_.size()), ms);
  if (n < 0) {
    if (errno == EINTR) return std::span<const epoll_event>();
    return fail(ssh::os_error_text(errno));
  }
  return std::span<const epoll_event>(ready_.data(), static_cast<std::size_t>(n));
}

}  // namespace tarnvik::port_forward
