// The two ways a storage key is made from a password text.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "storage/secret_key.hpp"
#include "util/result.hpp"

namespace tarnvik::storage {

// Argon2id v19, 19,456 KiB, 2 passes, 1 lane, 32-byte output. Any salt
// length reaches the library; one shorter than it allows fails here.
//   "Argon2id key derivation failed: " + cause
Result<Key32> argon2id_derive(std::string_view password, std::span<const std::uint8_t> salt);

// The key of legacy records: SHA-256 over the product prefix and the user id,
// bytes as given (no trimming, no case folding). Only ever used to decrypt.
//   "Key derivation failed: " + cause
Result<Key32> derive_legacy_key(std::string_view user_id);

}  // namespace tarnvik::storage
