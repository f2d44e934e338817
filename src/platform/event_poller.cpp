/*
 * Wraps an epoll instance. Interest is registered per descriptor with a tag, the kernel fills a
 * fixed raw array during a wait, and the results are copied into a vector of the public event
 * type. The returned span points into that vector, which the next wait clears and refills.
 */
#include "platform/event_poller.hpp"

#include <sys/epoll.h>

#include <cerrno>
#include <limits>

#include "platform/os_error.hpp"

namespace tarnvik::platform {

// The header repeats these values so that callers need not include <sys/epoll.h>; a mismatch stops
// the build here.
static_assert(kPollIn == EPOLLIN && kPollOut == EPOLLOUT && kPollError == EPOLLERR &&
              kPollHangUp == EPOLLHUP && kPollPeerClosed == EPOLLRDHUP &&
              kPollEdgeTriggered == static_cast<std::uint32_t>(EPOLLET));

namespace {

// Bounds one wait, not the number of descriptors: with 300 ready, 256 are returned and the others
// stay pending for a later call.
constexpr std::size_t kMaxEvents = 256;

Status control(int epoll, int op, int fd, std::uint32_t events, std::uint64_t tag) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = tag;
  if (::epoll_ctl(epoll, op, fd, &ev) != 0) return fail(os_error_text(errno));
  return ok_status();
}

}  // namespace

EventPoller::EventPoller(UniqueFd fd)
    : epoll_(std::move(fd)), raw_(std::make_unique<epoll_event[]>(kMaxEvents)) {
  ready_.reserve(kMaxEvents);
}

// Defaulted here rather than in the header, where epoll_event is incomplete and the array could
// not be deleted.
EventPoller::EventPoller(EventPoller&&) noexcept = default;
EventPoller& EventPoller::operator=(EventPoller&&) noexcept = default;
EventPoller::~EventPoller() = default;

Result<EventPoller> EventPoller::create() {
  UniqueFd fd(::epoll_create1(EPOLL_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  return EventPoller(std::move(fd));
}

Status EventPoller::add(int fd, std::uint32_t events, std::uint64_t tag) {
  return control(epoll_.get(), EPOLL_CTL_ADD, fd, events, tag);
}

// Replaces the tag as well as the interest, so pass the tag again even when only the events
// change.
Status EventPoller::modify(int fd, std::uint32_t events, std::uint64_t tag) {
  return control(epoll_.get(), EPOLL_CTL_MOD, fd, events, tag);
}

void EventPoller::remove(int fd) noexcept {
  epoll_event ev{};  // ignored, but older kernels want a non-null pointer
  (void)::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, &ev);
}

Result<std::span<const PollEvent>> EventPoller::wait(std::optional<std::chrono::milliseconds> timeout) {
  int ms = -1;
  if (timeout) {
    const auto count = timeout->count();
    // Negative values become 0, since epoll_wait takes -1 as "wait forever". Large ones are capped
    // before narrowing: 3000000000 ms becomes 2147483647.
    ms = count <= 0                                 ? 0
         : count >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                    : static_cast<int>(count);
  }
  ready_.clear();
  const int n = ::epoll_wait(epoll_.get(), raw_.get(), static_cast<int>(kMaxEvents), ms);
  if (n < 0) {
    if (errno == EINTR) return std::span<const PollEvent>();
    return fail(os_error_text(errno));
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i)
    ready_.push_back(PollEvent{raw_[i].events, raw_[i].data.u64});
  return std::span<const PollEvent>(ready_);
}

}  // namespace tarnvik::platform
