// Connected sockets: transfers, ends, options and the accept of a listening
// socket, each a thin call the loops of ssh/ and port_forward/ use without
// naming the OS's socket interface. Descriptors are the callers'; nothing
// here closes one that it did not make.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <optional>
#include <span>

#include "platform/unique_fd.hpp"
#include "util/result.hpp"

namespace tarnvik::platform {

// What one transfer did: `bytes` moved, or the errno of a failure. A read
// that moved nothing without an error met the peer's end. An interrupted
// call (EINTR) is retried inside, so it never shows here.
struct Transfer {
  std::size_t bytes = 0;
  int error = 0;

  bool ok() const noexcept { return error == 0; }
  // Nothing to read, or no room to write, on a non-blocking socket.
  bool would_block() const noexcept { return error == EAGAIN || error == EWOULDBLOCK; }
};

// send(2) that never raises SIGPIPE: a peer that is gone is an error (EPIPE).
Transfer socket_send(int fd, std::span<const std::byte> bytes) noexcept;
// recv(2).
Transfer socket_recv(int fd, std::span<std::byte> into) noexcept;

// Ends our sending side (the peer reads its end).
void shut_down_sending(int fd) noexcept;
// Ends both sides: every read pending on the socket returns.
void shut_down_both(int fd) noexcept;

// Ends our sending side, then reads and drops what the peer still sends
// until it closes too or `limit` passes. Closing a socket that still has
// unread bytes makes the kernel reset the connection, and a reset throws
// away what was not yet delivered; after this the close is clean.
void shut_down_and_drain(int fd, std::chrono::milliseconds limit) noexcept;

// The outcome of a connect started without blocking, once the socket turned
// writable: 0 when it connected, else its errno.
int connect_result(int fd) noexcept;

// One connection waiting on a listening socket, non-blocking and
// close-on-exec. None when none waits or accepting failed; then
// `out_of_resources` says whether descriptors or memory ran out (a moment's
// pause helps, retrying at once does not).
struct Accepted {
  UniqueFd fd;
  bool out_of_resources = false;
};
Accepted accept_connection(int listener) noexcept;

// Options; failures are ignored by the callers' contract.
void set_tcp_nodelay(int fd) noexcept;
// While on, small writes are held until a segment fills or it is turned off.
void set_tcp_cork(int fd, bool on) noexcept;
// A blocking send that makes no progress for `limit` fails instead of waiting on.
void set_send_timeout(int fd, std::chrono::seconds limit) noexcept;

// Switches O_NONBLOCK; the error is the OS text.
Status set_nonblocking(int fd, bool on);

// A close-on-exec duplicate of `fd`; the error is the OS text.
Result<UniqueFd> duplicate_fd(int fd);

// Which open file a descriptor names, so that a reused number (which then
// names another) can be told apart.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
// None when `fd` names nothing.
std::optional<FileIdentity> identity_of(int fd) noexcept;

}  // namespace tarnvik::platform
