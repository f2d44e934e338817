// Reader of PuTTY private key text (versions 2 and 3, unencrypted): the
// version line, the header table and the two decoded blobs. The MAC is not
// checked; callers convert what the blobs hold.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "ppk/secret.hpp"
#include "util/result.hpp"

namespace tarnvik::ppk {

inline constexpr std::string_view kPuttyPrefix = "PuTTY-User-Key-File-";
inline constexpr std::size_t kMaxPuttyBytes = 262'144;
inline constexpr std::size_t kMaxBase64Lines = 4'096;

struct PuttyKey {
  int version = 0;
  std::string key_type;  // second field of line 1, trimmed
  std::map<std::string, SecretText> headers;
  Bytes public_blob;
  Bytes private_blob;
};

// Checks in a fixed order and fails with the first fault's text.
Result<PuttyKey> read_putty_key(std::string_view text);

}  // namespace tarnvik::ppk
