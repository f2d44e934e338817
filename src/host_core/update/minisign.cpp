/*
 * Reads minisign key and signature files into fixed-size structs and verifies a package held in
 * memory with libsodium. The parsers check the line count, the comment prefixes and the exact
 * decoded sizes before copying bytes, so the later steps can rely on full arrays. Verification
 * first compares key ids, then checks the signature over the package, then the second signature
 * over the trusted comment. Both have to hold under the same key.
 */
#include "host_core/update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "util/base64.hpp"

namespace tarnvik::host::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The file's lines without their line ends; a final line end adds no line.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into text, so they are valid only as long as the caller's buffer. "a\n" gives
  // one line, "a\n\nb" gives three with an empty one in the middle, and empty input gives none.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Copies exactly N bytes starting at `at` without a bounds check, so callers must have checked the
// decoded size first.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
}

bool ready() {
  // Safe to call from several threads; later calls return 1.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

Result<MinisignPublicKey> parse_public_key(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted)) {
    return fail("not a minisign public key (expected a comment line and a key line)");
  }
  auto bytes = util::base64_decode(lines[1]);
  if (!bytes) return fail("the key line is not base64: " + bytes.error());
  // 42 is 2 algorithm bytes, 8 of key id and 32 of key, hence the offsets 2 and 10 below.
  if (bytes->size() != 42)
    return fail("the key has " + std::to_string(bytes->size()) + " bytes, expected 42");
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return fail("the key is not an Ed25519 key");
  MinisignPublicKey key;
  copy_into(key.key_id, *bytes, 2);
  copy_into(key.key, *bytes, 10);
  return key;
}

Result<MinisignSignature> parse_signature(std::string_view file_text) {
  const auto lines = split_lines(file_text);
  // Lines after the fourth are ignored. The untrusted comment is only tested for its prefix and
  // its text is dropped, since neither signature covers it.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return fail(
        "not a minisign signature (expected a comment, the signature, a trusted comment and its signature)");
  }
  auto bytes = util::base64_decode(lines[1]);
  if (!bytes) return fail("the signature line is not base64: " + bytes.error());
  // 74 is 2 algorithm bytes, 8 of key id and 64 of signature.
  if (bytes->size() != 74) {
    return fail("the signature has " + std::to_string(bytes->size()) + " bytes, expected 74");
  }
  MinisignSignature sig;
  // The case of the second letter decides what verify_signature feeds to the check: the data
  // itself for 'd', its hash for 'D'.
  if ((*bytes)[0] == 'E' && (*bytes)[1] == 'd') {
    sig.prehashed = false;
  } else if ((*bytes)[0] == 'E' && (*bytes)[1] == 'D') {
    sig.prehashed = true;
  } else {
    return fail("unsupported signature algorithm");
  }
  copy_into(sig.key_id, *bytes, 2);
  copy_into(sig.signature, *bytes, 10);
  // The prefix is cut off because the second signature covers only the text after it. Keeping it
  // would make the last check in verify_signature fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = util::base64_decode(lines[3]);
  if (!global) return fail("the trusted comment's signature is not base64: " + global.error());
  if (global->size() != 64) {
    return fail("the trusted comment's signature has " + std::to_string(global->size()) +
                " bytes, expected 64");
  }
  copy_into(sig.global_signature, *global, 0);
  return sig;
}

// The id is plain data in the file, so a match proves nothing about the package. It only lets a
// wrong key be reported early and with both ids named.
Status check_signer(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (signature.key_id != key.key_id) {
    return fail("the signature was made with another key (key id " + key_id_text(signature.key_id) +
                ", expected " + key_id_text(key.key_id) + ")");
  }
  return ok_status();
}

Status verify_signature(const MinisignPublicKey& key, const MinisignSignature& signature,
                        std::string_view data) {
  if (!ready()) return fail("the signature library could not be initialised");
  if (auto signer = check_signer(key, signature); !signer) return signer;
  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t message_len = data.size();
  // Declared outside the branch because message may point into it until the signature check below
  // has run.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  if (signature.prehashed) {
    static_assert(crypto_generichash_BYTES_MAX == 64);
    if (crypto_generichash(hash.data(), hash.size(), message, message_len, nullptr, 0) != 0) {
      return fail("the package could not be hashed");
    }
    message = hash.data();
    message_len = hash.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, message_len, key.key.data()) != 0) {
    return fail("the signature does not match the package");
  }
  // Rebuilds the signed bytes in their order: the 64 raw signature bytes, then the comment text
  // with no separator or line end.
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()), global.size(),
                                  key.key.data()) != 0) {
    return fail("the signature's trusted comment has been altered");
  }
  return ok_status();
}

std::string key_id_text(const KeyId& id) {
  // minisign prints the id as a little-endian 64-bit number.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Walks from the last byte to the first. The test runs before the decrement, so the unsigned
  // index covers 7 down to 0 without wrapping. Bytes 01 02 03 04 05 06 07 08 give
  // "0807060504030201".
  for (std::size_t i = id.size(); i-- > 0;) {
    out.push_back(kHex[id[i] >> 4]);
    out.push_back(kHex[id[i] & 15]);
  }
  return out;
}

}  // namespace tarnvik::host::update
