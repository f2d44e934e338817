// ByteStream: the blocking byte stream that the proxy clients talk over.
//
// The proxy clients never buffer: they read exactly the bytes that belong to
// the proxy's answer so the next byte in the stream is the SSH server's.
// Error texts are the causes the callers put after their own prefix: the OS
// text, "early eof" (stream ended inside an exact read) or "write zero".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "util/result.hpp"

namespace tarnvik::ssh {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // The whole buffer, or an error.
  virtual Status write_all(std::span<const std::uint8_t> bytes) = 0;
  // Exactly bytes.size() bytes, or an error ("early eof" when the stream ends).
  virtual Status read_exact(std::span<std::uint8_t> bytes) = 0;
  // At most one byte: 1 when `out` was read, 0 when the peer closed.
  virtual Result<std::size_t> read_one(std::uint8_t& out) = 0;
};

// A connected socket, not owned.
class FdStream final : public ByteStream {
 public:
  explicit FdStream(int fd) noexcept : fd_(fd) {}
  Status write_all(std::span<const std::uint8_t> bytes) override;
  Status read_exact(std::span<std::uint8_t> bytes) override;
  Result<std::size_t> read_one(std::uint8_t& out) override;

 private:
  int fd_;
};

}  // namespace tarnvik::ssh
