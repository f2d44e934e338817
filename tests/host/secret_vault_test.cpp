// Where the page's secrets go: the keyring while it answers, the file otherwise.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host_core/secret_vault.hpp"

namespace {

using tarnvik::Result;
using tarnvik::Status;
using tarnvik::host::SecretVault;
using tarnvik::platform::KeyringOutcome;

struct FakeKeyring final : tarnvik::host::Keyring {
  bool unavailable = false;
  std::string error;
  std::map<std::string, std::string> items;
  int calls = 0;

  // Each operation goes through here before it touches `items`, so `calls` also counts attempts
  // that fail. `unavailable` and `error` are separate switches because the vault treats them
  // differently: the first sends it to the file, the second is passed on to the caller.
  KeyringOutcome answer() {
    ++calls;
    KeyringOutcome out;
    out.unavailable = unavailable;
    out.error = error;
    return out;
  }
  KeyringOutcome lookup(const std::string& key) override {
    auto out = answer();
    // An absent key leaves `value` unset in a successful outcome. The `count` check also keeps
    // `operator[]` from inserting an empty entry, which would upset the checks on `items`.
    if (out.ok() && items.count(key) != 0) out.value = items[key];
    return out;
  }
  KeyringOutcome store(const std::string& key, const std::string& value) override {
    auto out = answer();
    if (out.ok()) items[key] = value;
    return out;
  }
  KeyringOutcome clear(const std::string& key) override {
    auto out = answer();
    if (out.ok()) items.erase(key);
    return out;
  }
};

struct FakeFile final : tarnvik::host::SecretFile {
  nlohmann::json secrets = nlohmann::json::object();
  int saves = 0;
  Result<nlohmann::json> load() override { return secrets; }
  Status save(const nlohmann::json& s) override {
    ++saves;
    secrets = s;
    return tarnvik::ok_status();
  }
};

TEST(SecretVault, UsesTheKeyringWhileItAnswers) {
  FakeKeyring keyring;
  FakeFile file;
  SecretVault vault(keyring, file);
  ASSERT_TRUE(vault.set("a", "1"));
  EXPECT_EQ(keyring.items["a"], "1");
  EXPECT_EQ(file.saves, 0);
  // The first star opens the `Result`, the second the optional value inside it.
  EXPECT_EQ(**vault.get("a"), "1");
  // A secret that does not exist is a success without a value, not an error.
  EXPECT_FALSE(*vault.get("missing"));
  ASSERT_TRUE(vault.erase("a"));
  EXPECT_TRUE(keyring.items.empty());
}

TEST(SecretVault, WithoutAKeyringKeepsSecretsInTheFileAndStopsAsking) {
  FakeKeyring keyring;
  keyring.unavailable = true;
  FakeFile file;
  SecretVault vault(keyring, file);
  ASSERT_TRUE(vault.set("a", "1"));
  ASSERT_TRUE(vault.set("b", "2"));
  EXPECT_EQ(file.secrets, (nlohmann::json{{"a", "1"}, {"b", "2"}}));
  // Two `set` calls but one question to the keyring: the vault remembers the first "unavailable"
  // and goes straight to the file from then on, as the same count after `get` and `erase`
  // confirms.
  EXPECT_EQ(keyring.calls, 1);
  EXPECT_EQ(**vault.get("b"), "2");
  ASSERT_TRUE(vault.erase("a"));
  EXPECT_EQ(file.secrets, (nlohmann::json{{"b", "2"}}));
  EXPECT_EQ(keyring.calls, 1);
}

TEST(SecretVault, AKeyringFailureIsReportedNotHiddenInTheFile) {
  FakeKeyring keyring;
  // `unavailable` stays false, so this keyring exists but refuses. Falling back here would leave
  // the secret in the file without the caller knowing.
  keyring.error = "Cannot create an item in a locked collection";
  FakeFile file;
  SecretVault vault(keyring, file);
  auto stored = vault.set("a", "1");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "Keyring error: Cannot create an item in a locked collection");
  EXPECT_EQ(file.saves, 0);
  // Reading fails as well; an empty success would look as if the secret had never been stored.
  EXPECT_FALSE(vault.get("a"));
}

TEST(SecretVault, ASecretLeftInTheFileMovesToTheKeyringOnceOneAnswers) {
  FakeKeyring keyring;
  FakeFile file;
  file.secrets = {{"a", "from-file"}, {"b", "stays"}};
  SecretVault vault(keyring, file);
  // The keyring has no `a`, so the value comes from the file, is stored in the keyring and is then
  // dropped from the file. The move happens key by key on reading, which is why `b` stays behind.
  EXPECT_EQ(**vault.get("a"), "from-file");
  EXPECT_EQ(keyring.items["a"], "from-file");
  EXPECT_EQ(file.secrets, (nlohmann::json{{"b", "stays"}}));
  // Erasing removes the key from both places.
  keyring.items["b"] = "kept";
  ASSERT_TRUE(vault.erase("b"));
  EXPECT_TRUE(keyring.items.count("b") == 0);
  EXPECT_EQ(file.secrets, nlohmann::json::object());
}

}  // namespace
