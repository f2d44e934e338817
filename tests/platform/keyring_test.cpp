// The desktop keyring through libsecret. KeyringSession runs inside
// tests/peers/keyring_session.sh (a private bus with an unlocked GNOME
// keyring) and checks from outside with secret-tool; KeyringAbsent runs with
// no session bus at all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/keyring.hpp"

namespace {

using namespace tarnvik::platform;

// What secret-tool finds for the key, or "<none>".
std::string secret_tool_lookup(const std::string& key) {
  const std::string command =
      std::string("secret-tool lookup application ") + kKeyringApplication + " key '" + key + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "<popen failed>";
  std::string out;
  char buffer[256];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int status = ::pclose(pipe);
  return status == 0 ? out : "<none>";
}

TEST(KeyringSession, StoresLooksUpAndClearsUnderTheApplicationsAttributes) {
  const std::string key = "customSync:apiSecret";
  ASSERT_TRUE(keyring_clear(key).ok());
  auto none = keyring_lookup(key);
  ASSERT_TRUE(none.ok()) << none.error;
  EXPECT_FALSE(none.value);

  auto stored = keyring_store(key, "s3cret-é");
  ASSERT_TRUE(stored.ok()) << stored.error << " unavailable=" << stored.unavailable;
  EXPECT_EQ(secret_tool_lookup(key), "s3cret-é");
  EXPECT_EQ(*keyring_lookup(key).value, "s3cret-é");
  // Another key is another item; storing again replaces.
  ASSERT_TRUE(keyring_store("customSync:generatedSecret", "other").ok());
  ASSERT_TRUE(keyring_store(key, "second").ok());
  EXPECT_EQ(*keyring_lookup(key).value, "second");
  EXPECT_EQ(*keyring_lookup("customSync:generatedSecret").value, "other");

  ASSERT_TRUE(keyring_clear(key).ok());
  EXPECT_EQ(secret_tool_lookup(key), "<none>");
  EXPECT_FALSE(keyring_lookup(key).value);
}

TEST(KeyringAbsent, WithoutASessionBusTheKeyringIsUnavailable) {
  for (auto outcome : {keyring_lookup("k"), keyring_store("k", "v"), keyring_clear("k")}) {
    EXPECT_TRUE(outcome.unavailable);
    EXPECT_FALSE(outcome.value);
  }
}

}  // namespace
