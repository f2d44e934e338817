// Backups: the document's shape, the compact text under the backup password,
// and restoring it into another installation.
#include <gtest/gtest.h>

#include <regex>

#include "model/encrypted_data.hpp"
#include "storage/backup.hpp"
#include "storage/envelope.hpp"
#include "storage/oracle.hpp"
#include "storage/record_lists.hpp"
#include "storage/record_files.hpp"
#include "storage/storage_fixture.hpp"
#include "util/base64.hpp"

namespace tarnvik::storage {
namespace {

namespace fs = std::filesystem;
using testing::kBackupPassword;
using testing::read_all;
using testing::run_oracle;
using testing::StorageFixture;

model::Connection connection(std::string id) {
  model::Connection c;
  c.id = std::move(id);
  c.name = "box";
  c.host = "example.org";
  c.port = 2222;
  c.username = "me";
  c.created_at = "2026-01-01T00:00:00.000Z";
  c.updated_at = "2026-01-01T00:00:00.000Z";
  return c;
}

model::SSHKey key(std::string id) {
  model::SSHKey k;
  k.id = std::move(id);
  k.name = "laptop";
  k.key_type = "private";
  k.private_content = "-----BEGIN OPENSSH PRIVATE KEY-----";
  k.created_at = "2026-01-01T00:00:00.000Z";
  return k;
}

model::AIModel ai_model() {
  model::AIModel m;
  m.id = "m1";
  m.api_format = "openai";
  m.request_url = "http://127.0.0.1:9/v1";
  m.model_id = "gpt";
  m.api_key = "sk-1";
  m.context_window_input = 4096;
  m.context_window_output = 1024;
  m.created_at = "a";
  m.updated_at = "b";
  return m;
}

// The oracle's reading of a backup document with the backup password.
tarnvik::testing::ProcessResult oracle_plaintext(const std::string& backup_text) {
  tarnvik::testing::TempDir tmp;
  testing::write_all(tmp.path() / "b.json", backup_text);
  return run_oracle({"decrypt", kBackupPassword, (tmp.path() / "b.json").string()});
}

bool no_files(const fs::path& dir) { return !fs::exists(dir) || fs::is_empty(dir); }

std::vector<std::string> keys_of(const nlohmann::json& obj) {
  std::vector<std::string> out;
  for (auto it = obj.begin(); it != obj.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(Backup, WithNoFilesBothKindsHoldEmptyLists) {
  StorageFixture f;
  auto old_text = backup_data(f.manager);
  ASSERT_TRUE(old_text) << old_text.error();
  // Compact envelope: four members, three commas, no blank.
  EXPECT_EQ(std::count(old_text->begin(), old_text->end(), ','), 3);
  EXPECT_EQ(old_text->find(' '), std::string::npos);
  EXPECT_EQ(old_text->rfind("{\"data\":\"", 0), 0u);
  EXPECT_NE(old_text->find("\",\"kdf\":\"argon2id\"}"), std::string::npos);

  auto doc = decrypt_backup_text(f.manager, *old_text);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ(keys_of(*doc),
            (std::vector<std::string>{"ai_models", "command_history", "connections", "keychain", "notes",
                                      "port_forwards", "timestamp", "version"}));
  EXPECT_EQ((*doc)["version"], "1.1.0");
  for (const char* k :
       {"ai_models", "command_history", "connections", "keychain", "notes", "port_forwards"}) {
    EXPECT_EQ((*doc)[k], nlohmann::json::array()) << k;
  }
  EXPECT_TRUE(
      std::regex_match((*doc)["timestamp"].get<std::string>(),
                       std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));

  auto new_text = backup_data_with_frontend_data(f.manager, FrontendData{});
  ASSERT_TRUE(new_text) << new_text.error();
  auto new_doc = decrypt_backup_text(f.manager, *new_text);
  ASSERT_TRUE(new_doc) << new_doc.error();
  EXPECT_EQ(new_doc->size(), 12u);
  EXPECT_EQ((*new_doc)["version"], "1.4.0");
  EXPECT_TRUE((*new_doc)["os_types"].is_null());
  EXPECT_TRUE((*new_doc)["settings"].is_null());
  EXPECT_TRUE((*new_doc)["ai_contexts"].is_null());
  EXPECT_EQ((*new_doc)["snippets"], nlohmann::json::array());
  // No data file was made by taking a backup.
  EXPECT_TRUE(no_files(f.data_dir()));
}

TEST(Backup, TheDocumentIsSortedAtEveryDepthAndOpensWithTheBackupPassword) {
  StorageFixture f;
  ASSERT_TRUE(save_connections(f.manager, {connection("c1")}));
  ASSERT_TRUE(save_ai_models(f.manager, {ai_model()}));
  FrontendData fe;
  fe.command_history = {{"id:c1", {{"h1", "ls -la", "2026-01-01T00:00:00.000Z"}}}};
  fe.notes = {{"id:c1", "remember"}};
  fe.snippets = {{"id:c1", {{"s1", "up", "uptime", "2026"}}}};
  fe.os_types = {{"c1", "ubuntu"}};
  fe.settings = nlohmann::json::parse(
      R"({"themeName":"dark","fontSize":14,"fontFamily":"mono","notifications":true,"shareAlias":"x"})");
  fe.ai_contexts = nlohmann::json::parse(R"([{"messages":[],"connection_id":"id:c1"}])");

  auto text = backup_data_with_frontend_data(f.manager, fe);
  ASSERT_TRUE(text) << text.error();
  const auto oracle = oracle_plaintext(*text);
  ASSERT_EQ(oracle.exit_code, 0) << oracle.err;
  const std::string& plain = oracle.out;
  // Compact: no line break, no blank after a colon or comma.
  EXPECT_EQ(plain.find('\n'), std::string::npos);
  EXPECT_EQ(plain.find("\": "), std::string::npos);
  EXPECT_EQ(plain.find(", \""), std::string::npos);
  // Top-level keys in byte order, settings re-sorted, records sorted.
  const std::vector<std::string> order = {"\"ai_contexts\"", "\"ai_models\"",     "\"command_history\"",
                                          "\"connections\"", "\"keychain\"",      "\"notes\"",
                                          "\"os_types\"",    "\"port_forwards\"", "\"settings\"",
                                          "\"snippets\"",    "\"timestamp\"",     "\"version\""};
  std::size_t at = 0;
  for (const auto& k : order) {
    const std::size_t pos = plain.find(k + ":", at);
    ASSERT_NE(pos, std::string::npos) << k;
    at = pos;
  }
  EXPECT_NE(
      plain.find(
          R"("settings":{"fontFamily":"mono","fontSize":14,"notifications":true,"shareAlias":"x","themeName":"dark"})"),
      std::string::npos)
      << plain;
  EXPECT_NE(plain.find(R"("ai_contexts":[{"connection_id":"id:c1","messages":[]}])"), std::string::npos);
  EXPECT_NE(
      plain.find(
          R"("command_history":[{"connection_id":"id:c1","history":[{"command":"ls -la","id":"h1","timestamp":"2026-01-01T00:00:00.000Z"}]}])"),
      std::string::npos);
  EXPECT_NE(
      plain.find(
          R"("connections":[{"created_at":"2026-01-01T00:00:00.000Z","description":null,"host":"example.org","id":"c1",)"),
      std::string::npos)
      << plain;
  EXPECT_NE(plain.find(R"("context_window_input":4096,"context_window_output":1024,)"), std::string::npos);
}

TEST(Backup, TwoBackupsOfTheSameDataDiffer) {
  StorageFixture f;
  auto a = backup_data(f.manager);
  auto b = backup_data(f.manager);
  ASSERT_TRUE(a && b);
  auto ea = model::encrypted_data_from_json(*a);
  auto eb = model::encrypted_data_from_json(*b);
  EXPECT_NE(ea->data, eb->data);
  EXPECT_NE(ea->nonce, eb->nonce);
  EXPECT_NE(ea->salt, eb->salt);
}

TEST(Backup, RestoreFromInstallationAIntoB) {
  StorageFixture a("device-a");
  ASSERT_TRUE(save_connections(a.manager, {connection("c1"), connection("c2")}));
  ASSERT_TRUE(save_keychain(a.manager, {key("k1")}));
  ASSERT_TRUE(save_ai_models(a.manager, {ai_model()}));
  auto text = backup_data_with_frontend_data(a.manager, FrontendData{});
  ASSERT_TRUE(text) << text.error();

  StorageFixture b("device-b");
  auto doc = restore_data(b.manager, *text);
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_EQ((*doc)["version"], "1.4.0");
  EXPECT_EQ(*load_connections(b.manager),
            (std::vector<model::Connection>{connection("c1"), connection("c2")}));
  EXPECT_EQ(*load_keychain(b.manager), std::vector<model::SSHKey>{key("k1")});
  EXPECT_EQ(*load_ai_models(b.manager), std::vector<model::AIModel>{ai_model()});
  EXPECT_TRUE(load_port_forwards(b.manager)->empty());
  // B's files are B's: encrypted under B's device id, not A's.
  auto env = model::encrypted_data_from_json(read_all(b.file("connections.enc")));
  ASSERT_TRUE(env);
  auto as_a = decrypt_data<model::Connection>(a.manager, *env);
  EXPECT_FALSE(as_a);
}

// A backup of any document, made as the program makes them.
std::string backup_of(const StorageManager& m, const nlohmann::json& doc) {
  auto env = encrypt_value(m.default_user_id(), doc);
  EXPECT_TRUE(env);
  return model::encrypted_data_to_json(*env);
}

TEST(Backup, RestoreStopsAtTheFirstBadListAfterWritingTheEarlierOnes) {
  StorageFixture f;
  ASSERT_TRUE(save_port_forwards(f.manager, {}));
  const std::string forwards_before = read_all(f.file("port-forwards.enc"));

  nlohmann::json doc = {
      {"connections", nlohmann::json::array({model::connection_to_json_value(connection("c9"))})},
      {"keychain", nlohmann::json::parse(R"([{"name":"no id","key_type":"private","created_at":"x"}])")},
      {"port_forwards", nlohmann::json::array()}};
  auto out = restore_data(f.manager, backup_of(f.manager, doc));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), "Failed to parse keychain from backup: missing field `id`");
  EXPECT_EQ(*load_connections(f.manager), std::vector<model::Connection>{connection("c9")});
  EXPECT_FALSE(fs::exists(f.file("keychain.enc")));
  EXPECT_EQ(read_all(f.file("port-forwards.enc")), forwards_before);

  auto null_list = restore_data(f.manager, backup_of(f.manager, {{"connections", nullptr}}));
  ASSERT_FALSE(null_list);
  EXPECT_EQ(null_list.error(),
            "Failed to parse connections from backup: invalid type: null, expected a sequence");
}

TEST(Backup, DocumentsWithoutListsRestoreNothingAndComeBackUnchanged) {
  StorageFixture f;
  for (const nlohmann::json& doc :
       {nlohmann::json::object(), nlohmann::json::array({1, 2}), nlohmann::json("text"),
        nlohmann::json{{"b", 1}, {"a", {{"d", 2}, {"c", 3}}}}}) {
    auto out = restore_data(f.manager, backup_of(f.manager, doc));
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(*out, doc);
  }
  EXPECT_TRUE(no_files(f.data_dir()));

  // Only ai_models: only that file.
  auto only = restore_data(
      f.manager, backup_of(f.manager, {{"ai_models", {model::ai_model_to_json_value(ai_model())}}}));
  ASSERT_TRUE(only) << only.error();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(f.data_dir())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"ai-models.enc"});
}

TEST(Backup, ParseAndDecryptFailuresHaveTheirPrefixes) {
  StorageFixture f;
  EXPECT_EQ(decrypt_backup_text(f.manager, "not json").error(),
            "Failed to parse backup data: expected ident at line 1 column 2");
  EXPECT_EQ(decrypt_backup_text(f.manager, R"({"data":"AAAA"})").error(),
            "Failed to parse backup data: missing field `nonce` at line 1 column 15");
  EXPECT_EQ(decrypt_backup_text(f.manager, R"({"data":"AAAA","nonce":"AAAAAAAAAAAAAAAAAAAAAA=="})").error(),
            "Failed to decrypt backup data: Failed to decode nonce: the nonce must be 12 bytes long, not 16");
  // A backup made under another backup password does not open.
  auto other = StorageManager::create_with_backup_password(f.app, f.user_id, "other-password");
  ASSERT_TRUE(other);
  auto text = backup_data(*other);
  ASSERT_TRUE(text);
  EXPECT_EQ(decrypt_backup_text(f.manager, *text).error(),
            "Failed to decrypt backup data: Decryption failed: aead authentication failed");
  EXPECT_TRUE(no_files(f.data_dir()));
}

TEST(Backup, LegacyBackupsOpenWithTheBackupPasswordOrThisDevicesId) {
  StorageFixture f;
  tarnvik::testing::TempDir tmp;
  testing::write_all(tmp.path() / "pt", R"({"version":"1.1.0","connections":[]})");
  auto legacy = [&](const std::string& id) {
    auto r = run_oracle(
        {"encrypt-legacy", id, "0102030405060708090a0b0c", (tmp.path() / "pt").string(), "--compact"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  };
  auto by_password = decrypt_backup_text(f.manager, legacy(kBackupPassword));
  ASSERT_TRUE(by_password) << by_password.error();
  EXPECT_EQ((*by_password)["version"], "1.1.0");
  const std::string by_device = legacy(f.user_id);
  EXPECT_TRUE(decrypt_backup_text(f.manager, by_device));
  StorageFixture other("another-device");
  EXPECT_EQ(decrypt_backup_text(other.manager, by_device).error(),
            "Failed to decrypt backup data: Decryption failed: aead authentication failed");
}

}  // namespace
}  // namespace tarnvik::storage
