// The encryption envelope: how a JSON text becomes an EncryptedData record
// and back, and which password or key opens which record.
//
// New records are always Argon2id records (fresh salt, fresh nonce,
// AES-256-GCM). Records without kdf "argon2id" are legacy records, opened
// with the two legacy keys of the manager; they are never written.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "model/encrypted_data.hpp"
#include "storage/secret_key.hpp"
#include "storage/storage_manager.hpp"
#include "util/result.hpp"

namespace tarnvik::storage {

// kdf present and exactly "argon2id", byte for byte.
bool is_argon2id_record(const model::EncryptedData& envelope);

// Encrypts what `serialize` writes under a key derived from `password`.
//   "Argon2id key derivation failed: ", "Failed to create cipher: ",
//   "Failed to serialize data: ", "Encryption failed: " + cause
Result<model::EncryptedData> encrypt_text(std::string_view password,
                                          const std::function<Result<std::string>()>& serialize);

// Any JSON value, objects written with their keys in ascending byte order.
Result<model::EncryptedData> encrypt_value(std::string_view password, const nlohmann::json& value);

// The decrypted UTF-8 plaintext, before it is read as JSON.
//   "Failed to create cipher: ", "Failed to decode nonce: ",
//   "Failed to decode encrypted data: ", "Decryption failed: ",
//   "Failed to convert decrypted data to string: " + cause
Result<std::string> decrypt_text_with_key(const Key32& key, const model::EncryptedData& envelope);
//   "Missing salt (not an Argon2id record)", "Failed to decode salt: ",
//   "Argon2id key derivation failed: " + cause, then as above
Result<std::string> decrypt_text_with_password(std::string_view password,
                                               const model::EncryptedData& envelope);

// The JSON reader of a plaintext: Result<T>(std::string_view).
template <class T>
using PlaintextReader = std::function<Result<T>(std::string_view)>;

// A free JSON value; only JSON white space may follow it.
Result<nlohmann::json> read_plaintext_value(std::string_view text);

// Reads a decrypted plaintext and wipes it: it holds passwords and keys.
//   "Failed to deserialize data: " + the reader's text
template <class T>
Result<T> read_plaintext(Result<std::string> text, const PlaintextReader<T>& reader) {
  if (!text) return text.failure();
  auto out = reader(*text);
  OPENSSL_cleanse(text->data(), text->size());
  if (!out) return fail("Failed to deserialize data: " + out.error());
  return out;
}

template <class T>
Result<T> decrypt_with_key(const Key32& key, const model::EncryptedData& envelope,
                           const PlaintextReader<T>& reader) {
  return read_plaintext<T>(decrypt_text_with_key(key, envelope), reader);
}

template <class T>
Result<T> decrypt_with_password(std::string_view password, const model::EncryptedData& envelope,
                                const PlaintextReader<T>& reader) {
  return read_plaintext<T>(decrypt_text_with_password(password, envelope), reader);
}

template <class T>
struct Decrypted {
  T value;
  bool legacy = false;  // read from a legacy record: write it again as Argon2id
};

// Which password and legacy key order a record is opened with.
enum class KeyRole {
  DataFile,  // user_id; legacy: legacy_key, then legacy_default_key
  Backup,  // default_user_id; legacy: legacy_default_key, then legacy_key
};

// An Argon2id record is tried with exactly one password; a legacy record with
// the second key only when the first failed, and then the second error is
// the result.
template <class T>
Result<Decrypted<T>> decrypt_for(const StorageManager& manager, KeyRole role,
                                 const model::EncryptedData& envelope, const PlaintextReader<T>& reader) {
  const bool data_file = role == KeyRole::DataFile;
  if (is_argon2id_record(envelope)) {
    auto out =
        decrypt_with_password<T>(data_file ? manager.user_id() : manager.default_user_id(), envelope, reader);
    if (!out) return out.failure();
    return Decrypted<T>{std::move(*out), false};
  }
  const Key32& first = data_file ? manager.legacy_key() : manager.legacy_default_key();
  const Key32& second = data_file ? manager.legacy_default_key() : manager.legacy_key();
  if (auto out = decrypt_with_key<T>(first, envelope, reader)) {
    return Decrypted<T>{std::move(*out), true};
  }
  auto out = decrypt_with_key<T>(second, envelope, reader);
  if (!out) return out.failure();
  return Decrypted<T>{std::move(*out), true};
}

// The data files' free value (the tokens).
Result<Decrypted<nlohmann::json>> decrypt_value(const StorageManager& manager,
                                                const model::EncryptedData& envelope);
// A backup text's document.
Result<nlohmann::json> decrypt_backup(const StorageManager& manager, const model::EncryptedData& envelope);

}  // namespace tarnvik::storage
