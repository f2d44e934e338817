/*
 * Generates an RSA, ECDSA or Ed25519 key with OpenSSL and turns it into OpenSSH's private key text
 * and public key line. generate picks the algorithm and passes the OpenSSL key to the matching
 * *_parts function, which lays its numbers out as a public blob and private fields.
 * generate_key_pair hands those parts to the writer, encrypted or not, and builds the public line
 * from the same blob, so both halves describe one key.
 */
#include "ppk/key_generation.hpp"

#include <openssl/core_names.h>

#include "ppk/openssh_writer.hpp"
#include "ppk/openssl_util.hpp"
#include "ppk/text.hpp"
#include "ppk/wire.hpp"

namespace tarnvik::ppk {

namespace {

// The parts of an OpenSSH key file: the public blob, the private fields
// after the type name.
struct KeyParts {
  // Kept apart from `key_fields`, because the writers take the type name as an argument of its
  // own.
  std::string type;
  Bytes public_blob;
  Bytes key_fields;
};

// Reads one number of the key as big-endian bytes and encodes it as an SSH mpint. OpenSSL
// allocates the BIGNUM because `raw` starts out null, and BnPtr then owns it.
Result<Bytes> bn_param(const EVP_PKEY* key, const char* name) {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return fail(openssl_error_text("missing key number"));
  BnPtr bn(raw);
  Bytes out(static_cast<std::size_t>(BN_num_bytes(bn.get())));
  BN_bn2bin(bn.get(), out.data());
  return write_mpint(out);
}

Result<KeyParts> rsa_parts(const EVP_PKEY* key) {
  // OpenSSH's order: n, e, d, iqmp, p, q; OpenSSL's coefficient is q⁻¹ mod p.
  const char* names[] = {OSSL_PKEY_PARAM_RSA_N,       OSSL_PKEY_PARAM_RSA_E,
                         OSSL_PKEY_PARAM_RSA_D,       OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
                         OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2};
  Bytes mp[6];
  for (int i = 0; i < 6; ++i) {
    auto value = bn_param(key, names[i]);
    if (!value) return value.failure();
    mp[i] = std::move(*value);
  }
  // The public blob wants e before n, the reverse of the private fields, hence mp[1] before mp[0].
  KeyParts parts{"ssh-rsa", build_key_blob("ssh-rsa", {mp[1], mp[0]}), {}};
  for (const auto& m : mp) append(parts.key_fields, m);
  return parts;
}

Result<KeyParts> ecdsa_parts(const EVP_PKEY* key) {
  // An uncompressed P-256 point: one format byte and two 32-byte coordinates. The length check
  // turns away any shorter form.
  std::uint8_t point[65];
  std::size_t point_len = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &point_len) != 1 ||
      point_len != sizeof point)
    return fail(openssl_error_text("missing public point"));
  auto d = bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY);
  if (!d) return d.failure();
  const std::span<const std::uint8_t> q(point, point_len);
  KeyParts parts{"ecdsa-sha2-nistp256",
                 build_key_blob("ecdsa-sha2-nistp256", {write_ssh_string("nistp256"), write_ssh_string(q)}),
                 {}};
  append(parts.key_fields, write_ssh_string("nistp256"));
  append(parts.key_fields, write_ssh_string(q));
  append(parts.key_fields, *d);
  return parts;
}

Result<KeyParts> ed25519_parts(const EVP_PKEY* key) {
  Bytes seed(32), pub(32);
  std::size_t seed_len = seed.size(), pub_len = pub.size();
  if (EVP_PKEY_get_raw_private_key(key, seed.data(), &seed_len) != 1 ||
      EVP_PKEY_get_raw_public_key(key, pub.data(), &pub_len) != 1 || seed_len != 32 || pub_len != 32)
    return fail(openssl_error_text("missing Ed25519 key bytes"));
  // The 64-byte secret repeats the public key in its second half, and read_ed25519 in the parser
  // refuses a key where the two differ.
  Bytes secret = seed;  // OpenSSH keeps seed and public key together
  append(secret, pub);
  KeyParts parts{"ssh-ed25519", build_key_blob("ssh-ed25519", {write_ssh_string(pub)}), {}};
  append(parts.key_fields, write_ssh_string(pub));
  append(parts.key_fields, write_ssh_string(secret));
  return parts;
}

Result<KeyParts> generate(std::string_view algorithm) {
  // Drops errors left on this thread by earlier OpenSSL calls, so that a failure below is not
  // reported with their text.
  ERR_clear_error();
  if (algorithm == "RSA") {
    // The bit count is a variadic argument that OpenSSL reads as a size_t; a plain int would have
    // the wrong width on 64-bit platforms.
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(2048)));
    if (!key) return fail(openssl_error_text("key generation failed"));
    return rsa_parts(key.get());
  }
  if (algorithm == "ECDSA") {
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) return fail(openssl_error_text("key generation failed"));
    return ecdsa_parts(key.get());
  }
  if (algorithm == "Ed25519") {
    PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) return fail(openssl_error_text("key generation failed"));
    return ed25519_parts(key.get());
  }
  // Names are matched exactly, including case: "rsa" ends up here.
  return fail("Unsupported key algorithm: " + std::string(algorithm));
}

// A comment ends the public key line, so it must stay on that line.
bool is_one_line(std::string_view text) {
  // The explicit length 3 keeps the zero byte in the set; without it the literal would end before
  // that byte.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

Result<GeneratedKeyPair> generate_key_pair(std::string_view algorithm,
                                           std::optional<std::string_view> passphrase,
                                           std::string_view comment) {
  // Checked first, so a bad comment costs no key generation.
  if (!is_one_line(comment)) return fail("The key comment must be a single line");
  auto parts = generate(algorithm);
  if (!parts) return parts.failure();

  // An empty passphrase counts as none, so it never reaches the encrypting writer.
  auto text = passphrase && !passphrase->empty()
                  ? write_encrypted_openssh_private_key(parts->type, parts->public_blob, parts->key_fields,
                                                        comment, *passphrase)
                  : write_openssh_private_key(parts->type, parts->public_blob, parts->key_fields, comment);
  if (!text) return text.failure();

  GeneratedKeyPair pair;
  pair.private_key = std::move(*text);
  pair.public_key = parts->type + " " + base64_encode(parts->public_blob);
  // Without a comment the line ends right after the base64, with no trailing space.
  if (!comment.empty()) pair.public_key += " " + std::string(comment);
  return pair;
}

}  // namespace tarnvik::ppk
