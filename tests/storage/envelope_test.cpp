// The envelope against an independent implementation (argon2-cffi +
// python3-cryptography), and its table of faults with their exact texts.
#include <gtest/gtest.h>

#include "model/encrypted_data.hpp"
#include "storage/envelope.hpp"
#include "storage/oracle.hpp"
#include "storage/record_lists.hpp"
#include "storage/storage_fixture.hpp"
#include "util/base64.hpp"

namespace tarnvik::storage {
namespace {

using testing::kBackupPassword;
using testing::run_oracle;
using testing::StorageFixture;

constexpr char kSaltHex[] = "a1a2a3a4a5a6a7a8a9aaabacadaeafb0";
constexpr char kNonceHex[] = "0102030405060708090a0b0c";

struct Oracle {
  tarnvik::testing::TempDir dir;

  // An Argon2id envelope (compact text) of `plaintext` made by the oracle.
  std::string encrypt(const std::string& password, const std::string& plaintext,
                      const std::string& salt_hex = kSaltHex) {
    const auto pt = dir.path() / "plaintext";
    testing::write_all(pt, plaintext);
    auto r = run_oracle({"encrypt", password, salt_hex, kNonceHex, pt.string(), "--compact"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }
  std::string encrypt_legacy(const std::string& user_id, const std::string& plaintext) {
    const auto pt = dir.path() / "plaintext";
    testing::write_all(pt, plaintext);
    auto r = run_oracle({"encrypt-legacy", user_id, kNonceHex, pt.string(), "--compact"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }
  // The oracle's plaintext of an envelope we made.
  tarnvik::testing::ProcessResult decrypt(const std::string& password, const model::EncryptedData& env) {
    const auto file = dir.path() / "envelope.json";
    testing::write_all(file, model::encrypted_data_to_json(env));
    return run_oracle({"decrypt", password, file.string()});
  }
};

model::EncryptedData envelope_of(const std::string& text) {
  auto env = model::encrypted_data_from_json(text);
  EXPECT_TRUE(env) << text;
  return env ? *env : model::EncryptedData{};
}

TEST(Envelope, TheOracleDecryptsWhatWeWrite) {
  Oracle oracle;
  const nlohmann::json value = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}, {"mid", "t\u00e4xt"}};
  const auto made = encrypt_value("device-\u00e9-id", value);
  ASSERT_TRUE(made) << made.error();
  const model::EncryptedData& env = *made;
  auto r = oracle.decrypt("device-\u00e9-id", env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Compact, keys sorted at every depth.
  EXPECT_EQ(r.out, "{\"alpha\":{\"a\":null,\"b\":true},\"mid\":\"t\u00e4xt\",\"zeta\":1}");

  // Field sizes follow from the input: 12-byte nonce, 16-byte salt.
  EXPECT_EQ(env.nonce.size(), 16u);
  EXPECT_EQ(env.salt->size(), 24u);
  EXPECT_EQ(env.kdf, "argon2id");
  EXPECT_EQ(util::base64_decode(env.data)->size(), r.out.size() + 16);
}

TEST(Envelope, WeDecryptWhatTheOracleWritesBothKinds) {
  Oracle oracle;
  StorageFixture f;
  const std::string list = R"([{"k":1}] )"
                           "\n\t\r";  // trailing JSON white space is fine

  auto argon = decrypt_with_password<nlohmann::json>(f.user_id, envelope_of(oracle.encrypt(f.user_id, list)),
                                                     read_plaintext_value);
  ASSERT_TRUE(argon) << argon.error();
  EXPECT_EQ(*argon, nlohmann::json::parse(R"([{"k":1}])"));
  // Any salt bytes, NUL included (1 random salt in 16 holds one).
  auto nul_salt = decrypt_with_password<nlohmann::json>(
      f.user_id, envelope_of(oracle.encrypt(f.user_id, list, "00a2a3a4a5a6a7a8a9aaabacadaeaf00")),
      read_plaintext_value);
  ASSERT_TRUE(nul_salt) << nul_salt.error();
  EXPECT_EQ(*nul_salt, nlohmann::json::parse(R"([{"k":1}])"));

  // Legacy records made with either id open with the matching legacy key.
  for (const std::string& id : {f.user_id, std::string(kBackupPassword)}) {
    auto legacy = decrypt_value(f.manager, envelope_of(oracle.encrypt_legacy(id, list)));
    ASSERT_TRUE(legacy) << legacy.error();
    EXPECT_TRUE(legacy->legacy);
    EXPECT_EQ(legacy->value, nlohmann::json::parse(R"([{"k":1}])"));
  }
}

TEST(Envelope, FaultsGiveTheirExactTexts) {
  Oracle oracle;
  StorageFixture f;
  const std::string good = oracle.encrypt(f.user_id, "[]");
  const model::EncryptedData base = envelope_of(good);

  struct Case {
    const char* what;
    model::EncryptedData env;
    std::string expected;
  };
  auto with = [&](auto change) {
    model::EncryptedData e = base;
    change(e);
    return e;
  };
  const std::vector<std::uint8_t> sixteen(16, 7);
  const std::vector<std::uint8_t> fifteen(15, 7);
  std::string unpadded = util::base64_encode(std::vector<std::uint8_t>(17, 7));
  ASSERT_EQ(unpadded.back(), '=');
  unpadded.pop_back();
  std::vector<Case> cases = {
      {"kdf Argon2id takes the legacy path, salt ignored", with([](auto& e) { e.kdf = "Argon2id"; }),
       "Decryption failed: aead authentication failed"},
      {"kdf PBKDF2-SHA256 is legacy too", with([](auto& e) { e.kdf = "PBKDF2-SHA256"; }),
       "Decryption failed: aead authentication failed"},
      {"argon2id without salt", with([](auto& e) { e.salt.reset(); }),
       "Missing salt (not an Argon2id record)"},
      {"16-byte nonce", with([&](auto& e) { e.nonce = util::base64_encode(sixteen); }),
       "Failed to decode nonce: the nonce must be 12 bytes long, not 16"},
      {"empty nonce", with([](auto& e) { e.nonce = ""; }),
       "Failed to decode nonce: the nonce must be 12 bytes long, not 0"},
      {"nonce not base64", with([](auto& e) { e.nonce = "AQIDBAUGBwgJCgs!"; }),
       "Failed to decode nonce: Invalid symbol 33, offset 15."},
      {"nonce of 17 characters", with([](auto& e) { e.nonce = "AQIDBAUGBwgJCgsMA"; }),
       "Failed to decode nonce: Invalid input length."},
      {"unpadded data", with([&](auto& e) { e.data = unpadded; }),
       "Failed to decode encrypted data: Invalid input length."},
      {"newline inside data", with([](auto& e) {
         e.data.insert(4, "\n");
         e.data.resize(e.data.size() - 1);
       }),
       "Failed to decode encrypted data: Invalid symbol 10, offset 4."},
      {"padding inside data", with([](auto& e) { e.data[4] = '='; }),
       "Failed to decode encrypted data: Invalid padding."},
      {"data under 16 bytes", with([&](auto& e) { e.data = util::base64_encode(fifteen); }),
       "Decryption failed: aead authentication failed"},
      {"altered data", with([](auto& e) { e.data[0] = e.data[0] == 'A' ? 'B' : 'A'; }),
       "Decryption failed: aead authentication failed"},
      {"salt with nonzero unused bits", with([](auto& e) { e.salt = "a1a2a3a4a5a6a7a8a9aaab=="; }),
       "Failed to decode salt: Invalid last symbol, offset 21."},
      {"salt not base64", with([](auto& e) { e.salt = "a1a2a3a4-5a6a7a8a9aaaA=="; }),
       "Failed to decode salt: Invalid symbol 45, offset 8."},
      {"7-byte salt", with([](auto& e) { e.salt = util::base64_encode(std::string("1234567")); }),
       "Argon2id key derivation failed: Salt is too short"},
  };
  for (const auto& c : cases) {
    auto out = decrypt_value(f.manager, c.env);
    ASSERT_FALSE(out) << c.what;
    EXPECT_EQ(out.error(), c.expected) << c.what;
  }

  // An 8-byte salt is the shortest Argon2id takes, and opens.
  auto eight = decrypt_value(f.manager, envelope_of(oracle.encrypt(f.user_id, "[]", "3132333435363738")));
  ASSERT_TRUE(eight) << eight.error();

  // Plaintext faults: trailing non-whitespace, not JSON, not UTF-8.
  auto trailing = decrypt_value(f.manager, envelope_of(oracle.encrypt(f.user_id, "[]x")));
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error(), "Failed to deserialize data: trailing characters at line 1 column 3");
  auto not_utf8 = decrypt_value(f.manager, envelope_of(oracle.encrypt(f.user_id, "\"\xff\"")));
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().rfind("Failed to convert decrypted data to string: ", 0), 0u)
      << not_utf8.error();
}

TEST(Envelope, AnArgon2idRecordIsTriedWithExactlyOnePassword) {
  Oracle oracle;
  StorageFixture f;
  // A data-file reader never tries the backup password, a backup reader never
  // the user id, and no legacy key follows an Argon2id failure.
  const auto under_backup = envelope_of(oracle.encrypt(kBackupPassword, "{}"));
  const auto under_user = envelope_of(oracle.encrypt(f.user_id, "{}"));
  EXPECT_EQ(decrypt_value(f.manager, under_backup).error(), "Decryption failed: aead authentication failed");
  EXPECT_EQ(decrypt_backup(f.manager, under_user).error(), "Decryption failed: aead authentication failed");
  EXPECT_TRUE(decrypt_backup(f.manager, under_backup));
  EXPECT_TRUE(decrypt_value(f.manager, under_user));
}

TEST(Envelope, LegacyKeyOrderDiffersForFilesAndBackups) {
  Oracle oracle;
  StorageFixture f;
  // Opens only with the backup password's legacy key, but its plaintext is
  // not JSON: the two attempts fail with different texts, which shows which
  // attempt's error is reported.
  const auto env = envelope_of(oracle.encrypt_legacy(kBackupPassword, "not json"));
  // Files: legacy_key first (authentication fails), legacy_default_key last.
  auto file = decrypt_value(f.manager, env);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().rfind("Failed to deserialize data: ", 0), 0u) << file.error();
  // Backups: legacy_default_key first, legacy_key last.
  auto backup = decrypt_backup(f.manager, env);
  ASSERT_FALSE(backup);
  EXPECT_EQ(backup.error(), "Decryption failed: aead authentication failed");
}

TEST(Envelope, FreshSaltAndNonceEveryTimeAndEmptyPasswordWorks) {
  StorageFixture f;
  auto a = encrypt_list(f.manager, std::vector<model::Connection>{});
  auto b = encrypt_list(f.manager, std::vector<model::Connection>{});
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->data, b->data);
  EXPECT_NE(a->nonce, b->nonce);
  EXPECT_NE(a->salt, b->salt);
  auto list = decrypt_data<model::Connection>(f.manager, *a);
  ASSERT_TRUE(list) << list.error();
  EXPECT_TRUE(list->value.empty());
  EXPECT_FALSE(list->legacy);

  auto empty_pw = encrypt_value("", nlohmann::json::array());
  ASSERT_TRUE(empty_pw);
  auto back = decrypt_with_password<nlohmann::json>("", *empty_pw, read_plaintext_value);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->dump(), "[]");
}

TEST(StorageManager, KeysAndPasswords) {
  StorageFixture f;
  auto without_id = StorageManager::create_with_backup_password(f.app, std::nullopt, "pw");
  ASSERT_TRUE(without_id);
  EXPECT_EQ(without_id->user_id(), "pw");
  EXPECT_EQ(without_id->default_user_id(), "pw");
  EXPECT_TRUE(without_id->legacy_key() == without_id->legacy_default_key());

  auto empty_id = StorageManager::create_with_backup_password(f.app, std::string(), "pw");
  ASSERT_TRUE(empty_id);
  EXPECT_EQ(empty_id->user_id(), "");
  EXPECT_FALSE(empty_id->legacy_key() == empty_id->legacy_default_key());
  // Copies hold identical fields.
  const StorageManager copy = f.manager;
  EXPECT_EQ(copy.user_id(), f.manager.user_id());
  EXPECT_TRUE(copy.legacy_key() == f.manager.legacy_key());
  EXPECT_TRUE(copy.legacy_default_key() == f.manager.legacy_default_key());
}

}  // namespace
}  // namespace tarnvik::storage
