// AES-256-GCM with a 12-byte nonce, the 16-byte tag appended to the
// ciphertext, and no associated data.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

#include "storage/secret_key.hpp"
#include "util/result.hpp"

namespace tarnvik::storage {

inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

class Aes256Gcm {
 public:
  // Sets the cipher up with the key. Error: the cause only (callers add
  // their "Failed to create cipher: " prefix).
  static Result<Aes256Gcm> create(const Key32& key);

  // Errors: the cause only.
  Result<std::vector<std::uint8_t>> encrypt(std::span<const std::uint8_t, kNonceSize> nonce,
                                            std::string_view plaintext) const;
  // Any failure (wrong key, altered data, data shorter than a tag) gives the
  // same detail-free cause, so the text tells an attacker nothing.
  Result<std::string> decrypt(std::span<const std::uint8_t, kNonceSize> nonce,
                              std::span<const std::uint8_t> data) const;

 private:
  struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
  };
  using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

  Aes256Gcm(Ctx encrypt, Ctx decrypt) : enc_(std::move(encrypt)), dec_(std::move(decrypt)) {}

  Ctx enc_;  // key set, nonce set per call
  Ctx dec_;
};

// The per-thread generator (OpenSSL's DRBG) and the OS's random source.
// Error: the cause only.
Status thread_random_fill(std::span<std::uint8_t> out);
Status os_random_fill(std::span<std::uint8_t> out);

}  // namespace tarnvik::storage
