/*
 * Wraps single socket calls so that callers need not read errno: transfers retry EINTR and share
 * one conversion, option setters drop their result, and calls returning a Status or Result carry
 * the OS text. Nothing is remembered between calls. Order matters to the caller: connect_result()
 * is for a socket that has turned writable, and shut_down_and_drain() goes just before the close.
 */
#include "platform/socket.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/os_error.hpp"

namespace tarnvik::platform {

namespace {

Transfer transfer_of(ssize_t n) noexcept {
  if (n < 0) return Transfer{0, errno};
  return Transfer{static_cast<std::size_t>(n), 0};
}

}  // namespace

// May send less than the whole span; the caller goes on from `bytes`.
Transfer socket_send(int fd, std::span<const std::byte> bytes) noexcept {
  for (;;) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    return transfer_of(n);
  }
}

Transfer socket_recv(int fd, std::span<std::byte> into) noexcept {
  for (;;) {
    const ssize_t n = ::recv(fd, into.data(), into.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    return transfer_of(n);
  }
}

void shut_down_sending(int fd) noexcept { (void)::shutdown(fd, SHUT_WR); }

void shut_down_both(int fd) noexcept { (void)::shutdown(fd, SHUT_RDWR); }

void shut_down_and_drain(int fd, std::chrono::milliseconds limit) noexcept {
  if (fd < 0 || ::shutdown(fd, SHUT_WR) != 0) return;
  const auto end = std::chrono::steady_clock::now() + limit;
  char sink[16384];
  for (;;) {
    // Taken afresh each round, so a peer that keeps sending cannot stretch the limit: with 500 ms
    // given and 200 ms gone, poll waits at most 300.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
    const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

// Reading SO_ERROR also clears it, so a second call no longer tells the failure.
int connect_result(int fd) noexcept {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  return err;
}

Accepted accept_connection(int listener) noexcept {
  Accepted out;
  out.fd = UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!out.fd)
    out.out_of_resources = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
  return out;
}

void set_tcp_nodelay(int fd) noexcept {
  int one = 1;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void set_tcp_cork(int fd, bool on) noexcept {
  const int value = on ? 1 : 0;
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

// Zero means no limit. A send that runs out of time fails with EAGAIN, so would_block() is true
// even on a blocking socket.
void set_send_timeout(int fd, std::chrono::seconds limit) noexcept {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count());
  (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Status set_nonblocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0) {
    return fail(os_error_text(errno));
  }
  return ok_status();
}

// The duplicate shares its file status flags with `fd`: set_nonblocking() on one changes both.
Result<UniqueFd> duplicate_fd(int fd) {
  UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!copy) return fail(os_error_text(errno));
  return copy;
}

std::optional<FileIdentity> identity_of(int fd) noexcept {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino};
}

}  // namespace tarnvik::platform
