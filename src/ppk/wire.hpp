// SSH wire encodings (RFC 4251): u32, string, mpint, key blobs, and a reader
// over untrusted bytes that stops at the first short field and remembers why.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ppk/secret.hpp"

namespace tarnvik::ppk {

void append_u32(Bytes& out, std::uint32_t value);
void append(Bytes& out, std::span<const std::uint8_t> bytes);

// u32 length, then the bytes.
Bytes write_ssh_string(std::span<const std::uint8_t> bytes);
Bytes write_ssh_string(std::string_view text);
// Big-endian magnitude: leading zero bytes dropped (at least one byte kept),
// a zero byte put in front when the top bit is set; written as a string.
Bytes write_mpint(std::span<const std::uint8_t> big_endian);
// write_ssh_string(name) followed by the already encoded parts, in order.
Bytes build_key_blob(std::string_view name, std::initializer_list<std::span<const std::uint8_t>> parts);

// Consecutive pieces of `width` characters, the last one shorter; at least
// one piece (empty for an empty text).
std::vector<std::string> wrap_base64_lines(std::string_view text, std::size_t width);

class WireReader {
 public:
  enum class Fault { None, ShortLength, ShortValue };

  explicit WireReader(std::span<const std::uint8_t> data) : data_(data) {}

  // Each read after a fault returns empty and keeps the first fault.
  std::uint32_t u32();
  std::span<const std::uint8_t> string();
  std::string_view text() { return as_text(string()); }
  std::span<const std::uint8_t> raw(std::size_t n);

  bool ok() const { return fault_ == Fault::None; }
  Fault fault() const { return fault_; }
  std::size_t remaining() const { return data_.size() - pos_; }
  std::span<const std::uint8_t> rest() const { return data_.subspan(pos_); }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  Fault fault_ = Fault::None;
};

}  // namespace tarnvik::ppk
