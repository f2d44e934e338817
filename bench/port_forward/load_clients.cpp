/*
 * Drives load through a forwarded port and checks what comes back. Sockets come from open_tunnel,
 * which connects over loopback with time limits and performs the SOCKS5 handshake if the endpoint
 * asks for it, so the code after it is the same for both kinds of endpoint. The first byte then
 * sent picks the load server's mode. Bulk and rate runs block in one thread per stream or client,
 * while the run with many tunnels watches all its sockets from one thread with poll. Failed
 * connections are left out or counted, and the run goes on.
 */
#include "load_clients.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <latch>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "load_server.hpp"
#include "platform/unique_fd.hpp"
#include "util/result.hpp"

namespace tarnvik::bench {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0, Clock::time_point t1) {
  return std::chrono::duration<double>(t1 - t0).count();
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Loops because send may take only part of the data. A send timeout shows up as an error and ends
// the loop.
Status send_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    // Without MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE and could end the whole
    // benchmark.
    const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text("send"));
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return ok_status();
}

Status recv_exact(int fd, char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text("recv"));
    }
    // Zero means an orderly close by the peer, which is a failure while bytes are still due.
    if (r == 0) return fail("closed before the answer was complete");
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return ok_status();
}

// CONNECT 127.0.0.1:target, without authentication, one step at a time.
Status socks5_connect(int fd, std::uint16_t target) {
  // Version 5, one method offered, method 0 (no authentication).
  const char hello[] = {5, 1, 0};
  if (auto st = send_all(fd, hello, sizeof hello); !st) return st;
  char method[2];
  if (auto st = recv_exact(fd, method, sizeof method); !st) return st;
  if (method[0] != 5 || method[1] != 0) return fail("SOCKS5 method refused");
  // Version, CONNECT, reserved, IPv4, address, then the port with its high byte first: 8080
  // becomes 31, 144.
  const char request[] = {
      5, 1, 0, 1, 127, 0, 0, 1, static_cast<char>(target >> 8), static_cast<char>(target & 0xFF)};
  if (auto st = send_all(fd, request, sizeof request); !st) return st;
  // A reply with an IPv4 address is 4 + 4 + 2 bytes. Reading exactly that much leaves the stream
  // at the first byte of the tunnel.
  char reply[10];
  if (auto st = recv_exact(fd, reply, sizeof reply); !st) return st;
  if (reply[0] != 5 || reply[1] != 0)
    return fail("SOCKS5 reply code " + std::to_string(static_cast<int>(reply[1])));
  return ok_status();
}

Result<platform::UniqueFd> open_tunnel(const Endpoint& ep, std::chrono::milliseconds io_limit) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fail(errno_text("socket"));
  // Applies to each blocking call, not to a whole transfer: 1500 ms becomes 1 s and 500000 us. Set
  // before connect, because on Linux the send timeout bounds connect as well; zero would mean no
  // limit.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(io_limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((io_limit.count() % 1000) * 1000);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(ep.port);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail(errno_text("connect"));
  if (ep.socks_target) {
    if (auto st = socks5_connect(fd.get(), *ep.socks_target); !st) return st.failure();
  }
  return fd;
}

const std::vector<char>& payload() {
  // Built once, even if several upload threads arrive together, and read-only afterwards. The
  // fixed seed gives the same bytes in each run, and random bytes do not compress.
  static const std::vector<char> data = [] {
    std::vector<char> d(1 << 20);
    std::mt19937 rng(20261221);
    for (auto& c : d) c = static_cast<char>(rng());
    return d;
  }();
  return data;
}

Status upload(int fd, std::uint64_t bytes) {
  const char mode = kModeUpload;
  if (auto st = send_all(fd, &mode, 1); !st) return st;
  const auto& data = payload();
  for (std::uint64_t left = bytes; left > 0;) {
    // The last piece may be shorter: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, data.size()));
    if (auto st = send_all(fd, data.data(), n); !st) return st;
    left -= n;
  }
  ::shutdown(fd, SHUT_WR);
  // The half-close above marks the end of the upload, and the server sends its count only then.
  // Waiting for it shows that the bytes reached the far end and not just a local buffer.
  unsigned char count[8];
  if (auto st = recv_exact(fd, reinterpret_cast<char*>(count), sizeof count); !st) return st;
  std::uint64_t got = 0;
  // Lowest byte first: 232, 3 and six zeros make 1000.
  for (std::size_t i = 0; i < 8; ++i) got |= static_cast<std::uint64_t>(count[i]) << (8 * i);
  if (got != bytes)
    return fail("the sink counted " + std::to_string(got) + " of " + std::to_string(bytes) + " bytes");
  return ok_status();
}

Status download(int fd, std::uint64_t bytes) {
  char request[9] = {kModeDownload};
  // Same byte order as the upload count, lowest first, after the mode byte.
  for (std::size_t i = 0; i < 8; ++i) request[1 + i] = static_cast<char>((bytes >> (8 * i)) & 0xFF);
  if (auto st = send_all(fd, request, sizeof request); !st) return st;
  ::shutdown(fd, SHUT_WR);
  std::vector<char> buf(256 * 1024);
  std::uint64_t got = 0;
  for (;;) {
    const ssize_t r = ::recv(fd, buf.data(), buf.size(), 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text("recv") + " after " + std::to_string(got) + " bytes");
    }
    // The server closes when it has sent everything, so the end of the stream ends the loop. Only
    // the length is compared, not the content.
    if (r == 0) break;
    got += static_cast<std::uint64_t>(r);
  }
  if (got != bytes)
    return fail("received " + std::to_string(got) + " of " + std::to_string(bytes) + " bytes");
  return ok_status();
}

// The first failure text of several threads.
class FirstError {
 public:
  void note(const std::string& text) {
    std::lock_guard lock(mu_);
    // Later texts are dropped, so the cause that came first is not hidden by its consequences.
    if (text_.empty()) text_ = text;
  }
  std::string text() const {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

}  // namespace

BulkResult run_bulk(const Endpoint& ep, int streams, std::uint64_t bytes_per_stream, Direction direction,
                    std::chrono::seconds limit) {
  BulkResult result;
  FirstError first;
  std::vector<platform::UniqueFd> fds;
  // Tunnels are opened one by one before the clock starts, which keeps connect and handshake time
  // out of the result. A failed one only lowers the number of streams.
  for (int i = 0; i < streams; ++i) {
    auto fd = open_tunnel(ep, limit);
    if (!fd) {
      ++result.failed_streams;
      first.note(fd.error());
      continue;
    }
    fds.push_back(std::move(*fd));
  }
  // Holds the threads back, so that creating them does not give the early ones a head start.
  std::latch go(1);
  std::atomic<std::uint64_t> delivered{0};
  std::atomic<int> failed{0};
  // Full size before a thread starts: each writes its own element, so no lock is needed and
  // nothing moves.
  std::vector<Clock::time_point> ends(fds.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < fds.size(); ++i) {
    threads.emplace_back([&, i] {
      go.wait();
      const int fd = fds[i].get();
      const Status st =
          direction == Direction::Upload ? upload(fd, bytes_per_stream) : download(fd, bytes_per_stream);
      // Taken for failed streams too, so a late failure also lengthens the measured time.
      ends[i] = Clock::now();
      if (st) {
        // A stream counts in full or not at all; a partial transfer adds nothing.
        delivered += bytes_per_stream;
      } else {
        ++failed;
        first.note(st.error());
      }
    });
  }
  const auto t0 = Clock::now();
  go.count_down();
  for (auto& t : threads) t.join();
  // Without open tunnels the time is zero, which mb_per_s turns into a rate of 0.
  const auto last = ends.empty() ? t0 : *std::max_element(ends.begin(), ends.end());
  result.seconds = seconds_since(t0, last);
  result.bytes = delivered;
  result.failed_streams += failed;
  result.first_error = first.text();
  return result;
}

RateResult run_rate(const Endpoint& ep, int clients, std::chrono::milliseconds duration, int max_per_client) {
  std::atomic<std::uint64_t> completed{0};
  std::atomic<std::uint64_t> failed{0};
  FirstError first;
  const auto t0 = Clock::now();
  const auto deadline = t0 + duration;
  // One list per client, merged after the join, so timing a request takes no lock.
  std::vector<std::vector<double>> took(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      int failures = 0;
      auto& mine = took[static_cast<std::size_t>(c)];
      // The deadline is tested only before a new connection, so one already begun may finish after
      // it. The limit of 20 failures ends a client whose port refuses at once, instead of letting
      // it spin.
      for (int n = 0; n < max_per_client && Clock::now() < deadline && failures < 20; ++n) {
        const auto start = Clock::now();
        std::string msg(64, '.');
        msg[0] = kModeEcho;
        const std::string tag = std::to_string(c) + "/" + std::to_string(n);
        // Marks each message: client 3, round 17 puts "3/17" in bytes 1 to 4, and dots fill the
        // rest. An echo that belongs to another connection then fails the comparison.
        msg.replace(1, tag.size(), tag);
        // The mode byte is not echoed, so 63 of the 64 bytes return.
        std::string back(msg.size() - 1, '\0');
        Status st = ok_status();
        // The clock is already running, so the time includes connect and any SOCKS5 handshake.
        if (auto fd = open_tunnel(ep, std::chrono::seconds(10)); !fd) {
          st = fd.failure();
        } else if (st = send_all(fd->get(), msg.data(), msg.size()); st) {
          st = recv_exact(fd->get(), back.data(), back.size());
          if (st && back != msg.substr(1)) st = fail("echo came back different");
        }
        if (st) {
          ++completed;
          mine.push_back(seconds_since(start, Clock::now()) * 1000.0);
        } else {
          ++failed;
          ++failures;
          first.note(st.error());
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  RateResult r;
  // The real time, which can exceed duration, so per_s is not inflated by late finishers.
  r.seconds = seconds_since(t0, Clock::now());
  r.completed = completed;
  r.failed = failed;
  r.first_error = first.text();
  std::vector<double> all;
  for (const auto& t : took) all.insert(all.end(), t.begin(), t.end());
  if (!all.empty()) {
    std::sort(all.begin(), all.end());
    r.median_ms = all[all.size() / 2];
    // With 200 samples this is index 198. The median is the upper of the two middle values when
    // the number is even.
    r.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return r;
}

TunnelsResult run_many_tunnels(const Endpoint& ep, int count, std::chrono::seconds limit) {
  TunnelsResult r;
  r.wanted = count;
  const auto t0 = Clock::now();
  const auto deadline = t0 + limit;
  struct Open {
    platform::UniqueFd fd;
    std::string expected;
    std::string got;
    bool done = false;
    bool echoed = false;
  };
  std::vector<Open> open;
  open.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count && Clock::now() < deadline; ++i) {
    auto fd = open_tunnel(ep, limit);
    // A failed connect is only visible as the gap between wanted and connected.
    if (!fd) continue;
    open.push_back(
        Open{std::move(*fd), "tunnel " + std::to_string(i) + " of " + std::to_string(count) + "\n", {}});
  }
  r.connected = static_cast<int>(open.size());
  for (auto& o : open) {
    const std::string msg = kModeEcho + o.expected;
    // A tunnel that cannot send is finished without being echoed; waiting for it would use up the
    // limit.
    if (!send_all(o.fd.get(), msg.data(), msg.size())) o.done = true;
  }
  char buf[256];
  for (;;) {
    std::vector<pollfd> fds;
    // Runs parallel to fds, so index i names the same tunnel in both.
    std::vector<Open*> waiting;
    for (auto& o : open) {
      if (o.done) continue;
      fds.push_back({o.fd.get(), POLLIN, 0});
      waiting.push_back(&o);
    }
    const auto now = Clock::now();
    if (waiting.empty() || now >= deadline) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    // Waits at most a second at a time, which also keeps the value within poll's int.
    if (::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 1000))) < 0 &&
        errno != EINTR)
      break;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      Open& o = *waiting[i];
      // The sockets are blocking, so without MSG_DONTWAIT one of them could hold up all the
      // others.
      const ssize_t n = ::recv(o.fd.get(), buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        o.done = true;
        continue;
      }
      o.got.append(buf, static_cast<std::size_t>(n));
      // An echo can arrive in pieces, so they are collected up to the expected length: 16 bytes
      // for "tunnel 3 of 500" and its newline.
      if (o.got.size() >= o.expected.size()) {
        o.done = true;
        o.echoed = o.got == o.expected;
      }
    }
  }
  // Taken before the check below, which is not part of the measured time.
  r.seconds = seconds_since(t0, Clock::now());
  std::vector<pollfd> check;
  for (auto& o : open) {
    if (!o.echoed) continue;
    ++r.echoed;
    check.push_back({o.fd.get(), POLLIN, 0});
  }
  // An open, quiet tunnel has nothing to read: no data and no end.
  if (!check.empty() && ::poll(check.data(), check.size(), 0) >= 0) {
    // poll reports hang-ups and errors without being asked, so a closed tunnel has revents set and
    // is not counted.
    r.still_open = static_cast<int>(
        std::count_if(check.begin(), check.end(), [](const pollfd& p) { return p.revents == 0; }));
  }
  return r;
}

Result<platform::UniqueFd> open_echoed_tunnel(const Endpoint& ep) {
  auto fd = open_tunnel(ep, std::chrono::seconds(10));
  if (!fd) return fd.failure();
  const std::string msg = std::string(1, kModeEcho) + "still here";
  if (auto st = send_all(fd->get(), msg.data(), msg.size()); !st) return st.failure();
  std::string back(msg.size() - 1, '\0');
  // Takes exactly the echo, so the returned socket starts its idle time with none of it unread.
  if (auto st = recv_exact(fd->get(), back.data(), back.size()); !st) return st.failure();
  if (back != msg.substr(1)) return fail("echo came back different");
  return fd;
}

}  // namespace tarnvik::bench
