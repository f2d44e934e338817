#include "ppk/ppk_export.hpp"

#include "ppk/openssh_key_parser.hpp"
#include "ppk/ppk_writer.hpp"
#include "ppk/putty_reader.hpp"
#include "ppk/rsa_ops.hpp"
#include "ppk/text.hpp"
#include "ppk/wire.hpp"
#include "util/utf8.hpp"

namespace tarnvik::ppk {

namespace {

constexpr std::string_view kPkcs1Begin = "-----BEGIN RSA PRIVATE KEY-----";

Result<SecretText> from_pkcs1(std::string_view text, std::string_view comment) {
  auto rsa = read_pkcs1_pem(text);
  if (!rsa) return rsa.failure();
  Bytes pub = build_key_blob("ssh-rsa", {write_mpint(rsa->e), write_mpint(rsa->n)});
  Bytes priv = write_mpint(rsa->d);
  append(priv, write_mpint(rsa->p));
  append(priv, write_mpint(rsa->q));
  append(priv, write_mpint(rsa->qinv));
  return write_ppk_v3("ssh-rsa", comment, pub, priv);
}

// A stored RSA number as a positive magnitude: empty or negative is refused,
// one leading zero byte (the sign byte) dropped.
Result<std::span<const std::uint8_t>> rsa_magnitude(std::span<const std::uint8_t> mpint, const char* error) {
  if (mpint.empty() || (mpint[0] & 0x80) != 0) return fail(error);
  if (mpint[0] == 0) mpint = mpint.subspan(1);
  return mpint;
}

Result<Bytes> rsa_private_blob(const OpensshPrivateKey& key) {
  auto d = rsa_magnitude(key.d, "RSA private exponent is invalid");
  if (!d) return d.failure();
  auto p = rsa_magnitude(key.p, "RSA prime p is invalid");
  if (!p) return p.failure();
  auto q = rsa_magnitude(key.q, "RSA prime q is invalid");
  if (!q) return q.failure();
  auto iqmp = rsa_magnitude(key.iqmp, "RSA iqmp is invalid");
  if (!iqmp) return iqmp.failure();
  Bytes blob = write_mpint(*d);
  append(blob, write_mpint(*p));
  append(blob, write_mpint(*q));
  append(blob, write_mpint(*iqmp));
  return blob;
}

Result<SecretText> from_openssh(std::string_view text, std::optional<std::string_view> passphrase,
                                std::string_view comment) {
  auto file = decode_openssh_key_file(text);
  if (!file) return fail("Failed to parse private key: " + file.error());
  Result<OpensshPrivateKey> key = Failure{};
  if (file->encrypted()) {
    std::string_view pass = passphrase ? util::trim_unicode_whitespace(*passphrase) : std::string_view();
    if (pass.empty()) return fail("This private key is encrypted. Save its passphrase in Keychain first.");
    key = decrypt_openssh_private_key(*file, pass);
    if (!key) return fail("Failed to decrypt private key: " + key.error());
  } else {
    key = read_openssh_private_key(*file);
    if (!key) return fail("Failed to parse private key: " + key.error());
  }

  Bytes priv;
  switch (key->kind) {
    case OpensshPrivateKey::Kind::Ecdsa: {
      // Leading zeros of the fixed-size scalar fall away in write_mpint.
      std::size_t start = 0;
      while (start < key->scalar.size() && key->scalar[start] == 0) ++start;
      priv = write_mpint(std::span<const std::uint8_t>(key->scalar).subspan(start));
      break;
    }
    case OpensshPrivateKey::Kind::Ed25519:
      priv = write_ssh_string(std::span<const std::uint8_t>(key->ed_secret).first(32));
      break;
    case OpensshPrivateKey::Kind::Rsa: {
      auto blob = rsa_private_blob(*key);
      if (!blob) return blob.failure();
      priv = std::move(*blob);
      break;
    }
    case OpensshPrivateKey::Kind::Other:
      return fail("Only RSA, ECDSA, and Ed25519 private keys can be exported as PPK");
  }
  return write_ppk_v3(key->type, comment, key->public_blob, priv);
}

}  // namespace

Result<SecretText> private_key_to_ppk(std::string_view key_text, std::optional<std::string_view> passphrase,
                                      std::optional<std::string_view> comment_arg) {
  std::string_view text = util::trim_unicode_whitespace(key_text);
  if (text.empty()) return fail("Private key content is empty");
  std::string_view comment = comment_arg ? util::trim_unicode_whitespace(*comment_arg) : std::string_view();
  if (text.starts_with(kPuttyPrefix)) {
    SecretText out(text);
    out += '\n';
    return out;
  }
  if (text.find(kPkcs1Begin) != std::string_view::npos) return from_pkcs1(text, comment);
  return from_openssh(text, passphrase, comment);
}

}  // namespace tarnvik::ppk
