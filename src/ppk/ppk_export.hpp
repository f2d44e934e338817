// PuTTY key export: a private key text (PuTTY, PKCS#1 PEM or OpenSSH, the
// last possibly passphrase-protected) as an unencrypted PuTTY v3 key text.
#pragma once

#include <optional>
#include <string_view>

#include "ppk/secret.hpp"
#include "util/result.hpp"

namespace tarnvik::ppk {

// Deterministic: the same arguments give the same text. Only RSA, ECDSA and
// Ed25519 keys are exported. The comment is used trimmed, with its line
// breaks written as spaces.
Result<SecretText> private_key_to_ppk(std::string_view key_text, std::optional<std::string_view> passphrase,
                                      std::optional<std::string_view> comment);

}  // namespace tarnvik::ppk
