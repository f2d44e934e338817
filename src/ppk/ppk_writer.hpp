// Writer of unencrypted PuTTY key files, version 3.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "ppk/secret.hpp"

namespace tarnvik::ppk {

// The whole file text, LF line ends, 64-column base64, and the MAC:
// HMAC-SHA-256 with an empty key over the key type name, "none", the comment
// and both blobs, each as an SSH string. Each CR and LF of the comment is
// written as a space, in the header line and under the MAC alike.
SecretText write_ppk_v3(std::string_view key_type, std::string_view comment,
                        std::span<const std::uint8_t> public_blob,
                        std::span<const std::uint8_t> private_blob);

}  // namespace tarnvik::ppk
