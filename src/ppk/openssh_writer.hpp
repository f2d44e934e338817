// Writer of openssh-key-v1 private key text (one key), the form libssh reads
// for ECDSA and Ed25519 keys and OpenSSH writes by default.
#pragma once

#include <span>
#include <string_view>

#include "ppk/secret.hpp"
#include "util/result.hpp"

namespace tarnvik::ppk {

inline constexpr std::string_view kOpensshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
inline constexpr std::string_view kOpensshEnd = "-----END OPENSSH PRIVATE KEY-----";
inline constexpr std::string_view kOpensshMagic{"openssh-key-v1\0", 15};

// The binary body: magic, cipher "none", KDF "none", empty KDF options, one
// key, the public key blob and the private section, each as SSH strings.
Bytes openssh_key_v1_blob(std::span<const std::uint8_t> public_blob,
                          std::span<const std::uint8_t> private_section);

// The PEM frame of a binary body: 70-column base64 lines, LF line ends.
SecretText openssh_pem(std::span<const std::uint8_t> body);

// PEM text of a key whose private section holds a fresh random check value
// twice, the key type name, `key_fields` as given, `comment` and padding to a
// multiple of 8. Fails only when no random bytes are available.
Result<SecretText> write_openssh_private_key(std::string_view key_type,
                                             std::span<const std::uint8_t> public_blob,
                                             std::span<const std::uint8_t> key_fields,
                                             std::string_view comment = {});

// The same, with the private section encrypted as OpenSSH does by default:
// aes256-ctr under a bcrypt-derived key (16-byte salt, 16 rounds).
Result<SecretText> write_encrypted_openssh_private_key(std::string_view key_type,
                                                       std::span<const std::uint8_t> public_blob,
                                                       std::span<const std::uint8_t> key_fields,
                                                       std::string_view comment, std::string_view passphrase);

}  // namespace tarnvik::ppk
