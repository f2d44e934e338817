// Minisign public keys and signatures (Ed25519), as update packages are
// signed: the text files that `minisign -G` and `minisign -S` write.
//
// A public key file is an untrusted comment line and the base64 of "Ed", an
// 8-byte key id and the 32-byte key. A signature file is an untrusted comment
// line, the base64 of the algorithm ("Ed": the signature covers the file
// itself; "ED": it covers the file's BLAKE2b-512 hash), the signer's key id
// and the 64-byte signature, then a trusted comment line and the base64 of a
// second signature over the first signature and the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnvik::host::update {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED"
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

Result<MinisignPublicKey> parse_public_key(std::string_view file_text);
Result<MinisignSignature> parse_signature(std::string_view file_text);

// Whether the signature names `key` as its signer (checked before a package
// is fetched at all; verify_signature checks it again).
Status check_signer(const MinisignPublicKey& key, const MinisignSignature& signature);

// Succeeds only when the signature was made by `key` over `data` and its
// trusted comment is the one the signer wrote.
Status verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                        std::string_view data);

// A key id as the 16 upper-case hex digits of the little-endian number that
// minisign prints (which drops leading zeros).
std::string key_id_text(const KeyId& id);

}  // namespace tarnvik::host::update
