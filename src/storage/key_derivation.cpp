/*
 * Turns a password text into a 32-byte key in two ways: Argon2id with the caller's salt, and one
 * SHA-256 pass for legacy records. Both write straight into a Key32, so a key given up on a
 * failure path is wiped by its destructor.
 */
#include "storage/key_derivation.hpp"

#include <string>

#include <argon2.h>
#include <openssl/evp.h>

namespace tarnvik::storage {

namespace {

// These three values are part of the key: changing one gives another key for the same password and
// salt, and existing Argon2id records would no longer open.
constexpr std::uint32_t kArgonMemoryKiB = 19'456;
constexpr std::uint32_t kArgonPasses = 2;
constexpr std::uint32_t kArgonLanes = 1;
constexpr std::string_view kLegacyPrefix = "tarnvik-";

}  // namespace

Result<Key32> argon2id_derive(std::string_view password, std::span<const std::uint8_t> salt) {
  Key32 key;
  // argon2id_hash_raw uses version 0x13 and wipes its work memory before
  // releasing it.
  const int rc = argon2id_hash_raw(kArgonPasses, kArgonMemoryKiB, kArgonLanes, password.data(),
                                   password.size(), salt.data(), salt.size(), key.data(), Key32::kSize);
  if (rc != ARGON2_OK) {
    return fail(std::string("Argon2id key derivation failed: ") + argon2_error_message(rc));
  }
  return key;
}

Result<Key32> derive_legacy_key(std::string_view user_id) {
  std::string text(kLegacyPrefix);
  text += user_id;
  Key32 key;
  unsigned int len = 0;
  const int ok = EVP_Digest(text.data(), text.size(), key.data(), &len, EVP_sha256(), nullptr);
  OPENSSL_cleanse(text.data(), text.size());
  if (ok != 1 || len != Key32::kSize) return fail("Key derivation failed: SHA-256 is unavailable");
  return key;
}

}  // namespace tarnvik::storage
