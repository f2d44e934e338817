/*
 * Encodes text byte by byte through one shared loop; the two public functions differ only in the
 * punctuation they keep and in how they write a blank.
 */
#include "account/url_encoding.hpp"

namespace tarnvik::account {

namespace {

std::string encode(std::string_view text, std::string_view keep, bool blank_as_plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Without the cast, bytes from 0x80 up could be negative and index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum || keep.find(ch) != std::string_view::npos) {
      out.push_back(ch);
    } else if (blank_as_plus && ch == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // High four bits first: '/' is 47, or 2 * 16 + 15, giving "%2F".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string percent_encode_component(std::string_view text) { return encode(text, "-._~", false); }

std::string form_encode(std::string_view text) { return encode(text, "*-._", true); }

}  // namespace tarnvik::account
