// known_hosts.json: first contact, equal keys, legacy hex values, refusals,
// unreadable files, forgetting, and concurrent changes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ssh/known_hosts.hpp"
#include "support/temp_dir.hpp"
#include "support/test_host.hpp"

namespace tarnvik::ssh {
namespace {

namespace fs = std::filesystem;

const std::string kFpA = "SHA256:" + std::string(43, 'A');
const std::string kFpB = "SHA256:" + std::string(43, 'B');

class KnownHostsTest : public ::testing::Test {
 protected:
  KnownHostsTest()
      : app_(std::make_shared<testing::TestHost>(dir_.path()), std::make_shared<command::Runtime>(1)) {}
  ~KnownHostsTest() override { app_.runtime().shutdown(); }

  fs::path file() const { return dir_.path() / "release" / "known_hosts.json"; }
  std::string content() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void put(const std::string& text) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
  }
  struct timespec mtime() const {
    struct stat st{};
    ::stat(file().c_str(), &st);
    return st.st_mtim;
  }

  testing::TempDir dir_;
  command::AppHandle app_;
};

TEST(Fingerprint, IsSha256OfTheBlobInUnpaddedBase64) {
  const std::string blob = "abc";
  const auto* p = reinterpret_cast<const std::uint8_t*>(blob.data());
  // SHA-256("abc") = ba7816bf...; its base64 without "=".
  EXPECT_EQ(key_fingerprint_sha256({p, blob.size()}), "SHA256:ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0");
  EXPECT_EQ(key_fingerprint_sha256({p, 0}).size(), 50u);
}

TEST_F(KnownHostsTest, FirstContactWritesOnePrettyEntryAndRepeatsLeaveTheFile) {
  ASSERT_TRUE(verify_host_key(app_, "example.test", 22, kFpA));
  EXPECT_EQ(content(), "{\n  \"example.test:22\": \"" + kFpA + "\"\n}");
  const auto before = mtime();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(verify_host_key(app_, "example.test", 22, kFpA));
  const auto after = mtime();
  EXPECT_EQ(before.tv_sec, after.tv_sec);
  EXPECT_EQ(before.tv_nsec, after.tv_nsec);
}

TEST_F(KnownHostsTest, ChangedKeyIsRefusedAndTheStoredValueStays) {
  ASSERT_TRUE(verify_host_key(app_, "10.0.0.1", 2222, kFpA));
  auto st = verify_host_key(app_, "10.0.0.1", 2222, kFpB);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(),
            "REMOTE HOST IDENTIFICATION HAS CHANGED for 10.0.0.1:2222. The server's key fingerprint does not "
            "match the previously stored one. This could indicate a man-in-the-middle attack. Connection "
            "refused. If the server key legitimately changed, remove it from known hosts and reconnect.");
  EXPECT_EQ(load_known_hosts(app_).at("10.0.0.1:2222"), kFpA);
}

TEST_F(KnownHostsTest, KeysAreHostTextAndPortExactly) {
  ASSERT_TRUE(verify_host_key(app_, "Host", 22, kFpA));
  ASSERT_TRUE(verify_host_key(app_, "host", 22, kFpB));
  ASSERT_TRUE(verify_host_key(app_, " host", 22, kFpB));
  ASSERT_TRUE(verify_host_key(app_, "host", 2222, kFpA));
  ASSERT_TRUE(verify_host_key(app_, "::1", 22, kFpA));
  const auto hosts = load_known_hosts(app_);
  EXPECT_EQ(hosts.size(), 5u);
  EXPECT_EQ(hosts.count("::1:22"), 1u);
}

TEST_F(KnownHostsTest, LegacyHexValuesAreReplacedOthersRefused) {
  const std::string hex = "0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdef0123";
  ASSERT_EQ(hex.size(), 64u);
  put(nlohmann::json{{"h:22", hex}, {"g:22", hex.substr(0, 63) + "g"}}.dump());
  ASSERT_TRUE(verify_host_key(app_, "h", 22, kFpA));
  EXPECT_EQ(load_known_hosts(app_).at("h:22"), kFpA);
  EXPECT_FALSE(verify_host_key(app_, "g", 22, kFpA));
}

TEST_F(KnownHostsTest, UnreadableFilesCountAsEmpty) {
  for (const std::string text : {"[]", "{\"h:22\": 5}", "{\"h:22\": \"x\"} x", "{", "\xef\xbb\xbf{}",
                                 "{\"h:22\": \"\xff\"}"}) {
    put(text);
    EXPECT_TRUE(load_known_hosts(app_).empty()) << text;
    ASSERT_TRUE(verify_host_key(app_, "other", 22, kFpA)) << text;
    // The unreadable file was kept aside before being replaced.
    EXPECT_TRUE(fs::exists(file().parent_path() / "known_hosts.json.unreadable"));
    EXPECT_EQ(load_known_hosts(app_).size(), 1u);
  }
  put(" \t\r\n{\"a:1\": \"x\", \"a:1\": \"y\"}\n ");
  EXPECT_EQ(load_known_hosts(app_).at("a:1"), "y");

  // No copy can be kept aside (a folder holds its name): the file stays.
  const std::string unreadable = "{\"h:22\": 5, \"pinned:22\": \"" + kFpB + "\"}";
  put(unreadable);
  fs::remove(file().parent_path() / "known_hosts.json.unreadable");
  fs::create_directory(file().parent_path() / "known_hosts.json.unreadable");
  EXPECT_TRUE(verify_host_key(app_, "other", 22, kFpA));
  EXPECT_EQ(content(), unreadable);
}

TEST_F(KnownHostsTest, ForgetRemovesOnlyThatEntryAndWritesOnlyWhenOneWasRemoved) {
  ASSERT_TRUE(verify_host_key(app_, "a", 22, kFpA));
  ASSERT_TRUE(verify_host_key(app_, "b", 22, kFpB));
  const auto before = mtime();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  forget_host_key(app_, "c", 22);
  EXPECT_EQ(mtime().tv_nsec, before.tv_nsec);
  forget_host_key(app_, "a", 22);
  const auto hosts = load_known_hosts(app_);
  EXPECT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts.count("b:22"), 1u);
  forget_host_key(app_, "b", 22);
  EXPECT_EQ(content(), "{}");
}

TEST_F(KnownHostsTest, ConcurrentChecksKeepEveryEntry) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 40; ++i) {
    threads.emplace_back([this, i] {
      (void)verify_host_key(app_, "host" + std::to_string(i % 20), 22, kFpA);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(load_known_hosts(app_).size(), 20u);
}

TEST(KnownHostsWriter, MatchesTheTwoSpacePrettyForm) {
  EXPECT_EQ(write_known_hosts({}), "{}");
  EXPECT_EQ(write_known_hosts({{"a:1", "x"}, {"b\"\n:2", "y"}}),
            "{\n  \"a:1\": \"x\",\n  \"b\\\"\\n:2\": \"y\"\n}");
  // The same bytes as nlohmann's own two-space form for flat string objects.
  const KnownHosts tricky{{"h\x01\x1f\x7f/\\:22", "v\t\b\f\r"}, {"\xc3\xa9t\xc3\xa9:1", "SHA256:x"}};
  nlohmann::json object(tricky);
  EXPECT_EQ(write_known_hosts(tricky), object.dump(2));
}

}  // namespace
}  // namespace tarnvik::ssh
