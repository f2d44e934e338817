/*
 * Turns a host and port into connected or listening TCP sockets, and tells whether a target would
 * lead back to a given listener. tcp_connect() resolves the name, then connect_addresses() tries
 * the results in order, each through begin_connect() and a poll loop, until one connects or the
 * common deadline passes. start_literal_connect() shares that first step but returns without
 * waiting. Only the resolver thread can outlive the call that began it.
 */
#include "platform/tcp.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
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

// `list` is null whenever `gai_error` is set, so callers look at the error first.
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
  // Owned by both sides: after a time-out the abandoned thread still locks and writes here, and
  // the last owner frees it. The host and port are copied into the thread for the same reason.
  auto shared = std::make_shared<Shared>();
  std::thread([shared, host, port] {
    Resolved r = resolve_now(host, port);
    std::lock_guard lock(shared->mu);
    shared->result = std::move(r);
    shared->cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->mu);
  // The predicate covers a lookup that finished before the wait began, whose notification nobody
  // heard.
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
  // connect() on a non-blocking socket normally fails with EINPROGRESS, which means under way; any
  // other errno is a real failure.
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
        // Less than a whole millisecond left counts as passed. `timed_out` is set here alone, so
        // it implies that a deadline was given.
        if (left.count() <= 0) {
          timed_out = true;
          return fail("connection timed out");
        }
        // The cast above rounds down, so one is added to wake after the deadline, not just before
        // it: 2.7 ms left gives 2, and poll waits 3. The cap keeps the value within an int; a
        // longer wait takes further rounds, so 90 s becomes 60 s and then about 30.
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
    // Writable only means the attempt is over; whether it connected is a separate question.
    if (const int err = connect_result(fd->get()); err != 0) return fail(os_error_text(err));
  }
  if (auto blocking = set_nonblocking(fd->get(), false); !blocking) return fail(blocking.error());
  return fd;
}

}  // namespace

// AI_NUMERICHOST keeps this from asking a name server: a host that is not a literal address gives
// none, and the caller has to resolve it. The socket stays non-blocking and may still be
// connecting, so wait until it is writable and then ask connect_result().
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

// The error returned is that of the last address tried. An empty list never enters the loop and
// keeps the initial text.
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
      // With 9 s left and three addresses the first gets 3 s. If it is refused at once, the second
      // gets half of the 9 s, not another 3.
      attempt = now + (*deadline - now) / static_cast<Clock::rep>(left);
    }
    bool timed_out = false;
    auto fd = connect_one(*ai, attempt, timed_out);
    if (fd) return fd;
    last_error = fd.error();
    // An attempt that used up only its own share moves on to the next address; the loop stops when
    // the whole deadline is gone. `deadline` can be dereferenced because `timed_out` is never set
    // without one.
    if (timed_out && Clock::now() >= *deadline) break;
  }
  return fail(last_error);
}

// Listens on the first address that can be bound, not on all of them: a name with both a v6 and a
// v4 address gets one socket. The listener itself is blocking.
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
    // Lets the port be bound again while old connections on it are still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
      // The text is taken before `fd` leaves its scope, since closing it could change errno.
      last = os_error_text(errno);
      continue;
    }
    return fd;
  }
  return fail(last);
}

namespace {

// An IP address alone; a v4-mapped v6 address counts as the v4 one.
struct Ip {
  int family = AF_UNSPEC;
  std::array<unsigned char, 16> bytes{};
  std::uint16_t port = 0;
  // The port is left out, so two values are equal when they name the same address. A v4 address
  // fills 4 of the 16 bytes and leaves the rest zero, which lets whole arrays be compared.
  bool operator==(const Ip& o) const { return family == o.family && bytes == o.bytes; }
};

std::optional<Ip> ip_of(const sockaddr* a) {
  Ip ip;
  if (a->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(a);
    ip.family = AF_INET;
    std::memcpy(ip.bytes.data(), &in->sin_addr, 4);
    ip.port = ntohs(in->sin_port);
    return ip;
  }
  if (a->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a);
    ip.port = ntohs(in6->sin6_port);
    // The v4 address sits in the last 4 of the 16 bytes. Moved to the front under AF_INET, it
    // equals the same address given in plain v4 form.
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      ip.family = AF_INET;
      std::memcpy(ip.bytes.data(), in6->sin6_addr.s6_addr + 12, 4);
    } else {
      ip.family = AF_INET6;
      std::memcpy(ip.bytes.data(), in6->sin6_addr.s6_addr, 16);
    }
    return ip;
  }
  return std::nullopt;
}

bool is_unspecified(const Ip& ip) {
  return std::all_of(ip.bytes.begin(), ip.bytes.end(), [](unsigned char b) { return b == 0; });
}

bool is_loopback(const Ip& ip) {
  if (ip.family == AF_INET) return ip.bytes[0] == 127;
  static constexpr std::array<unsigned char, 16> kV6Loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return ip.bytes == kV6Loopback;
}

// An address of this machine: a datagram socket "connected" to it (nothing
// is sent) takes that very address as its source.
bool is_own_address(const sockaddr* target, socklen_t len, const Ip& ip) {
  // Answered without a probe: connecting to the unspecified address reaches this machine too.
  if (is_unspecified(ip) || is_loopback(ip)) return true;
  UniqueFd probe(::socket(target->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!probe || ::connect(probe.get(), target, len) != 0) return false;
  sockaddr_storage local{};
  socklen_t n = sizeof local;
  if (::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&local), &n) != 0) return false;
  const auto source = ip_of(reinterpret_cast<const sockaddr*>(&local));
  // For another machine's address the kernel picks one of ours as the source, so the two differ.
  return source && *source == ip;
}

}  // namespace

// Any failure answers false, as does a host that does not resolve. The lookup has no deadline and
// can block.
bool reaches_listener(int listener, const std::string& host, std::uint16_t port) {
  sockaddr_storage bound{};
  socklen_t bound_len = sizeof bound;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &bound_len) != 0) return false;
  const auto own = ip_of(reinterpret_cast<const sockaddr*>(&bound));
  // Checked before the lookup, so a different port costs no name resolution.
  if (!own || own->port != port) return false;
  const bool everywhere = is_unspecified(*own);

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  const AddrInfoPtr list(found);
  for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    const auto target = ip_of(a->ai_addr);
    if (!target) continue;
    if (!everywhere) {
      // Bound to a single address, the listener is reached through that one alone, so other
      // addresses of this machine do not count.
      if (*target == *own) return true;
      continue;
    }
    // A v6 listener on every address takes v4 too (dual-stack by default).
    const bool family_fits = own->family == AF_INET6 || target->family == AF_INET;
    // One matching address is enough, since a connect may try each address of the host in turn. A
    // v4 listener is not reached by a v6 target unless that is v4-mapped, which ip_of() has
    // already turned into v4.
    if (family_fits && is_own_address(a->ai_addr, a->ai_addrlen, *target)) return true;
  }
  return false;
}

}  // namespace tarnvik::platform
