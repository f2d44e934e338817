/*
 * Turns text into password-protected EncryptedData records and back. Writing draws a salt, derives
 * a key from it and the password with Argon2id, seals the text with AES-256-GCM and stores the
 * sealed bytes, nonce and salt as base64. Reading takes the salt and nonce from the record, so the
 * password is all the caller has to supply. The JSON readers go through decrypt_for, with a
 * KeyRole that tells data files from backups.
 */
#include "storage/envelope.hpp"

#include <array>

#include "storage/aes_gcm.hpp"
#include "storage/key_derivation.hpp"
#include "json/value_parse.hpp"
#include "json/writer.hpp"
#include "util/base64.hpp"
#include "util/utf8.hpp"

namespace tarnvik::storage {

namespace {

constexpr std::size_t kSaltSize = 16;
constexpr std::string_view kArgon2id = "argon2id";

}  // namespace

// The match is exact and case-sensitive; a record without a kdf is not an Argon2id one.
bool is_argon2id_record(const model::EncryptedData& envelope) {
  return envelope.kdf.has_value() && *envelope.kdf == kArgon2id;
}

// `serialize` is called only once the key, cipher and nonce are ready, so plaintext is not
// produced when an earlier step fails and stays in memory only briefly. Key derivation errors are
// passed on without a prefix.
Result<model::EncryptedData> encrypt_text(std::string_view password,
                                          const std::function<Result<std::string>()>& serialize) {
  std::array<std::uint8_t, kSaltSize> salt{};
  // A new salt for each record gives each its own key, even under the same password.
  if (auto drawn = thread_random_fill(salt); !drawn) {
    return fail("Encryption failed: " + drawn.error());
  }
  auto key = argon2id_derive(password, salt);
  if (!key) return key.failure();
  auto cipher = Aes256Gcm::create(*key);
  if (!cipher) return fail("Failed to create cipher: " + cipher.error());
  std::array<std::uint8_t, kNonceSize> nonce{};
  if (auto drawn = os_random_fill(nonce); !drawn) {
    return fail("Encryption failed: " + drawn.error());
  }
  auto plaintext = serialize();
  if (!plaintext) return fail("Failed to serialize data: " + plaintext.error());
  auto sealed = cipher->encrypt(nonce, *plaintext);
  // Wiped before the result is checked, so the plaintext is cleared whether or not sealing worked.
  OPENSSL_cleanse(plaintext->data(), plaintext->size());
  if (!sealed) return fail("Encryption failed: " + sealed.error());

  model::EncryptedData out;
  out.data = util::base64_encode(*sealed);
  out.nonce = util::base64_encode(nonce);
  out.salt = util::base64_encode(salt);
  out.kdf = std::string(kArgon2id);
  return out;
}

Result<model::EncryptedData> encrypt_value(std::string_view password, const nlohmann::json& value) {
  // Capturing by reference is fine because encrypt_text calls the function before it returns.
  return encrypt_text(password, [&]() -> Result<std::string> { return json::json_to_text(value); });
}

// Opens a record with a key that is already derived. It looks at neither kdf nor salt, so choosing
// the right key is up to the caller.
Result<std::string> decrypt_text_with_key(const Key32& key, const model::EncryptedData& envelope) {
  auto cipher = Aes256Gcm::create(key);
  if (!cipher) return fail("Failed to create cipher: " + cipher.error());
  auto nonce = util::base64_decode(envelope.nonce);
  if (!nonce) return fail("Failed to decode nonce: " + nonce.error());
  // The fixed-size span below requires exactly 12 bytes; building it over a shorter nonce would
  // read past the buffer.
  if (nonce->size() != kNonceSize) {
    return fail("Failed to decode nonce: the nonce must be 12 bytes long, not " +
                std::to_string(nonce->size()));
  }
  auto data = util::base64_decode(envelope.data);
  if (!data) return fail("Failed to decode encrypted data: " + data.error());
  auto plaintext =
      cipher->decrypt(std::span<const std::uint8_t, kNonceSize>(nonce->data(), kNonceSize), *data);
  if (!plaintext) return fail("Decryption failed: " + plaintext.error());
  // A matching tag proves the bytes are unaltered, not that they are text, so the encoding is
  // checked separately.
  if (!util::is_valid_utf8(*plaintext)) {
    OPENSSL_cleanse(plaintext->data(), plaintext->size());
    return fail("Failed to convert decrypted data to string: invalid utf-8 sequence");
  }
  return plaintext;
}

// Only the presence of the salt is checked, not the kdf name. Any salt that decodes goes to
// argon2id_derive, whatever its length.
Result<std::string> decrypt_text_with_password(std::string_view password,
                                               const model::EncryptedData& envelope) {
  if (!envelope.salt) return fail("Missing salt (not an Argon2id record)");
  auto salt = util::base64_decode(*envelope.salt);
  if (!salt) return fail("Failed to decode salt: " + salt.error());
  auto key = argon2id_derive(password, *salt);
  if (!key) return key.failure();
  return decrypt_text_with_key(*key, envelope);
}

Result<nlohmann::json> read_plaintext_value(std::string_view text) { return json::parse_value(text); }

Result<Decrypted<nlohmann::json>> decrypt_value(const StorageManager& manager,
                                                const model::EncryptedData& envelope) {
  return decrypt_for<nlohmann::json>(manager, KeyRole::DataFile, envelope, read_plaintext_value);
}

// Differs from decrypt_value in the key role, and hands back only the value, dropping whatever
// else the Decrypted result carries.
Result<nlohmann::json> decrypt_backup(const StorageManager& manager, const model::EncryptedData& envelope) {
  auto out = decrypt_for<nlohmann::json>(manager, KeyRole::Backup, envelope, read_plaintext_value);
  if (!out) return out.failure();
  return std::move(out->value);
}

}  // namespace tarnvik::storage
