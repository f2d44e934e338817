/*
 * Encodes and decodes SSH wire fields. The writers build on append_u32 and append, with
 * write_ssh_string adding the length that write_mpint and build_key_blob rely on. WireReader moves
 * one position through bytes it does not own, so the spans it returns last as long as the source
 * data.
 */
#include "ppk/wire.hpp"

namespace tarnvik::ppk {

void append_u32(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void append(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

Bytes write_ssh_string(std::span<const std::uint8_t> bytes) {
  Bytes out;
  out.reserve(4 + bytes.size());
  append_u32(out, static_cast<std::uint32_t>(bytes.size()));
  append(out, bytes);
  return out;
}

Bytes write_ssh_string(std::string_view text) { return write_ssh_string(as_bytes(text)); }

Bytes write_mpint(std::span<const std::uint8_t> big_endian) {
  std::size_t start = 0;
  while (start + 1 < big_endian.size() && big_endian[start] == 0) ++start;
  Bytes value;
  if (big_endian.empty()) {
    value.push_back(0);
  } else {
    // The extra zero keeps the number from reading as negative: 00 00 80 is trimmed to 80, then
    // written as 00 80 with length 2.
    if ((big_endian[start] & 0x80) != 0) value.push_back(0);
    append(value, big_endian.subspan(start));
  }
  return write_ssh_string(value);
}

Bytes build_key_blob(std::string_view name, std::initializer_list<std::span<const std::uint8_t>> parts) {
  Bytes out = write_ssh_string(name);
  for (auto part : parts) append(out, part);
  return out;
}

// Width must be above zero, or the loop would not advance. With width 64, 130 characters give
// pieces of 64, 64 and 2.
std::vector<std::string> wrap_base64_lines(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size(); at += width) lines.emplace_back(text.substr(at, width));
  if (lines.empty()) lines.emplace_back();
  return lines;
}

std::uint32_t WireReader::u32() {
  if (!ok()) return 0;
  if (remaining() < 4) {
    fault_ = Fault::ShortLength;
    // Moving to the end makes remaining() 0 and rest() empty after a fault. Since 0 is also a
    // valid value, callers need ok() to tell them apart.
    pos_ = data_.size();
    return 0;
  }
  auto b = data_.subspan(pos_, 4);
  pos_ += 4;
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

std::span<const std::uint8_t> WireReader::string() {
  std::uint32_t n = u32();
  if (!ok()) return {};
  // Comparing with what remains, instead of adding n to pos_, leaves no sum that could overflow on
  // a huge length.
  if (remaining() < n) {
    fault_ = Fault::ShortValue;
    pos_ = data_.size();
    return {};
  }
  auto out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

// Like string(), but the caller gives the length, so no prefix is read.
std::span<const std::uint8_t> WireReader::raw(std::size_t n) {
  if (!ok()) return {};
  if (remaining() < n) {
    fault_ = Fault::ShortValue;
    pos_ = data_.size();
    return {};
  }
  auto out = data_.subspan(pos_, n);
  pos_ += n;
  return out;
}

}  // namespace tarnvik::ppk
