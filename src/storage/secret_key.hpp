// A 32-byte symmetric key that wipes itself when it goes away.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <openssl/crypto.h>

namespace tarnvik::storage {

class Key32 {
 public:
  static constexpr std::size_t kSize = 32;

  Key32() = default;
  Key32(const Key32&) = default;
  Key32& operator=(const Key32&) = default;
  // Each copy wipes its own bytes. OPENSSL_cleanse is used because the compiler may drop a plain
  // memset on memory that is about to go away.
  ~Key32() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::span<const std::uint8_t, kSize> bytes() const { return bytes_; }

  // CRYPTO_memcmp takes the same time wherever the bytes differ.
  bool operator==(const Key32& other) const {
    return CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), kSize) == 0;
  }

 private:
  std::array<std::uint8_t, kSize> bytes_{};
};

}  // namespace tarnvik::storage
