/*
 * Derives key bytes from a passphrase and salt with SHA-512 and a Blowfish-based hash.
 * bcrypt_pbkdf builds one 32-byte block per counter value: it hashes the salt with the counter,
 * XORs together the results of `rounds` bcrypt_hash calls and spreads the block over the output.
 * bcrypt_hash keys a fresh Blowfish state on every call, starting from tables that are computed
 * from pi on first use and then shared read-only. Digests and cipher state are wiped once they are
 * no longer needed.
 */
#include "ppk/bcrypt_pbkdf.hpp"

#include <array>
#include <memory>

#include <openssl/bn.h>
#include <openssl/sha.h>

namespace tarnvik::ppk {

namespace {

// 18 P-array words and four S-boxes of 256 words: 1042 words, or 33344 bits of pi.
constexpr std::size_t kInitWords = 18 + 4 * 256;

// Blowfish's initial P-array and S-boxes are the hexadecimal digits of the
// fractional part of pi, in order. Computed once with Machin's formula
// pi = 16 atan(1/5) - 4 atan(1/239) in fixed point, 64 guard bits.
struct BlowfishInit {
  std::array<std::uint32_t, kInitWords> words{};
};

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// factor * 2^bits * atan(1/x), by its alternating series, added into `sum`.
void add_arctan(BIGNUM* sum, unsigned x, unsigned factor, int bits) {
  // `term` holds 2^bits / x^(2k+1), and `part` is the scaled share of it for this k: with x = 5,
  // the step k = 1 subtracts factor * 2^bits / (3 * 125). The divisions truncate, so `term`
  // reaches zero and ends the loop, and the small errors stay within the caller's guard bits.
  BnPtr term(BN_new(), BN_free), part(BN_new(), BN_free);
  BN_one(term.get());
  BN_lshift(term.get(), term.get(), bits);
  BN_div_word(term.get(), x);
  const BN_ULONG x2 = static_cast<BN_ULONG>(x) * x;
  for (BN_ULONG k = 0; !BN_is_zero(term.get()); ++k) {
    BN_copy(part.get(), term.get());
    BN_mul_word(part.get(), factor);
    BN_div_word(part.get(), 2 * k + 1);
    if (k % 2 == 0)
      BN_add(sum, sum, part.get());
    else
      BN_sub(sum, sum, part.get());
    BN_div_word(term.get(), x2);
  }
}

BlowfishInit compute_init() {
  constexpr int kFracBits = static_cast<int>(kInitWords * 32);
  constexpr int kGuard = 64;
  BnPtr pi(BN_new(), BN_free);
  BN_zero(pi.get());
  add_arctan(pi.get(), 5, 16, kFracBits + kGuard);
  BnPtr other(BN_new(), BN_free);
  BN_zero(other.get());
  add_arctan(other.get(), 239, 4, kFracBits + kGuard);
  BN_sub(pi.get(), pi.get(), other.get());
  BN_rshift(pi.get(), pi.get(), kGuard);
  BN_mask_bits(pi.get(), kFracBits);  // drop the integer part 3

  std::array<std::uint8_t, kInitWords * 4> bytes{};
  // Padding to the full width keeps every word in its place whatever the leading bytes are; the
  // first four give words[0] = 0x243f6a88.
  BN_bn2binpad(pi.get(), bytes.data(), static_cast<int>(bytes.size()));
  BlowfishInit init;
  for (std::size_t i = 0; i < kInitWords; ++i) {
    init.words[i] = (std::uint32_t{bytes[4 * i]} << 24) | (std::uint32_t{bytes[4 * i + 1]} << 16) |
                    (std::uint32_t{bytes[4 * i + 2]} << 8) | std::uint32_t{bytes[4 * i + 3]};
  }
  return init;
}

const BlowfishInit& blowfish_init() {
  // A function-local static is initialised once even if several threads arrive together.
  static const BlowfishInit init = compute_init();
  return init;
}

struct Blowfish {
  std::array<std::uint32_t, 18> p;
  std::array<std::array<std::uint32_t, 256>, 4> s;

  Blowfish() {
    const auto& w = blowfish_init().words;
    for (std::size_t i = 0; i < 18; ++i) p[i] = w[i];
    // Box b starts at word 18 + 256 * b, so the last one covers words 786 to 1041.
    for (std::size_t b = 0; b < 4; ++b)
      for (std::size_t i = 0; i < 256; ++i) s[b][i] = w[18 + 256 * b + i];
  }
  // Not copyable, so the destructor's wipe covers the one key schedule there is.
  Blowfish(const Blowfish&) = delete;
  Blowfish& operator=(const Blowfish&) = delete;
  ~Blowfish() {
    OPENSSL_cleanse(p.data(), sizeof p);
    OPENSSL_cleanse(s.data(), sizeof s);
  }

  std::uint32_t f(std::uint32_t x) const {
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xff]) ^ s[2][(x >> 8) & 0xff]) + s[3][x & 0xff];
  }

  void encipher(std::uint32_t& left, std::uint32_t& right) const {
    // The halves trade roles within a pass instead of being swapped, so eight passes make 16
    // rounds and use p[1] to p[16]. The crossed assignment at the end belongs to the cipher.
    std::uint32_t l = left ^ p[0], r = right;
    for (std::size_t i = 1; i <= 16; i += 2) {
      r ^= f(l) ^ p[i];
      l ^= f(r) ^ p[i + 1];
    }
    left = r ^ p[17];
    right = l;
  }

  // Next 4 bytes of `data`, big-endian, cycling over it.
  static std::uint32_t stream_word(std::span<const std::uint8_t> data, std::size_t& at) {
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i) {
      // `at` may rest at data.size() between calls, and `data` must not be empty. With a 64-byte
      // key the 18 P words take 72 bytes, so the last two reuse bytes 0 to 7.
      if (at >= data.size()) at = 0;
      w = (w << 8) | data[at++];
    }
    return w;
  }

  // Eksblowfish ExpandKey(state, salt, key); an empty salt is the plain
  // key schedule used by the cost loop.
  void expand(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> key) {
    std::size_t at = 0;
    for (auto& word : p) word ^= stream_word(key, at);
    at = 0;
    // `l` and `r` carry over from pair to pair and encipher already uses the entries just
    // replaced, so the order of the pairs matters. The salt position runs on too: nine P pairs use
    // 72 bytes, so with a 64-byte salt the S-boxes begin at byte 8.
    std::uint32_t l = 0, r = 0;
    auto next = [&](std::uint32_t& a, std::uint32_t& b) {
      if (!salt.empty()) {
        l ^= stream_word(salt, at);
        r ^= stream_word(salt, at);
      }
      encipher(l, r);
      a = l;
      b = r;
    };
    for (std::size_t i = 0; i < 18; i += 2) next(p[i], p[i + 1]);
    for (auto& box : s)
      for (std::size_t i = 0; i < 256; i += 2) next(box[i], box[i + 1]);
  }
};

constexpr std::size_t kHashSize = 32;

void bcrypt_hash(const std::uint8_t (&sha_pass)[64], const std::uint8_t (&sha_salt)[64],
                 std::uint8_t (&out)[kHashSize]) {
  static constexpr char kMagic[] = "OxychromaticBlowfishSwatDynamite";
  Blowfish bf;
  bf.expand(sha_salt, sha_pass);
  // Salt first, then passphrase: the other order would give different keys.
  for (int i = 0; i < 64; ++i) {
    bf.expand({}, sha_salt);
    bf.expand({}, sha_pass);
  }
  std::array<std::uint32_t, 8> data{};
  std::size_t at = 0;
  // The length kHashSize leaves out the literal's terminating zero.
  auto magic = std::span(reinterpret_cast<const std::uint8_t*>(kMagic), kHashSize);
  for (auto& w : data) w = Blowfish::stream_word(magic, at);
  for (int i = 0; i < 64; ++i)
    for (std::size_t b = 0; b < data.size(); b += 2) bf.encipher(data[b], data[b + 1]);
  for (std::size_t i = 0; i < data.size(); ++i) {  // little-endian words
    out[4 * i + 0] = static_cast<std::uint8_t>(data[i]);
    out[4 * i + 1] = static_cast<std::uint8_t>(data[i] >> 8);
    out[4 * i + 2] = static_cast<std::uint8_t>(data[i] >> 16);
    out[4 * i + 3] = static_cast<std::uint8_t>(data[i] >> 24);
  }
  OPENSSL_cleanse(data.data(), sizeof data);
}

}  // namespace

bool bcrypt_pbkdf(std::span<const std::uint8_t> passphrase, std::span<const std::uint8_t> salt,
                  std::uint32_t rounds, std::span<std::uint8_t> out) {
  // Refused before `out` is touched. An empty salt is accepted, since the counter is still hashed.
  if (rounds < 1 || out.empty() || out.size() > kHashSize * kHashSize || salt.size() > (1u << 20))
    return false;
  // `stride` is the number of blocks and `amount` the most bytes taken from one. For 48 bytes they
  // are 2 and 24: block 1 fills the even positions, block 2 the odd ones.
  const std::size_t stride = (out.size() + kHashSize - 1) / kHashSize;
  const std::size_t amount = (out.size() + stride - 1) / stride;

  std::uint8_t sha_pass[64], sha_salt[64], tmp[kHashSize], acc[kHashSize];
  SHA512(passphrase.data(), passphrase.size(), sha_pass);
  Bytes count_salt(salt.begin(), salt.end());
  count_salt.resize(salt.size() + 4);

  std::size_t left = out.size();
  for (std::uint32_t count = 1; left > 0; ++count) {
    count_salt[salt.size() + 0] = static_cast<std::uint8_t>(count >> 24);
    count_salt[salt.size() + 1] = static_cast<std::uint8_t>(count >> 16);
    count_salt[salt.size() + 2] = static_cast<std::uint8_t>(count >> 8);
    count_salt[salt.size() + 3] = static_cast<std::uint8_t>(count);
    SHA512(count_salt.data(), count_salt.size(), sha_salt);
    bcrypt_hash(sha_pass, sha_salt, tmp);
    std::copy(std::begin(tmp), std::end(tmp), std::begin(acc));
    // The first result is already in `acc`, so one round skips this loop; later rounds use the
    // hash of the previous result as their salt.
    for (std::uint32_t r = 1; r < rounds; ++r) {
      SHA512(tmp, sizeof tmp, sha_salt);
      bcrypt_hash(sha_pass, sha_salt, tmp);
      for (std::size_t j = 0; j < kHashSize; ++j) acc[j] ^= tmp[j];
    }
    // Output bytes are spread over the key so that every block depends on all.
    std::size_t i = 0;
    for (; i < std::min(amount, left); ++i) {
      std::size_t dest = i * stride + (count - 1);
      // Uneven sizes end here: for 97 bytes (stride 4, amount 25) block 2 would put its 25th byte
      // at 97, so it gives 24.
      if (dest >= out.size()) break;
      out[dest] = acc[i];
    }
    left -= i;
  }
  // OPENSSL_cleanse, because a plain memset of dying buffers may be optimised away.
  OPENSSL_cleanse(sha_pass, sizeof sha_pass);
  OPENSSL_cleanse(sha_salt, sizeof sha_salt);
  OPENSSL_cleanse(tmp, sizeof tmp);
  OPENSSL_cleanse(acc, sizeof acc);
  return true;
}

}  // namespace tarnvik::ppk
