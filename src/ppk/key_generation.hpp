// Fresh SSH key pairs for the keychain's "Generate Key Pair".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ppk/secret.hpp"
#include "util/result.hpp"

namespace tarnvik::ppk {

struct GeneratedKeyPair {
  SecretText private_key;  // PEM text; encrypted when a passphrase was given
  std::string public_key;  // one authorized_keys line: type, base64, comment
};

// `algorithm` is "RSA" (2048 bits, as the dialog offers it), "ECDSA" (P-256) or "Ed25519". An empty or
// absent passphrase leaves the private key unencrypted.
Result<GeneratedKeyPair> generate_key_pair(std::string_view algorithm,
                                           std::optional<std::string_view> passphrase,
                                           std::string_view comment);

}  // namespace tarnvik::ppk
