/*
 * Converts bytes to padded base64 text and back, with both directions relying on one alphabet: the
 * decoder's lookup table is built from it at compile time. Work goes in groups of three bytes and
 * four characters, passed through a 24-bit value. Decoding is strict and stops at the first error,
 * returning no partial output.
 */
#include "util/base64.hpp"

#include <array>

namespace tarnvik::util {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

// Inverts kAlphabet: 'A' maps to 0 and '/' to 63. Every other byte, '=' included, stays kInvalid,
// which no digit can equal.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr std::array<std::uint8_t, 256> kTable = make_table();

std::string symbol_error(unsigned char c, std::size_t offset) {
  return "Invalid symbol " + std::to_string(static_cast<unsigned>(c)) + ", offset " + std::to_string(offset) +
         ".";
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | std::uint32_t{bytes[i + 2]};
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // The single byte 0x4D gives v = 0x4D0000, digits 19 and 16, hence "TQ==".
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Empty input passes and decodes to an empty vector.
  if (text.size() % 4 != 0) return fail("Invalid input length.");
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);

  for (std::size_t q = 0; q < text.size(); q += 4) {
    const bool last = q + 4 == text.size();
    // Padding may only end the last quantum: "xx==" or "xxx=".
    std::size_t pad = 0;
    if (last) {
      // "x===" also counts as two pads; its second character then fails the digit lookup below.
      if (text[q + 3] == '=') pad = text[q + 2] == '=' ? 2 : 1;
    }
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const auto c = static_cast<unsigned char>(text[q + k]);
      if (k >= 4 - pad) continue;  // a padding position, checked above
      const std::uint8_t d = kTable[c];
      if (d == kInvalid) {
        // Reached by '=' anywhere but in the padding counted above, as in "ab=c".
        if (c == '=') return fail("Invalid padding.");
        return fail(symbol_error(c, q + k));
      }
      v |= std::uint32_t{d} << (18 - 6 * k);
    }
    // The bits a padded quantum does not carry must be zero, so that each
    // byte string has exactly one encoding.
    if ((pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0)) {
      // The offset is that of the last digit before the padding: "TR==" leaves v = 0x4D1000, whose
      // low 16 bits are not zero, and reports offset 1.
      return fail("Invalid last symbol, offset " + std::to_string(q + 3 - pad) + ".");
    }

    out.push_back(static_cast<std::uint8_t>(v >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

}  // namespace tarnvik::util
