// Strict reader of openssh-key-v1 private key text, with the decryption of
// passphrase-protected keys (bcrypt_pbkdf and the file's own cipher).
//
// Strict: one PEM block and nothing around it, canonical base64, known cipher
// and KDF, exactly one key, no bytes left over, padding 1, 2, 3, ... shorter
// than a cipher block, equal check values, a public key that matches the
// private one. Texts from here are the causes the callers prefix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ppk/secret.hpp"
#include "util/result.hpp"

namespace tarnvik::ppk {

// The most bcrypt rounds a key file may ask for. Key generators use 16 to a
// few hundred; at about 9 ms a round, this bounds a key's derivation to
// seconds.
inline constexpr std::uint32_t kMaxBcryptRounds = 1024;

// The outer container, before decryption.
struct OpensshKeyFile {
  std::string cipher;
  std::string kdf;
  Bytes salt;
  std::uint32_t rounds = 0;
  Bytes public_blob;
  Bytes section;  // private section, encrypted unless cipher is "none"
  Bytes tag;  // authentication tag of AEAD ciphers
  bool encrypted() const { return cipher != "none"; }
};

struct OpensshPrivateKey {
  enum class Kind { Rsa, Ecdsa, Ed25519, Other };
  Kind kind = Kind::Other;
  std::string type;  // key type name of the private section
  Bytes public_blob;  // standard SSH encoding of the public key
  Bytes key_fields;  // the fields between the type name and the comment (not for Other)
  Bytes section;  // the whole decrypted private section
  // RSA numbers as stored (SSH mpints, sign byte included).
  Bytes n, e, d, iqmp, p, q;
  // ECDSA: curve name, public point, private scalar as stored.
  std::string curve;
  Bytes point, scalar;
  // Ed25519: public key (32 bytes), private value followed by the public key (64).
  Bytes ed_public, ed_secret;
};

// Errors: the decoder's text, e.g. "not an OpenSSH private key".
Result<OpensshKeyFile> decode_openssh_key_file(std::string_view text);

// The key of an unencrypted file.
Result<OpensshPrivateKey> read_openssh_private_key(const OpensshKeyFile& file);

// The key of an encrypted file. A wrong passphrase fails with
// "cryptographic error"; so does any damage the cipher detects.
Result<OpensshPrivateKey> decrypt_openssh_private_key(const OpensshKeyFile& file,
                                                      std::string_view passphrase);

// Parses the private section (exposed for the fuzz target).
Result<OpensshPrivateKey> read_private_section(std::span<const std::uint8_t> public_blob,
                                               std::span<const std::uint8_t> section, std::size_t block_size,
                                               bool decrypted);

}  // namespace tarnvik::ppk
