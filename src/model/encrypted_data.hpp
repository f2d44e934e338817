// EncryptedData: the envelope of every encrypted file and backup text.
// Absent optional keys are left out when written (unlike every other record);
// the array form may stop after `nonce` or `salt`. The texts are carried, not
// checked: decoding and decryption are the storage layer's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnvik::model {

struct EncryptedData {
  std::string data;  // base64 of ciphertext + tag
  std::string nonce;  // base64, 12 bytes
  std::optional<std::string> salt;  // base64, 16 bytes; absent in the legacy form
  std::optional<std::string> kdf;  // "argon2id"; absent in the legacy form

  bool operator==(const EncryptedData&) const = default;
};

// Backup texts: compact, no whitespace.
std::string encrypted_data_to_json(const EncryptedData& e);
// The encrypted files: two-space indent, no trailing newline.
std::string encrypted_data_to_json_pretty(const EncryptedData& e);
// A whole JSON text (a file's content, a backup text).
Result<EncryptedData> encrypted_data_from_json(std::string_view text);

}  // namespace tarnvik::model
