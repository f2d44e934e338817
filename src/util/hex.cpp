/*
 * Writes bytes as lower-case hex, high half first, so that 0x0A becomes "0a"; sha256_hex hashes
 * its input in one call and passes the 32-byte digest through to_hex.
 */
#include "util/hex.hpp"

#include <array>

#include <openssl/sha.h>

namespace tarnvik::util {

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
  }
  return out;
}

std::string sha256_hex(std::string_view data) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data());
  return to_hex(digest);
}

}  // namespace tarnvik::util
