// The primitives under the envelope, checked against independent tools.
#include <gtest/gtest.h>

#include <sodium.h>

#include <fstream>
#include <random>

#include "storage/aes_gcm.hpp"
#include "storage/key_derivation.hpp"
#include "storage/oracle.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"
#include "util/hex.hpp"
#include "util/time_stamp.hpp"

namespace tarnvik::storage {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

TEST(Base64, EncodesTheStandardAlphabetWithPadding) {
  const std::pair<std::string_view, std::string_view> cases[] = {{"", ""},
                                                                 {"f", "Zg=="},
                                                                 {"fo", "Zm8="},
                                                                 {"foo", "Zm9v"},
                                                                 {"foob", "Zm9vYg=="},
                                                                 {"\xfb\xff", "+/8="},
                                                                 {"\xff\xff\xff", "////"}};
  for (auto [raw, text] : cases) {
    EXPECT_EQ(util::base64_encode(raw), text);
    auto back = util::base64_decode(text);
    ASSERT_TRUE(back) << text << ": " << back.error();
    EXPECT_EQ(*back, bytes_of(raw));
  }
}

TEST(Base64, RejectsEveryNonCanonicalText) {
  const std::string_view bad[] = {
      "Zg",  // padding missing
      "Zg=",  // padding short
      "Zm8",  // padding missing
      "Zh==",  // unused bits not zero
      "Zm9=",  // unused bits not zero
      "Zg==Zg==",  // padding inside
      "Z===",  // three pad characters
      "=Zg=",  // pad first
      "Zm9v\n",  // line break
      "Zm9v Zm9v",  // blank
      "Zm\n9v",  // line break inside
      "Zm9-",  // URL alphabet
      "Zm9_",  // URL alphabet
      "Zg==\r\n",  // CR LF after
  };
  for (auto text : bad) EXPECT_FALSE(util::base64_decode(text)) << '"' << text << '"';
}

// libsodium's strict decoder accepts exactly the canonical texts; ours must
// agree with it on arbitrary input, including near-misses of valid text.
TEST(Base64, AgreesWithLibsodiumOnRandomInput) {
  ASSERT_GE(sodium_init(), 0);
  std::mt19937 rng(7);
  const std::string alphabet = "ABCZaz09+/=\n -_";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    if (round % 2 == 0) {
      std::vector<std::uint8_t> raw(rng() % 10);
      for (auto& b : raw) b = static_cast<std::uint8_t>(rng());
      text = util::base64_encode(raw);
      if (!text.empty()) text[rng() % text.size()] = alphabet[rng() % alphabet.size()];
    } else {
      text.resize(rng() % 9);
      for (auto& c : text) c = alphabet[rng() % alphabet.size()];
    }
    std::vector<unsigned char> out(text.size() + 3);
    std::size_t len = 0;
    const bool sodium_ok = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len,
                                             nullptr, sodium_base64_VARIANT_ORIGINAL) == 0;
    auto ours = util::base64_decode(text);
    ASSERT_EQ(ours.ok(), sodium_ok) << '"' << text << '"';
    if (sodium_ok)
      EXPECT_EQ(*ours, std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<long>(len)));
  }
}

TEST(KeyDerivation, Argon2idMatchesTheArgon2Tool) {
  const std::pair<std::string, std::string> cases[] = {
      {"basic-person", "a1a2a3a4a5a6a7a8a9aaabacadaeafb0"},
      {"  padded id  ", "ffeeddccbbaa99887766554433221101"},
      {"\xc3\xa4\xe2\x82\xac unicode", "0102030405060708"},  // 8 bytes: the shortest allowed
  };
  for (const auto& [password, salt_hex] : cases) {
    auto key = argon2id_derive(password, from_hex(salt_hex));
    ASSERT_TRUE(key) << key.error();
    auto oracle = testing::run_oracle({"kdf", password, salt_hex});
    ASSERT_EQ(oracle.exit_code, 0) << oracle.err;
    EXPECT_EQ(util::to_hex(key->bytes()), trimmed(oracle.out)) << password;
  }
}

TEST(KeyDerivation, Argon2idRefusesASaltShorterThanEightBytes) {
  const std::vector<std::uint8_t> seven(7, 0x42);
  auto key = argon2id_derive("pw", seven);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "Argon2id key derivation failed: Salt is too short");
  // An empty password is a valid password.
  EXPECT_TRUE(argon2id_derive("", std::vector<std::uint8_t>(16, 1)));
}

TEST(KeyDerivation, LegacyKeyIsSha256OfThePrefixedIdBytesAsGiven) {
  for (std::string id : {"", "abc", " abc ", "ABC", "0123456789abcdef0123456789abcdef"}) {
    auto key = derive_legacy_key(id);
    ASSERT_TRUE(key);
    auto oracle = testing::run_oracle({"legacy-key", id});
    ASSERT_EQ(oracle.exit_code, 0) << oracle.err;
    EXPECT_EQ(util::to_hex(key->bytes()), trimmed(oracle.out)) << '"' << id << '"';
  }
  EXPECT_FALSE(*derive_legacy_key("abc") == *derive_legacy_key("ABC"));
  EXPECT_FALSE(*derive_legacy_key("abc") == *derive_legacy_key(" abc"));
}

TEST(AesGcm, RoundTripsAndInteroperatesWithPythonCryptography) {
  tarnvik::testing::TempDir dir;
  Key32 key;
  ASSERT_TRUE(thread_random_fill({key.data(), Key32::kSize}));
  std::array<std::uint8_t, kNonceSize> nonce{};
  ASSERT_TRUE(os_random_fill(nonce));
  auto cipher = Aes256Gcm::create(key);
  ASSERT_TRUE(cipher);
  for (std::string plaintext : {std::string(), std::string("[]"), std::string(100000, 'x')}) {
    auto sealed = cipher->encrypt(nonce, plaintext);
    ASSERT_TRUE(sealed);
    ASSERT_EQ(sealed->size(), plaintext.size() + kTagSize);
    auto opened = cipher->decrypt(nonce, *sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, plaintext);
  }

  // python3-cryptography opens what we seal with the same raw key and nonce.
  const std::string plaintext = R"([{"id":"x"}])";
  auto sealed = cipher->encrypt(nonce, plaintext);
  ASSERT_TRUE(sealed);
  tarnvik::testing::ProcessOptions opts;
  opts.args = {"-c",
               "import sys;from cryptography.hazmat.primitives.ciphers.aead import AESGCM;"
               "k,n,d=(bytes.fromhex(a) for a in sys.argv[1:4]);"
               "sys.stdout.buffer.write(AESGCM(k).decrypt(n,d,None))",
               util::to_hex(key.bytes()), util::to_hex(nonce), util::to_hex(*sealed)};
  opts.env = tarnvik::testing::base_env(dir.path());
  auto py = tarnvik::testing::run_process("/usr/bin/python3", opts);
  ASSERT_EQ(py.exit_code, 0) << py.err;
  EXPECT_EQ(py.out, plaintext);
}

TEST(AesGcm, EveryTamperingFailsWithTheSameDetailFreeText) {
  Key32 key;
  ASSERT_TRUE(thread_random_fill({key.data(), Key32::kSize}));
  std::array<std::uint8_t, kNonceSize> nonce{};
  auto cipher = Aes256Gcm::create(key);
  ASSERT_TRUE(cipher);
  auto sealed = cipher->encrypt(nonce, "secret list");
  ASSERT_TRUE(sealed);

  auto flipped = *sealed;
  flipped[0] ^= 1;
  auto tag_flipped = *sealed;
  tag_flipped.back() ^= 0x80;
  std::vector<std::uint8_t> short_data(15, 0);
  std::vector<std::uint8_t> empty;
  Key32 other;
  other.data()[0] = 1;
  auto other_cipher = Aes256Gcm::create(other);
  ASSERT_TRUE(other_cipher);

  auto expect_fail = [&](const Result<std::string>& r) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "aead authentication failed");
  };
  expect_fail(cipher->decrypt(nonce, flipped));
  expect_fail(cipher->decrypt(nonce, tag_flipped));
  expect_fail(cipher->decrypt(nonce, short_data));
  expect_fail(cipher->decrypt(nonce, empty));
  expect_fail(other_cipher->decrypt(nonce, *sealed));
  // The cipher still works after failures.
  EXPECT_TRUE(cipher->decrypt(nonce, *sealed));
}

TEST(TimeStamp, Rfc3339WithPlusZeroOffsetAndMinimalFraction) {
  const std::int64_t t = 1766351105;  // 2025-12-21T21:05:05Z
  const std::tuple<std::int64_t, std::uint32_t, std::string_view> cases[] = {
      {t, 0, "2025-12-21T21:05:05+00:00"},
      {t, 250'000'000, "2025-12-21T21:05:05.250+00:00"},
      {t, 1'000'000, "2025-12-21T21:05:05.001+00:00"},
      {t, 123'456'000, "2025-12-21T21:05:05.123456+00:00"},
      {t, 123'456'700, "2025-12-21T21:05:05.123456700+00:00"},
      {t, 1, "2025-12-21T21:05:05.000000001+00:00"},
      {0, 0, "1970-01-01T00:00:00+00:00"},
      {951782400, 0, "2000-02-29T00:00:00+00:00"},
      {253402300799, 999'999'999, "9999-12-31T23:59:59.999999999+00:00"},
  };
  for (auto [secs, nanos, text] : cases) EXPECT_EQ(util::rfc3339_utc(secs, nanos), text);

  using namespace std::chrono;
  const sys_time<nanoseconds> tp{seconds{t} + milliseconds{250}};
  EXPECT_EQ(util::rfc3339_utc(time_point_cast<system_clock::duration>(tp)), "2025-12-21T21:05:05.250+00:00");
}

}  // namespace
}  // namespace tarnvik::storage
