#include "ai/request_url.hpp"

#include <cstdint>

namespace tarnvik::ai {

namespace {

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::uint8_t byte_at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// Length of the well-formed sequence at the front (0 when malformed) and its
// code point. White space is never malformed, so a malformed front stops the
// trim like any other non-blank character.
std::size_t front_code_point(std::string_view s, std::uint32_t& cp) {
  if (s.empty()) return 0;
  const std::uint8_t b = byte_at(s, 0);
  std::size_t n = 0;
  if (b < 0x80) { cp = b; return 1; }
  if ((b & 0xE0) == 0xC0) { n = 2; cp = b & 0x1Fu; }
  else if ((b & 0xF0) == 0xE0) { n = 3; cp = b & 0x0Fu; }
  else if ((b & 0xF8) == 0xF0) { n = 4; cp = b & 0x07u; }
  else return 0;
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((byte_at(s, i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte_at(s, i) & 0x3Fu);
  }
  return n;
}

}  // namespace

bool is_anthropic(const model::AIModel& model) { return model.api_format == "anthropic"; }

std::string_view trim_unicode_whitespace(std::string_view text) {
  for (;;) {
    std::uint32_t cp = 0;
    const std::size_t n = front_code_point(text, cp);
    if (n == 0 || !is_white_space(cp)) break;
    text.remove_prefix(n);
  }
  for (;;) {
    // The last sequence starts at the last byte that is not a continuation.
    std::size_t start = text.size();
    while (start > 0 && text.size() - start < 4) {
      --start;
      if ((byte_at(text, start) & 0xC0) != 0x80) break;
    }
    if (start == text.size()) break;
    std::uint32_t cp = 0;
    const std::size_t n = front_code_point(text.substr(start), cp);
    if (n == 0 || start + n != text.size() || !is_white_space(cp)) break;
    text.remove_suffix(n);
  }
  return text;
}

Result<std::string> build_request_url(const model::AIModel& model) {
  std::string_view url = trim_unicode_whitespace(model.request_url);
  if (model.use_full_url) return std::string(url);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  if (url.empty()) return fail("Request URL is empty");
  std::string out(url);
  out += is_anthropic(model) ? "/v1/messages" : "/chat/completions";
  return out;
}

}  // namespace tarnvik::ai
