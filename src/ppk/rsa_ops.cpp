/*
 * Builds and reads RSA private keys through OpenSSL, with both directions sharing compute_crt and
 * check_key. rsa_pkcs1_pem goes from raw numbers to a key object, checks it and encodes it;
 * read_pkcs1_pem decodes a PEM, pulls the numbers out and checks the key before returning them.
 * Both start by emptying OpenSSL's per-thread error queue, because openssl_error_text reports the
 * newest entry there and an older failure would otherwise be blamed.
 */
#include "ppk/rsa_ops.hpp"

#include <openssl/core_names.h>

#include "ppk/openssl_util.hpp"

namespace tarnvik::ppk {

// Call this right after the failing OpenSSL call: it takes the newest queued error, then empties
// the queue. The fallback is used when the queue is empty or OpenSSL has no text for the code.
std::string openssl_error_text(const char* fallback) {
  unsigned long code = ERR_peek_last_error();
  const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
  std::string text = reason != nullptr ? reason : fallback;
  ERR_clear_error();
  return text;
}

namespace {

// For the public numbers n and e; private ones go through secret_bn_from.
BnPtr bn_from(std::span<const std::uint8_t> bytes) {
  return BnPtr(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

// For private numbers: OSSL_PARAM_BLD copies a secure number into its secure
// block, which OSSL_PARAM_free cleanses; any other number goes into a block
// that is freed as it is.
BnPtr secret_bn_from(std::span<const std::uint8_t> bytes) {
  BnPtr bn(BN_secure_new());
  // The bytes are read as an unsigned big-endian number into the secure BIGNUM made above; passing
  // nullptr instead would create an ordinary one.
  if (!bn || BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), bn.get()) == nullptr) return BnPtr();
  return bn;
}

Bytes bn_bytes(const BIGNUM* bn) {
  Bytes out(static_cast<std::size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, out.data());
  // BN_num_bytes gives 0 for the number zero, so one zero byte is added to keep the result from
  // being empty.
  if (out.empty()) out.push_back(0);
  return out;
}

// d mod (p-1), d mod (q-1), q^-1 mod p; secure, as they are private.
struct Crt {
  BnPtr dmp1{BN_secure_new()}, dmq1{BN_secure_new()}, iqmp{BN_secure_new()};
};

// With p = 11, q = 5 and d = 27 this gives dmp1 = 27 mod 10 = 7, dmq1 = 27 mod 4 = 3 and iqmp = 9,
// since 5 * 9 = 45 = 1 mod 11. Swapping p and q would change the coefficient, so their order
// matters.
Result<Crt> compute_crt(const BIGNUM* d, const BIGNUM* p, const BIGNUM* q) {
  BnCtxPtr ctx(BN_CTX_secure_new());
  BnPtr p1(BN_dup(p)), q1(BN_dup(q));
  Crt crt;
  if (!ctx || !p1 || !q1 || !crt.dmp1 || !crt.dmq1 || !crt.iqmp) return fail("out of memory");
  // Must come before the reductions: a prime of 1 would make p-1 zero, and nothing can be reduced
  // modulo zero.
  if (BN_cmp(p, BN_value_one()) <= 0 || BN_cmp(q, BN_value_one()) <= 0)
    return fail("the primes must be greater than 1");
  if (BN_sub_word(p1.get(), 1) != 1 || BN_sub_word(q1.get(), 1) != 1 ||
      BN_mod(crt.dmp1.get(), d, p1.get(), ctx.get()) != 1 ||
      BN_mod(crt.dmq1.get(), d, q1.get(), ctx.get()) != 1)
    return fail(openssl_error_text("cannot compute the CRT exponents"));
  // Fails when p and q share a factor, for example when they are equal. The returned pointer is
  // iqmp itself, so it is not freed separately.
  if (BN_mod_inverse(crt.iqmp.get(), q, p, ctx.get()) == nullptr)
    return fail(openssl_error_text("q has no inverse modulo p"));
  return crt;
}

// OpenSSL's full key check and the pairwise (sign/verify) check.
Result<void> check_key(EVP_PKEY* pkey) {
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
  if (!ctx) return fail(openssl_error_text("out of memory"));
  // Compared with 1 because OpenSSL can also return a negative value for failure, which a plain
  // truth test would accept.
  if (EVP_PKEY_check(ctx.get()) != 1) return fail(openssl_error_text("key check failed"));
  if (EVP_PKEY_pairwise_check(ctx.get()) != 1) return fail(openssl_error_text("pairwise check failed"));
  return {};
}

// Returning 0 reports that no passphrase could be supplied, so decoding an encrypted PEM fails.
int refuse_passphrase_cb(char*, std::size_t, std::size_t*, const OSSL_PARAM*, void*) { return 0; }

}  // namespace

Result<SecretText> rsa_pkcs1_pem(std::span<const std::uint8_t> n_bytes, std::span<const std::uint8_t> e_bytes,
                                 std::span<const std::uint8_t> d_bytes, std::span<const std::uint8_t> p_bytes,
                                 std::span<const std::uint8_t> q_bytes) {
  ERR_clear_error();
  BnPtr n = bn_from(n_bytes), e = bn_from(e_bytes), d = secret_bn_from(d_bytes), p = secret_bn_from(p_bytes),
        q = secret_bn_from(q_bytes);
  if (!n || !e || !d || !p || !q) return fail("Invalid RSA key components: out of memory");
  auto crt = compute_crt(d.get(), p.get(), q.get());
  if (!crt) return fail("Invalid RSA key components: " + crt.error());

  // The builder keeps pointers to the pushed numbers until OSSL_PARAM_BLD_to_param copies them, so
  // n to q and crt must stay alive until then.
  ParamBldPtr bld(OSSL_PARAM_BLD_new());
  if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, crt->dmp1.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, crt->dmq1.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, crt->iqmp.get()) != 1)
    return fail("Invalid RSA key components: " + openssl_error_text("cannot build key parameters"));
  ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) != 1)
    return fail("Invalid RSA key components: " + openssl_error_text("cannot make the key"));
  PkeyPtr pkey(raw);

  auto checked = check_key(pkey.get());
  if (!checked) return fail("RSA key failed validation: " + checked.error());

  // "type-specific" selects the PKCS#1 layout instead of PKCS#8. No cipher is set, so the PEM
  // comes out unencrypted.
  EncoderCtxPtr enc(
      OSSL_ENCODER_CTX_new_for_pkey(pkey.get(), EVP_PKEY_KEYPAIR, "PEM", "type-specific", nullptr));
  unsigned char* data = nullptr;
  std::size_t len = 0;
  // A context can be created even when no encoder fits, so the number of encoders is tested as
  // well.
  if (!enc || OSSL_ENCODER_CTX_get_num_encoders(enc.get()) == 0 ||
      OSSL_ENCODER_to_data(enc.get(), &data, &len) != 1)
    return fail("Failed to encode RSA PEM: " + openssl_error_text("no PKCS#1 encoder"));
  SecretText pem(reinterpret_cast<const char*>(data), len);
  // OpenSSL allocated this buffer and it holds the private key, so it is wiped as it is freed; pem
  // already has its own copy.
  OPENSSL_clear_free(data, len);
  return pem;
}

Result<RsaNumbers> read_pkcs1_pem(std::string_view text) {
  ERR_clear_error();
  EVP_PKEY* raw = nullptr;
  DecoderCtxPtr dec(
      OSSL_DECODER_CTX_new_for_pkey(&raw, "PEM", "type-specific", "RSA", EVP_PKEY_KEYPAIR, nullptr, nullptr));
  if (!dec) return fail("Failed to parse RSA private key: " + openssl_error_text("no PKCS#1 decoder"));
  // Without a callback of our own OpenSSL would ask on the terminal.
  OSSL_DECODER_CTX_set_passphrase_cb(dec.get(), refuse_passphrase_cb, nullptr);
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t len = text.size();
  if (OSSL_DECODER_from_data(dec.get(), &data, &len) != 1 || raw == nullptr) {
    if (raw != nullptr) EVP_PKEY_free(raw);
    return fail("Failed to parse RSA private key: " + openssl_error_text("not a PKCS#1 RSA private key"));
  }
  PkeyPtr pkey(raw);

  // OpenSSL allocates a new BIGNUM for the caller, which BnPtr takes over. A number the key lacks
  // comes back as an empty pointer.
  auto get = [&](const char* name) -> BnPtr {
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(pkey.get(), name, &bn) != 1) return BnPtr();
    return BnPtr(bn);
  };
  BnPtr n = get(OSSL_PKEY_PARAM_RSA_N), e = get(OSSL_PKEY_PARAM_RSA_E), d = get(OSSL_PKEY_PARAM_RSA_D);
  BnPtr p = get(OSSL_PKEY_PARAM_RSA_FACTOR1), q = get(OSSL_PKEY_PARAM_RSA_FACTOR2);
  // Lookups of absent numbers may leave errors queued, which later failure texts would pick up.
  ERR_clear_error();
  if (!n || !e || !d) return fail("Failed to parse RSA private key: the key has no private exponent");

  // The stored CRT values are not trusted: q^-1 mod p is computed here and
  // the whole key checked, so a damaged file is refused, not exported.
  BnPtr qinv;
  // Without both primes there is nothing to compute, and the tests below name the missing one.
  if (p && q) {
    auto crt = compute_crt(d.get(), p.get(), q.get());
    if (!crt) return fail("Failed to prepare RSA private key: " + crt.error());
    auto checked = check_key(pkey.get());
    if (!checked) return fail("Failed to prepare RSA private key: " + checked.error());
    // The two exponents are dropped, as RsaNumbers carries just the coefficient.
    qinv = std::move(crt->iqmp);
  }
  if (!p) return fail("RSA private key is missing prime p");
  if (!q) return fail("RSA private key is missing prime q");
  if (!qinv) return fail("RSA private key is missing qinv");
  // Filled by position in the order n, e, d, p, q, qinv; the fields share one type, so a swap
  // would still compile.
  return RsaNumbers{bn_bytes(n.get()), bn_bytes(e.get()), bn_bytes(d.get()),
                    bn_bytes(p.get()), bn_bytes(q.get()), bn_bytes(qinv.get())};
}

}  // namespace tarnvik::ppk
