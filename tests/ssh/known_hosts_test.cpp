// known_hosts.json: first contact, equal keys, legacy hex values, refusals,
// unreadable files, forgetting, and concurrent changes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ssh/known_hosts.hpp"
#include "support/no_free_descriptors.hpp"
#include "support/temp_dir.hpp"
#include "support/test_host.hpp"

namespace tarnvik::ssh {
namespace {

namespace fs = std::filesystem;

const std::string kFpA = "SHA256:" + std::string(43, 'A');
// 43 characters is what a 32-byte digest takes in unpadded base64, so both values have the shape
// of a real fingerprint and differ from each other.
const std::string kFpB = "SHA256:" + std::string(43, 'B');

// Members are built in declaration order and destroyed in reverse: dir_ must come before host_,
// which takes its path, and host_ before app_, which holds it.
class KnownHostsTest : public ::testing::Test {
 protected:
  KnownHostsTest()
      : host_(std::make_shared<testing::TestHost>(dir_.path())),
        app_(host_, std::make_shared<command::Runtime>(1)) {}
  // The body runs before any member is destroyed, so the runtime stops while the host and the
  // folder still exist.
  ~KnownHostsTest() override { app_.runtime().shutdown(); }

  fs::path file() const { return dir_.path() / "release" / "known_hosts.json"; }
  // Returns the raw bytes without parsing them, so tests can compare layout too. A missing file
  // reads as an empty string.
  std::string content() const {
    std::ifstream in(file(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The temporary stream closes at the end of its statement, so the text is in the file before the
  // next call reads it. Earlier content is replaced.
  void put(const std::string& text) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary | std::ios::trunc) << text;
  }
  struct timespec mtime() const {
    // Zeroed first, so a missing file gives time 0 and not stack garbage.
    struct stat st {};
    ::stat(file().c_str(), &st);
    return st.st_mtim;
  }

  testing::TempDir dir_;
  std::shared_ptr<testing::TestHost> host_;
  command::AppHandle app_;
};

TEST(Fingerprint, IsSha256OfTheBlobInUnpaddedBase64) {
  const std::string blob = "abc";
  const auto* p = reinterpret_cast<const std::uint8_t*>(blob.data());
  // SHA-256("abc") = ba7816bf...; its base64 without "=".
  EXPECT_EQ(key_fingerprint_sha256({p, blob.size()}), "SHA256:ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0");
  // The digest is 32 bytes whatever the input length, so an empty blob still gives 7 prefix
  // characters plus 43 digits.
  EXPECT_EQ(key_fingerprint_sha256({p, 0}).size(), 50u);
}

TEST_F(KnownHostsTest, FirstContactWritesOnePrettyEntryAndRepeatsLeaveTheFile) {
  ASSERT_TRUE(verify_host_key(app_, "example.test", 22, kFpA));
  EXPECT_EQ(content(), "{\n  \"example.test:22\": \"" + kFpA + "\"\n}");
  const auto before = mtime();
  // Gives the file clock time to move on, so a needless rewrite would show as a different
  // modification time.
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
  // Both keys go to the interface, which lets the user compare them.
  const auto events = host_->events();
  // Exactly one event: the first contact, which stored kFpA, raised none.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "ssh-host-key-changed");
  EXPECT_EQ(
      nlohmann::json::parse(events[0].second),
      (nlohmann::json{
          {"host", "10.0.0.1"}, {"port", 2222}, {"saved_fingerprint", kFpA}, {"new_fingerprint", kFpB}}));
}

// No case folding, trimming or brackets: the key is the host text, a colon and the port. Were
// "host" folded to "Host", its kFpB would meet the stored kFpA and be refused.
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
  // "h" holds 64 hex digits. "g" has the same length but ends in a letter that is no hex digit, so
  // length alone does not make a value a legacy one.
  put(nlohmann::json{{"h:22", hex}, {"g:22", hex.substr(0, 63) + "g"}}.dump());
  ASSERT_TRUE(verify_host_key(app_, "h", 22, kFpA));
  EXPECT_EQ(load_known_hosts(app_).at("h:22"), kFpA);
  // The near miss is treated as an ordinary stored fingerprint that differs, hence refused.
  EXPECT_FALSE(verify_host_key(app_, "g", 22, kFpA));
}

TEST_F(KnownHostsTest, UnreadableFilesCountAsEmptyAndEachIsKeptAsideUnderANameOfItsOwn) {
  // In order: not an object, a value that is no string, text after the object, a cut-off object, a
  // byte order mark, and a byte that is not valid UTF-8.
  std::vector<std::string> damaged{"[]", "{\"h:22\": 5}",  "{\"h:22\": \"x\"} x",
                                   "{",  "\xef\xbb\xbf{}", "{\"h:22\": \"\xff\"}"};
  std::set<std::string> copies;
  for (const std::string& text : damaged) {
    put(text);
    EXPECT_TRUE(load_known_hosts(app_).empty()) << text;
    ASSERT_TRUE(verify_host_key(app_, "other", 22, kFpA)) << text;
    // Only "other" is there: the new file starts from nothing and takes over no part of the
    // damaged one.
    EXPECT_EQ(load_known_hosts(app_).size(), 1u);
    // The damaged file was kept aside, whole and private, and the page told where.
    const auto events = host_->events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().first, kKnownHostsResetEvent);
    const fs::path copy = nlohmann::json::parse(events.back().second).at("copy_path").get<std::string>();
    EXPECT_EQ(copy.parent_path(), file().parent_path());
    EXPECT_EQ(copy.filename().string().rfind("known_hosts.json.unreadable-", 0), 0u) << copy;
    std::ifstream in(copy, std::ios::binary);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), text);
    // The mask keeps just the nine read, write and execute bits; the owner alone may read and
    // write the copy.
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    copies.insert(copy.string());
  }
  // Every event of the run kept a copy of its own; none was overwritten.
  EXPECT_EQ(copies.size(), damaged.size());
  // One event per damaged file, although both the load and the check that followed could have met
  // it.
  EXPECT_EQ(host_->events().size(), damaged.size());
  // White space around the object is fine, and of two equal keys the last one wins.
  put(" \t\r\n{\"a:1\": \"x\", \"a:1\": \"y\"}\n ");
  EXPECT_EQ(load_known_hosts(app_).at("a:1"), "y");

  if (testing::NoFreeDescriptors::supported()) {
    // No copy can be kept aside: the file stays, and nothing is said.
    const std::string unreadable = "{\"h:22\": 5, \"pinned:22\": \"" + kFpB + "\"}";
    // One bad value makes the whole file unreadable, yet it also holds a good entry that an
    // overwrite without a copy would lose.
    put(unreadable);
    {
      // The inner scope gives the descriptors back before content() has to open the file.
      testing::NoFreeDescriptors none;
      ASSERT_TRUE(none.active());
      // The check still accepts the host although its key cannot be saved.
      EXPECT_TRUE(verify_host_key(app_, "other", 22, kFpA));
    }
    EXPECT_EQ(content(), unreadable);
    EXPECT_EQ(host_->events().size(), damaged.size());
  }
}

TEST_F(KnownHostsTest, ForgetRemovesOnlyThatEntryAndWritesOnlyWhenOneWasRemoved) {
  ASSERT_TRUE(verify_host_key(app_, "a", 22, kFpA));
  ASSERT_TRUE(verify_host_key(app_, "b", 22, kFpB));
  const auto before = mtime();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Nothing is stored for "c", so the file must not be written.
  forget_host_key(app_, "c", 22);
  EXPECT_EQ(mtime().tv_nsec, before.tv_nsec);
  forget_host_key(app_, "a", 22);
  const auto hosts = load_known_hosts(app_);
  EXPECT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts.count("b:22"), 1u);
  // Forgetting the last entry leaves an empty object, not a missing file.
  forget_host_key(app_, "b", 22);
  EXPECT_EQ(content(), "{}");
}

TEST_F(KnownHostsTest, ConcurrentChecksKeepEveryEntry) {
  std::vector<std::thread> threads;
  // Each of the 20 names is checked twice with the same key, so no check can be refused for a
  // mismatch. If two read-change-write rounds overlapped, an entry would be lost and the count
  // would fall below 20.
  for (int i = 0; i < 40; ++i) {
    threads.emplace_back(
        [this, i] { (void)verify_host_key(app_, "host" + std::to_string(i % 20), 22, kFpA); });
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
  // Parentheses convert the map to an object; braces could be taken as a list holding it.
  nlohmann::json object(tricky);
  EXPECT_EQ(write_known_hosts(tricky), object.dump(2));
}

}  // namespace
}  // namespace tarnvik::ssh
