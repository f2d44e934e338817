// PuTTY key import: a PuTTY v2/v3 unencrypted key as a key text libssh reads.
#pragma once

#include <string_view>

#include "ppk/secret.hpp"
#include "util/result.hpp"

namespace tarnvik::ppk {

// RSA keys become PKCS#1 PEM, ECDSA and Ed25519 keys unencrypted OpenSSH
// text. The MAC is not checked. Failure texts are the user's to read.
Result<SecretText> ppk_to_openssh(std::string_view text);

}  // namespace tarnvik::ppk
