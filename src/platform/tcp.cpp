#include "platform/tcp.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/socket.hpp"

namespace tarnvik::platform {

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* ai) const noexcept { ::freeaddrinfo(ai); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoFree>;

struct Resolved {
  AddrInfoPtr list;
  int gai_error = 0;
};

Resolved resolve_now(const std::string& host, const std::string& port, int flags = 0) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = flags;
  addrinfo* out = nullptr;
  Resolved r;
  r.gai_error = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &out);
  r.list.reset(out);
  return r;
}

// Name resolution cannot be cancelled; under a deadline it runs on its own
// thread, which the caller abandons when the deadline passes first.
std::optional<Resolved> resolve(const std::string& host, const std::string& port, Deadline deadline) {
  if (!deadline) return resolve_now(host, port);
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Resolved> result;
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, host, port] {
    Resolved r = resolve_now(host, port);
    std::lock_guard lock(shared->mu);
    shared->result = std::move(r);
    shared->cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->mu);
  if (!shared->cv.wait_until(lock, *deadline, [&] { return shared->result.has_value(); })) {
    return std::nullopt;
  }
  return std::move(shared->result);
}

// A non-blocking, close-on-exec socket whose connect is under way
// (`pending`) or already done; the OS's text when it failed at once.
Result<UniqueFd> begin_connect(const addrinfo& ai, bool& pending) {
  UniqueFd fd(::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol));
  if (!fd) return fail(os_error_text(errno));
  pending = ::connect(fd.get(), ai.ai_addr, ai.ai_addrlen) != 0;
  if (pending && errno != EINPROGRESS) return fail(os_error_text(errno));
  return fd;
}

// One non-blocking connect, waited for with poll; the socket ends up blocking.
Result<UniqueFd> connect_one(const addrinfo& ai, Deadline deadline, bool& timed_out) {
  bool pending = false;
  auto fd = begin_connect(ai, pending);
  if (!fd) return fd;
  if (pending) {
    for (;;) {
      int wait_ms = -1;
      if (deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
        if (left.count() <= 0) {
          timed_out = true;
          return fail("connection timed out");
        }
        wait_ms = static_cast<int>(std::min<long long>(left.count() + 1, 60'000));
      }
      pollfd p{fd->get(), POLLOUT, 0};
      const int rc = ::poll(&p, 1, wait_ms);
      if (rc < 0) {
        if (errno == EINTR) continue;
        return fail(os_error_text(errno));
      }
      if (rc > 0) break;
    }
    if (const int err = connect_result(fd->get()); err != 0) return fail(os_error_text(err));
  }
  if (auto blocking = set_nonblocking(fd->get(), false); !blocking) return fail(blocking.error());
  return fd;
}

}  // namespace

std::optional<Result<UniqueFd>> start_literal_connect(const std::string& host, std::uint16_t port) {
  const Resolved literal = resolve_now(host, std::to_string(port), AI_NUMERICHOST | AI_NUMERICSERV);
  if (literal.gai_error != 0 || !literal.list) return std::nullopt;
  bool pending = false;
  return begin_connect(*literal.list, pending);
}

Result<UniqueFd> tcp_connect(const std::string& host, std::uint16_t port, Deadline deadline) {
  auto resolved = resolve(host, std::to_string(port), deadline);
  if (!resolved) return fail("connection timed out");
  if (resolved->gai_error != 0) {
    if (resolved->gai_error == EAI_NONAME || resolved->gai_error == EAI_NODATA) {
      return fail("could not resolve to any address");
    }
    return fail(::gai_strerror(resolved->gai_error));
  }
  return connect_addresses(resolved->list.get(), deadline);
}

Result<UniqueFd> connect_addresses(const addrinfo* list, Deadline deadline) {
  std::size_t left = 0;
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) ++left;
  std::string last_error = "could not resolve to any address";
  for (const addrinfo* ai = list; ai != nullptr; ai = ai->ai_next, --left) {
    // An even share of what remains: time an address did not use (it failed
    // at once) goes to the ones after it.
    Deadline attempt = deadline;
    if (deadline && left > 1) {
      const auto now = Clock::now();
      attempt = now + (*deadline - now) / static_cast<Clock::rep>(left);
    }
    bool timed_out = false;
    auto fd = connect_one(*ai, attempt, timed_out);
    if (fd) return fd;
    last_error = fd.error();
    if (timed_out && Clock::now() >= *deadline) break;
  }
  return fail(last_error);
}

Result<UniqueFd> tcp_listen(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return fail(::gai_strerror(rc));
  }
  const AddrInfoPtr list(found);
  std::string last = "could not resolve to any address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd) {
      last = os_error_text(errno);
      continue;
    }
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
      last = os_error_text(errno);
      continue;
    }
    return fd;
  }
  return fail(last);
}

}  // namespace tarnvik::platform
