/*
 * Reads OpenSSH private key text, decrypts it if needed and checks that its contents agree with
 * each other. decode_openssh_key_file unwraps the PEM block and splits the outer container into an
 * OpensshKeyFile without needing a passphrase. From there read_openssh_private_key takes
 * unencrypted files, while decrypt_openssh_private_key derives a key with bcrypt_pbkdf and
 * decrypts the section. Both end in read_private_section, which parses the fields by key type and,
 * for the types it knows, rebuilds the public blob to compare with the one in the container.
 */
#include "ppk/openssh_key_parser.hpp"

#include <array>

#include <sodium.h>

#include "ppk/bcrypt_pbkdf.hpp"
#include "ppk/openssh_writer.hpp"
#include "ppk/openssl_util.hpp"
#include "ppk/text.hpp"
#include "ppk/wire.hpp"
#include "util/utf8.hpp"

namespace tarnvik::ppk {

namespace {

// One text for a bad tag, a failed decryption and differing check values, so a wrong passphrase
// and damaged data read alike to the caller.
constexpr std::string_view kCryptoError = "cryptographic error";

// Selects the decryption path: Evp and Aead go through OpenSSL, Aead with a tag to verify, and
// ChaChaPoly goes through libsodium.
enum class Mode { None, Evp, Aead, ChaChaPoly };

// Lengths are in bytes. key_len + iv_len is what the key derivation must deliver, `block` is the
// unit the private section is padded to, and tag_len counts the bytes that follow the section.
// evp_name is null where OpenSSL is not used.
struct CipherInfo {
  std::string_view name;
  Mode mode;
  const char* evp_name;
  std::size_t key_len, iv_len, block, tag_len;
};

// "none" still has a block size of 8, because unencrypted sections are padded too. The ChaCha20
// entry derives 64 bytes, though decryption here uses the first 32.
constexpr std::array<CipherInfo, 11> kCiphers{{
    {"none", Mode::None, nullptr, 0, 0, 8, 0},
    {"aes128-ctr", Mode::Evp, "AES-128-CTR", 16, 16, 16, 0},
    {"aes192-ctr", Mode::Evp, "AES-192-CTR", 24, 16, 16, 0},
    {"aes256-ctr", Mode::Evp, "AES-256-CTR", 32, 16, 16, 0},
    {"aes128-cbc", Mode::Evp, "AES-128-CBC", 16, 16, 16, 0},
    {"aes192-cbc", Mode::Evp, "AES-192-CBC", 24, 16, 16, 0},
    {"aes256-cbc", Mode::Evp, "AES-256-CBC", 32, 16, 16, 0},
    {"3des-cbc", Mode::Evp, "DES-EDE3-CBC", 24, 8, 8, 0},
    {"aes128-gcm@openssh.com", Mode::Aead, "AES-128-GCM", 16, 12, 16, 16},
    {"aes256-gcm@openssh.com", Mode::Aead, "AES-256-GCM", 32, 12, 16, 16},
    {"chacha20-poly1305@openssh.com", Mode::ChaChaPoly, nullptr, 64, 0, 8, 16},
}};

// The result points into the static table, so it stays valid; null means an unknown name.
const CipherInfo* find_cipher(std::string_view name) {
  for (const auto& c : kCiphers)
    if (c.name == name) return &c;
  return nullptr;
}

const char* fault_text(WireReader::Fault) { return "truncated key data"; }

// The bytes of the one PEM block of the label, strictly framed.
Result<Bytes> pem_body(std::string_view input) {
  std::string_view text = util::trim_unicode_whitespace(input);
  if (!text.starts_with(kOpensshBegin)) return fail("not an OpenSSH private key");
  auto lines = split_lines(text);
  // The earlier test looked at the start of the text, this one at whole lines: nothing may follow
  // the begin marker on its line, and the last line must be the end marker. Trimming the line ends
  // lets CRLF text through.
  if (lines.size() < 2 || util::trim_unicode_whitespace_end(lines.front()) != kOpensshBegin ||
      util::trim_unicode_whitespace_end(lines.back()) != kOpensshEnd)
    return fail("the key text is not one complete OPENSSH PRIVATE KEY block");
  SecretText b64;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) b64.append(util::trim_unicode_whitespace(lines[i]));
  auto body = base64_decode(std::string_view(b64.data(), b64.size()));
  // Wiped before the result is looked at, so the text is also cleared when decoding failed.
  wipe_text(b64);
  if (!body) return fail("invalid base64 in the key text: " + body.error());
  return std::move(*body);
}

// An mpint is two's complement, so the top bit of its first byte is the sign: 80 is negative, 00
// 80 is 128.
bool is_negative(std::span<const std::uint8_t> mpint) { return !mpint.empty() && (mpint[0] & 0x80) != 0; }

// Magnitude of a non-negative mpint: leading zero bytes dropped.
std::span<const std::uint8_t> magnitude(std::span<const std::uint8_t> mpint) {
  std::size_t start = 0;
  while (start < mpint.size() && mpint[start] == 0) ++start;
  // A zero value gives an empty span, which is how the callers detect it. The span points into the
  // argument.
  return mpint.subspan(start);
}

std::size_t ecdsa_scalar_bytes(std::string_view curve) {
  if (curve == "nistp256") return 32;
  if (curve == "nistp384") return 48;
  // 521 bits need 65 full bytes and one more bit, hence 66.
  if (curve == "nistp521") return 66;
  return 0;
}

Result<void> read_rsa(WireReader& r, OpensshPrivateKey& key) {
  key.n = to_bytes(r.string());
  key.e = to_bytes(r.string());
  key.d = to_bytes(r.string());
  key.iqmp = to_bytes(r.string());
  key.p = to_bytes(r.string());
  key.q = to_bytes(r.string());
  // One check covers all six reads, relying on the reader to remember an earlier fault.
  if (!r.ok()) return fail(fault_text(r.fault()));
  if (is_negative(key.n) || is_negative(key.e) || magnitude(key.n).empty() || magnitude(key.e).empty())
    return fail("the RSA public numbers are invalid");
  // Built from the private fields, with e before n, so that read_private_section can compare it
  // with the file's public blob. Going through magnitude drops surplus leading zeros first.
  key.public_blob = build_key_blob("ssh-rsa", {write_mpint(magnitude(key.e)), write_mpint(magnitude(key.n))});
  return {};
}

Result<void> read_ecdsa(WireReader& r, OpensshPrivateKey& key) {
  key.curve = std::string(r.text());
  key.point = to_bytes(r.string());
  key.scalar = to_bytes(r.string());
  if (!r.ok()) return fail(fault_text(r.fault()));
  // The curve is named twice, in the type and in its own field: "ecdsa-sha2-nistp256" must come
  // with "nistp256".
  if (key.type != "ecdsa-sha2-" + key.curve) return fail("the ECDSA curve does not match the key type");
  std::size_t size = ecdsa_scalar_bytes(key.curve);
  if (size == 0) return fail("unsupported ECDSA curve");
  // The size limit applies without leading zeros: a P-256 scalar with its top bit set takes 33
  // bytes as an mpint, 00 first, and still passes.
  auto mag = magnitude(key.scalar);
  if (is_negative(key.scalar) || mag.empty() || mag.size() > size)
    return fail("the ECDSA private scalar is invalid");
  key.public_blob = build_key_blob(key.type, {write_ssh_string(key.curve), write_ssh_string(key.point)});
  return {};
}

Result<void> read_ed25519(WireReader& r, OpensshPrivateKey& key) {
  key.ed_public = to_bytes(r.string());
  key.ed_secret = to_bytes(r.string());
  if (!r.ok()) return fail(fault_text(r.fault()));
  // Must come before the comparisons below, which read 32 bytes at fixed offsets.
  if (key.ed_public.size() != 32 || key.ed_secret.size() != 64)
    return fail("the Ed25519 key has the wrong length");
  // The second half of the private field is the public key, and the public
  // key must belong to the private value.
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> derived{};
  Bytes expanded(crypto_sign_SECRETKEYBYTES);
  // The first half of the private field is the seed. The public key derived from it must equal the
  // public field, which in turn must equal the second half; sodium_memcmp compares in constant
  // time.
  if (crypto_sign_seed_keypair(derived.data(), expanded.data(), key.ed_secret.data()) != 0 ||
      sodium_memcmp(derived.data(), key.ed_public.data(), 32) != 0 ||
      sodium_memcmp(key.ed_secret.data() + 32, key.ed_public.data(), 32) != 0)
    return fail("the Ed25519 private key does not match its public key");
  key.public_blob = build_key_blob("ssh-ed25519", {write_ssh_string(key.ed_public)});
  return {};
}

Result<Bytes> derive(const OpensshKeyFile& file, const CipherInfo& c, std::string_view passphrase) {
  // Key and IV must come from a single derivation of the full length. bcrypt_pbkdf interleaves its
  // blocks, so for aes256-ctr the 48 bytes do not begin with what a request for 32 would give.
  Bytes material(c.key_len + c.iv_len);
  if (!bcrypt_pbkdf(as_bytes(passphrase), file.salt, file.rounds, material))
    return fail("invalid key derivation parameters");
  return material;
}

Result<Bytes> decrypt_evp(const OpensshKeyFile& file, const CipherInfo& c, std::span<const std::uint8_t> key,
                          std::span<const std::uint8_t> iv) {
  ERR_clear_error();
  std::unique_ptr<EVP_CIPHER, OsslDeleter<EVP_CIPHER_free>> cipher(
      EVP_CIPHER_fetch(nullptr, c.evp_name, nullptr));
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx) return fail("cipher " + std::string(c.name) + " is not available");
  bool aead = c.mode == Mode::Aead;
  // The order matters for GCM: the cipher is chosen first, then the IV length, and only then are
  // key and IV loaded. OpenSSL's padding is off because the section has OpenSSH's own, which
  // read_private_section checks.
  if (EVP_DecryptInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, nullptr) != 1 ||
      (aead &&
       EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(iv.size()), nullptr) != 1) ||
      EVP_DecryptInit_ex2(ctx.get(), nullptr, key.data(), iv.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    return fail(openssl_error_text("cannot set up the cipher"));
  Bytes plain(file.section.size() + 32);
  int len = 0, tail = 0;
  if (EVP_DecryptUpdate(ctx.get(), plain.data(), &len, file.section.data(),
                        static_cast<int>(file.section.size())) != 1)
    return fail(std::string(kCryptoError));
  // The tag has to be in place before the final call, which verifies it. Without a tag (CTR, CBC)
  // a wrong passphrase gets through here as garbage and is noticed by the check values.
  if (aead && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(file.tag.size()),
                                  const_cast<std::uint8_t*>(file.tag.data())) != 1)
    return fail(std::string(kCryptoError));
  if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + len, &tail) != 1) {
    // Leaves no queued error behind for a later OpenSSL call on this thread to report.
    ERR_clear_error();
    return fail(std::string(kCryptoError));
  }
  plain.resize(static_cast<std::size_t>(len + tail));
  return plain;
}

// chacha20-poly1305@openssh.com with sequence number 0 and no length field:
// the Poly1305 key is the first 32 bytes of the stream (block 0), the data is
// encrypted from block 1 on, the tag covers the ciphertext.
Result<Bytes> decrypt_chachapoly(const OpensshKeyFile& file, std::span<const std::uint8_t> key) {
  std::array<std::uint8_t, crypto_stream_chacha20_NONCEBYTES> nonce{};
  std::array<std::uint8_t, crypto_onetimeauth_poly1305_KEYBYTES> poly_key{};
  crypto_stream_chacha20(poly_key.data(), poly_key.size(), nonce.data(), key.data());
  // The tag is verified before anything is decrypted, and the one-time key is wiped whichever way
  // that goes.
  int bad = crypto_onetimeauth_poly1305_verify(file.tag.data(), file.section.data(), file.section.size(),
                                               poly_key.data());
  sodium_memzero(poly_key.data(), poly_key.size());
  if (bad != 0) return fail(std::string(kCryptoError));
  Bytes plain(file.section.size());
  // The counter starts at 1 and a block is 64 bytes, so bytes 32 to 63 of the stream go unused.
  crypto_stream_chacha20_xor_ic(plain.data(), file.section.data(), file.section.size(), nonce.data(), 1,
                                key.data());
  return plain;
}

}  // namespace

Result<OpensshKeyFile> decode_openssh_key_file(std::string_view text) {
  auto body = pem_body(text);
  if (!body) return body.failure();
  // The reader works on `body`, which must outlive it; what the result keeps is copied out.
  WireReader r(*body);
  if (as_text(r.raw(kOpensshMagic.size())) != kOpensshMagic || !r.ok())
    return fail("not an openssh-key-v1 key");
  OpensshKeyFile file;
  file.cipher = std::string(r.text());
  file.kdf = std::string(r.text());
  auto kdf_options = r.string();
  std::uint32_t count = r.u32();
  if (!r.ok()) return fail(fault_text(r.fault()));
  // Looked up before the rest is read, because the tag length and block size below depend on it.
  const CipherInfo* cipher = find_cipher(file.cipher);
  if (cipher == nullptr) return fail("unsupported cipher " + file.cipher);
  // KDF and cipher must agree: "none" goes with an unencrypted key and empty options, "bcrypt"
  // with an encrypted one and options holding exactly a salt and a round count.
  if (file.kdf == "none") {
    if (file.encrypted()) return fail("encrypted key without a key derivation");
    if (!kdf_options.empty()) return fail("invalid KDF options");
  } else if (file.kdf == "bcrypt") {
    if (!file.encrypted()) return fail("key derivation for an unencrypted key");
    WireReader opts(kdf_options);
    file.salt = to_bytes(opts.string());
    file.rounds = opts.u32();
    if (!opts.ok() || opts.remaining() != 0 || file.rounds == 0) return fail("invalid KDF options");
    // Each round costs about 9 ms, and the count is the file's own: a crafted
    // 0xFFFFFFFF would keep a thread busy for a year.
    if (file.rounds > kMaxBcryptRounds)
      return fail("the key's bcrypt round count (" + std::to_string(file.rounds) + ") is beyond the " +
                  std::to_string(kMaxBcryptRounds) + " that key generators use");
  } else {
    return fail("unsupported KDF " + file.kdf);
  }
  if (count != 1) return fail("the key file must hold exactly one key");
  file.public_blob = to_bytes(r.string());
  file.section = to_bytes(r.string());
  // The tag follows the section without a length of its own, so its size comes from the cipher
  // table: 16 bytes for GCM and ChaCha20-Poly1305, otherwise none.
  file.tag = to_bytes(r.raw(cipher->tag_len));
  if (!r.ok()) return fail(fault_text(r.fault()));
  if (r.remaining() != 0) return fail("unexpected data after the key");
  if (file.section.size() % cipher->block != 0)
    return fail("the private section is not a whole number of blocks");
  return file;
}

Result<OpensshPrivateKey> read_private_section(std::span<const std::uint8_t> public_blob,
                                               std::span<const std::uint8_t> section, std::size_t block_size,
                                               bool decrypted) {
  WireReader r(section);
  std::uint32_t check1 = r.u32(), check2 = r.u32();
  if (!r.ok()) return fail(fault_text(r.fault()));
  // With a wrong passphrase the check values come out different.
  if (check1 != check2) return fail(decrypted ? std::string(kCryptoError) : "the check values differ");
  OpensshPrivateKey key;
  key.type = std::string(r.text());
  if (!r.ok()) return fail(fault_text(r.fault()));
  WireReader pub(public_blob);
  if (pub.text() != key.type || !pub.ok()) return fail("the public key does not match the private key");
  key.section = to_bytes(section);

  // Offset just past the type name. For "ssh-ed25519" that is 8 bytes of check values plus 4 + 11
  // for the name, so 23.
  std::size_t fields_start = section.size() - r.remaining();
  Result<void> read;
  if (key.type == "ssh-rsa") {
    key.kind = OpensshPrivateKey::Kind::Rsa;
    read = read_rsa(r, key);
  } else if (key.type.starts_with("ecdsa-sha2-")) {
    key.kind = OpensshPrivateKey::Kind::Ecdsa;
    read = read_ecdsa(r, key);
  } else if (key.type == "ssh-ed25519") {
    key.kind = OpensshPrivateKey::Kind::Ed25519;
    read = read_ed25519(r, key);
  } else {
    // Other kinds are carried as they are; their callers refuse or pass them on.
    key.public_blob = to_bytes(public_blob);
    // The field layout of such a type is not known here, so the comment and padding cannot be
    // located; key_fields stays unset and `section` carries the private data.
    return key;
  }
  if (!read) return read.failure();
  // What the type's reader consumed, without type name and comment. For Ed25519 that is (4 + 32) +
  // (4 + 64) = 104 bytes.
  key.key_fields = to_bytes(section.subspan(fields_start, section.size() - r.remaining() - fields_start));
  // The sizes are compared first because std::equal reads as many bytes from public_blob as the
  // rebuilt blob has.
  if (key.public_blob.size() != public_blob.size() ||
      !std::equal(key.public_blob.begin(), key.public_blob.end(), public_blob.begin()))
    return fail("the public key does not match the private key");

  // The text is dropped; reading it moves the reader on to the padding.
  r.string();  // comment
  if (!r.ok()) return fail(fault_text(r.fault()));
  auto padding = r.rest();
  // Padding is shorter than one block and counts up from 1. An Ed25519 section with an empty
  // comment is 131 bytes before padding, so with a block of 8 it ends in 01 02 03 04 05.
  if (padding.size() >= block_size) return fail("unexpected data after the key");
  for (std::size_t i = 0; i < padding.size(); ++i)
    if (padding[i] != i + 1) return fail("invalid padding");
  return key;
}

Result<OpensshPrivateKey> read_openssh_private_key(const OpensshKeyFile& file) {
  if (file.encrypted()) return fail("the key is encrypted");
  // 8 is the block size of "none" in the cipher table.
  return read_private_section(file.public_blob, file.section, 8, false);
}

Result<OpensshPrivateKey> decrypt_openssh_private_key(const OpensshKeyFile& file,
                                                      std::string_view passphrase) {
  const CipherInfo* c = find_cipher(file.cipher);
  if (c == nullptr || !file.encrypted()) return fail("the key is not encrypted");
  auto material = derive(file, *c, passphrase);
  if (!material) return material.failure();
  // `key` and `iv` are views into `material`, which must stay alive until decryption is done. For
  // ChaCha20-Poly1305 the IV is empty and not passed on.
  auto key = std::span<const std::uint8_t>(*material).first(c->key_len);
  auto iv = std::span<const std::uint8_t>(*material).subspan(c->key_len);
  auto plain = c->mode == Mode::ChaChaPoly ? decrypt_chachapoly(file, key) : decrypt_evp(file, *c, key, iv);
  if (!plain) return plain.failure();
  return read_private_section(file.public_blob, *plain, c->block, true);
}

}  // namespace tarnvik::ppk
