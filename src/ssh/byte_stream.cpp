#include "ssh/byte_stream.hpp"

#include <sys/socket.h>

#include <cerrno>

#include "ssh/socket.hpp"

namespace tarnvik::ssh {

Status FdStream::write_all(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) return fail("write zero");
    done += static_cast<std::size_t>(n);
  }
  return ok_status();
}

Status FdStream::read_exact(std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::recv(fd_, bytes.data() + done, bytes.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (n == 0) return fail("early eof");
    done += static_cast<std::size_t>(n);
  }
  return ok_status();
}

Result<std::size_t> FdStream::read_one(std::uint8_t& out) {
  for (;;) {
    const ssize_t n = ::recv(fd_, &out, 1, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    return static_cast<std::size_t>(n);
  }
}

}  // namespace tarnvik::ssh
