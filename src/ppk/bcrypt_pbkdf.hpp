// bcrypt_pbkdf: the passphrase key derivation of openssh-key-v1 files.
// SHA-512 from OpenSSL around an Eksblowfish core (Provos and Mazieres, "A
// Future-Adaptable Password Scheme"), as the OpenBSD bcrypt_pbkdf(3) defines.
#pragma once

#include <cstdint>
#include <span>

#include "ppk/secret.hpp"

namespace tarnvik::ppk {

// Fills `out` with key material. rounds >= 1; out.size() at most 1024 bytes.
// Returns false on bad arguments (never on a "wrong" passphrase).
bool bcrypt_pbkdf(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                  std::uint32_t rounds, std::span<std::uint8_t> out);

}  // namespace tarnvik::ppk
