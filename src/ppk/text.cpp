/*
 * Splits text into lines and converts base64 through libsodium; the lines are views, so the source
 * text must outlive them.
 */
#include "ppk/text.hpp"

#include <sodium.h>

namespace tarnvik::ppk {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    // "a\r\n" gives "a". The end > start test keeps an empty line from looking at the character
    // before it.
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::size_t size = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(size, '\0');
  sodium_bin2base64(out.data(), size, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  // The size from libsodium counts that NUL: 3 bytes need 4 characters, so size is 5.
  out.resize(size - 1);  // the terminating NUL
  return out;
}

Result<Bytes> base64_decode(std::string_view text) {
  Bytes out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    std::size_t at = end == nullptr ? 0 : static_cast<std::size_t>(end - text.data());
    return fail("invalid base64 text at offset " + std::to_string(at));
  }
  out.resize(len);
  return out;
}

}  // namespace tarnvik::ppk
