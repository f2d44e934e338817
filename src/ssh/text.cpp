/*
 * Decodes UTF-8 to code points and splits code points at white space. Decoding never fails:
 * decode_utf8_lossy walks the bytes with decode_one and puts U+FFFD where a sequence is invalid.
 * split_unicode_whitespace takes code points, so it can run on that result, while trimming works
 * on the UTF-8 bytes themselves. Nothing is kept between calls.
 */
#include "ssh/text.hpp"

#include <cstdint>

#include "util/utf8.hpp"

namespace tarnvik::ssh {

bool is_unicode_whitespace(char32_t c) noexcept {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// Decodes one code point at `i`; returns its length, or 0 for an invalid
// sequence (then `out` is U+FFFD and one byte is consumed by the caller).
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& out) noexcept {
  const auto b0 = static_cast<std::uint8_t>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1Fu; min = 0x80; }
  else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0Fu; min = 0x800; }
  else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07u; min = 0x10000; }
  else { out = 0xFFFD; return 0; }
  // Checked before the loop, which would otherwise read past the end on a sequence cut short.
  if (i + len > s.size()) { out = 0xFFFD; return 0; }
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<std::uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) { out = 0xFFFD; return 0; }
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // Refuses overlong forms, surrogates and values past U+10FFFF: C0 80 decodes to 0, below the
  // two-byte minimum 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { out = 0xFFFD; return 0; }
  out = cp;
  return len;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) noexcept { return util::trim_unicode_whitespace(text); }

std::u32string decode_utf8_lossy(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c = 0;
    const std::size_t n = decode_one(bytes, i, c);
    out.push_back(c);
    // After a failure only one byte is skipped, so E2 82 41 gives U+FFFD, U+FFFD, 'A'.
    i += n == 0 ? 1 : n;
  }
  return out;
}

std::vector<std::u32string> split_unicode_whitespace(std::u32string_view text) {
  std::vector<std::u32string> pieces;
  std::u32string current;
  for (char32_t c : text) {
    if (is_unicode_whitespace(c)) {
      if (!current.empty()) pieces.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is emptied explicitly before the next
      // piece.
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

}  // namespace tarnvik::ssh
