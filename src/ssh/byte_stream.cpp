/*
 * Turns partial socket transfers into whole ones: each loop advances an offset by what the
 * platform call moved and passes on the remainder, so a 10-byte buffer may take 4 bytes and then
 * 6.
 */
#include "ssh/byte_stream.hpp"

#include "platform/os_error.hpp"
#include "platform/socket.hpp"

namespace tarnvik::ssh {

Status FdStream::write_all(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto sent = platform::socket_send(fd_, std::as_bytes(bytes.subspan(done)));
    if (!sent.ok()) return fail(platform::os_error_text(sent.error));
    // Zero progress would leave `done` unchanged and repeat the loop forever.
    if (sent.bytes == 0) return fail("write zero");
    done += sent.bytes;
  }
  return ok_status();
}

Status FdStream::read_exact(std::span<std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto got = platform::socket_recv(fd_, std::as_writable_bytes(bytes.subspan(done)));
    if (!got.ok()) return fail(platform::os_error_text(got.error));
    // Reached only while bytes are still owed; an empty buffer succeeds without touching the
    // socket.
    if (got.bytes == 0) return fail("early eof");
    done += got.bytes;
  }
  return ok_status();
}

Result<std::size_t> FdStream::read_one(std::uint8_t& out) {
  const auto got = platform::socket_recv(fd_, std::as_writable_bytes(std::span(&out, 1)));
  if (!got.ok()) return fail(platform::os_error_text(got.error));
  return got.bytes;
}

}  // namespace tarnvik::ssh
