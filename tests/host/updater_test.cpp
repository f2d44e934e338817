// The self-updater against a real loopback HTTPS feed: what is offered, what
// is installed, and that every failure leaves the executable as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

#include <boost/asio/thread_pool.hpp>

#include "host_core/update/update_plugin.hpp"
#include "host_core/update/updater.hpp"
#include "peers/https_feed.hpp"
#include "peers/minisign.hpp"
#include "platform/self_replace.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

namespace {

using namespace tarnvik::host::update;
namespace peers = tarnvik::peers;
namespace fs = std::filesystem;
using tarnvik::command::Reply;
using tarnvik::command::Responder;
using tarnvik::host::Plugin;
using tarnvik::host::PluginArgs;
using tarnvik::host::PluginCall;

// Drives the updater and its plugin against a loopback HTTPS server, with minisign keys generated
// for each test. The fixture writes an old build into its own folder, and publish() puts a package
// and a feed announcing it on the server. The tests then run check, download and install as far as
// they need, and compare the results, the requested paths and the file on disk. Routes must be set
// before check(), which sees what the server answers at that moment. The last two tests use no
// server and replace files directly.
constexpr const char* kFeedPath = "/update/linux/x86_64/0.1.7";
// An uncommon mode, so a replacement file left with a usual one such as 0755 or 0644 fails the
// mode checks.
constexpr unsigned kExeMode = 0751;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100751
  // for a regular file becomes 0751.
  return st.st_mode & 07777;
}

// Sorted because directory_iterator gives no fixed order; callers compare the whole list, so a
// leftover temporary file shows up as an extra name.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// gtest builds a new fixture for each test, so the folder, server, keys and request log are not
// shared between tests, only between the rounds of a loop inside one.
class UpdateFeed : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here also keeps the test body from running, which matters because feed_ is still
    // null at this point.
    if (!peers::ensure_minisign()) GTEST_SKIP() << "minisign is not installed and cannot be installed here";
    feed_ = std::make_unique<peers::HttpsFeed>(dir_.path());
    release_ = peers::minisign_keygen(dir_.path(), "release");
    // settings() trusts only release_; this second pair exists to make well-formed signatures with
    // the wrong key.
    other_ = peers::minisign_keygen(dir_.path(), "other");
    fs::create_directories(app_dir_);
    peers::write_text(exe_, old_build_, kExeMode);
  }

  // Returns a fresh working configuration on each call, so a test can spoil one field without
  // affecting the next. It reads feed_ and release_, so SetUp must have finished.
  UpdaterSettings settings() const {
    UpdaterSettings s;
    // Filled in with the target, arch and version set below, this gives exactly kFeedPath. Change
    // one of them and the route in publish() no longer matches.
    s.endpoints = {feed_->url("/update/{{target}}/{{arch}}/{{current_version}}")};
    // The setting holds the base64 of the whole public key file, not just the key line inside it.
    s.pubkey = tarnvik::util::base64_encode(peers::read_text(release_.public_key));
    s.current_version = "0.1.7";
    s.target = "linux";
    s.arch = "x86_64";
    s.executable = exe_;
    // The loopback certificate is accepted only through this file; with it reset, the check fails,
    // as the system trust store case shows.
    s.ca_file = feed_->ca_file();
    return s;
  }

  // Serves `package` at /pkg/<version> and a feed announcing it with the
  // signature `signer` makes over `signed_content` (the package itself
  // unless a test wants them to differ).
  struct Release {
    std::string version = "0.2.0";
    // Split in two because \x takes every hex digit that follows: written in one piece, the E of
    // ELF would become part of the escape.
    std::string package =
        "\x7f"
        "ELF build 0.2.0\n";
    // Null means release_, the key the updater is configured with.
    const peers::MinisignKeyPair* signer = nullptr;
    std::optional<std::string> signed_content;
    // Replaces only the address written in the feed; the package is still served at
    // /pkg/<version>.
    std::optional<std::string> url;
    // Gets the signature file's text before it is base64-encoded for the feed, so a test can
    // damage it while the encoding stays valid.
    std::function<std::string(std::string)> edit_signature;
    bool legacy = false;
  };
  // Can be called repeatedly in one test: each call sets the feed route again, so the next check
  // sees the latest release.
  void publish(const Release& r) {
    // The signed copy lies in dir_, outside app_dir_, so it does not disturb the folder listing in
    // expect_unchanged().
    const fs::path to_sign = dir_.path() / ("signed-" + r.version);
    peers::write_text(to_sign, r.signed_content.value_or(r.package));
    // The text "tarnvik <version>" ends up inside the signature file, where the edited trusted
    // comment case searches for it.
    std::string sig = peers::minisign_sign(r.signer != nullptr ? *r.signer : release_, to_sign,
                                           "tarnvik " + r.version, r.legacy);
    if (r.edit_signature) sig = r.edit_signature(sig);
    feed_->route("/pkg/" + r.version, 200, r.package);
    nlohmann::json body = {{"version", r.version},
                           {"notes", "What changed in " + r.version},
                           {"pub_date", "2025-02-01T10:00:00Z"},
                           {"url", r.url.value_or(feed_->url("/pkg/" + r.version))},
                           {"signature", tarnvik::util::base64_encode(sig)}};
    feed_->route(kFeedPath, 200, body.dump());
  }

  // The listing matters as much as content and mode: it catches a half-written or temporary file
  // left beside the executable.
  void expect_unchanged() const {
    EXPECT_EQ(peers::read_text(exe_), old_build_);
    EXPECT_EQ(mode_of(exe_), kExeMode);
    EXPECT_EQ(names_in(app_dir_), std::vector<std::string>{"tarnvik"});
  }

  // Looks at all requests since the fixture was built, so it suits a test in which no round may
  // fetch a package.
  bool package_requested() const {
    for (const auto& p : feed_->requested()) {
      // rfind with position 0 can match only at the start, which makes this a prefix test.
      if (p.rfind("/pkg/", 0) == 0) return true;
    }
    return false;
  }

  // Declared first because the paths below are built from it. Members are destroyed in reverse
  // order, so the folder also outlives the server.
  tarnvik::testing::TempDir dir_;
  std::unique_ptr<peers::HttpsFeed> feed_;
  peers::MinisignKeyPair release_, other_;
  // A folder of its own for the executable, since dir_ itself also receives the keys and the
  // signed copies.
  fs::path app_dir_ = dir_.path() / "app";
  fs::path exe_ = app_dir_ / "tarnvik";
  std::string old_build_ =
      "\x7f"
      "ELF build 0.1.7\n";
};

TEST_F(UpdateFeed, OffersNothingForNoContentOrAReleaseNotNewer) {
  struct Case {
    const char* name;
    int status;
    const char* version;  // nullptr: no body
  } cases[] = {
      {"204", 204, nullptr},
      {"older", 200, "0.1.6"},
      {"much older", 200, "0.0.99"},
      {"same", 200, "0.1.7"},
      {"same with build", 200, "0.1.7+build.9"},
      {"pre-release of the running version", 200, "0.1.7-rc.1"},
  };
  // Each case is a successful check with nothing to offer. "0.1.7+build.9" ties with 0.1.7 because
  // build metadata does not count, and "0.1.7-rc.1" ranks below it as a pre-release.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.version == nullptr) {
      feed_->route(kFeedPath, c.status);
    } else {
      publish({.version = c.version});
    }
    // The request log grows over the rounds, so each round is measured against its own starting
    // size.
    const std::size_t before = feed_->requested().size();
    auto found = Updater(settings()).check();
    ASSERT_TRUE(found) << found.error();
    // Two layers: the outer result says whether the check worked, the inner optional whether it
    // found a newer release.
    EXPECT_FALSE(found->has_value());
    // The feed was asked, at the address with its placeholders filled in.
    const auto requested = feed_->requested();
    ASSERT_EQ(requested.size(), before + 1);
    EXPECT_EQ(requested.back(), kFeedPath);
  }
  EXPECT_FALSE(package_requested());
}

TEST_F(UpdateFeed, OffersANewerRelease) {
  // "0.1.10" would sort below "0.1.7" as text and passes only with numeric comparison.
  // "0.2.0-beta.1" is newer although it is a pre-release, because the minor number decides first.
  for (const char* version : {"0.1.8", "0.1.10", "0.2.0-beta.1", "1.0.0"}) {
    SCOPED_TRACE(version);
    publish({.version = version});
    auto found = Updater(settings()).check();
    ASSERT_TRUE(found) << found.error();
    ASSERT_TRUE(found->has_value());
    const AvailableUpdate& u = **found;
    EXPECT_EQ(u.version, version);
    EXPECT_EQ(u.current_version, "0.1.7");
    EXPECT_EQ(u.notes, std::optional<std::string>(std::string("What changed in ") + version));
    EXPECT_EQ(u.pub_date, std::optional<std::string>("2025-02-01T10:00:00Z"));
  }
  // A leading v in the feed is accepted but dropped from the version reported.
  publish({.version = "v0.3.0"});
  auto found = Updater(settings()).check();
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->version, "0.3.0");
}

TEST_F(UpdateFeed, InstallsASignedNewerRelease) {
  // Minisign signs either the file itself (legacy) or its BLAKE2b hash (prehashed); the updater
  // has to accept both.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    // The previous round installed the new build, so the old one is put back before
    // expect_unchanged() compares against it.
    peers::write_text(exe_, old_build_, kExeMode);
    Release r{.legacy = legacy};
    // Makes the package about 300 kB, with a different filler per round so that the two rounds
    // install different bytes.
    r.package += std::string(300000, legacy ? 'l' : 'p');
    publish(r);
    const Updater updater(settings());
    auto found = updater.check();
    ASSERT_TRUE(found && found->has_value()) << (found ? "" : found.error());
    auto package = updater.download(**found);
    ASSERT_TRUE(package) << package.error();
    EXPECT_EQ(package->version(), "0.2.0");
    // Downloading and verifying write nothing.
    expect_unchanged();
    auto installed = updater.install(*package);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(peers::read_text(exe_), r.package);
    EXPECT_EQ(mode_of(exe_), kExeMode);
    EXPECT_EQ(names_in(app_dir_), std::vector<std::string>{"tarnvik"});
  }
}

TEST_F(UpdateFeed, EveryFailureLeavesTheExecutableUnchanged) {
  const std::string package =
      "\x7f"
      "ELF build 0.2.0\n";
  std::string flipped = package;
  // Turns the b of "build" (0x62) into c (0x63). The altered text is what gets signed while the
  // original is served, so the two differ by a single bit.
  flipped[5] ^= 0x01;
  struct Case {
    const char* name;
    Release release;
    const char* error;
    // Tells where the refusal happens: a foreign key, an http address or a malformed signature is
    // refused before any package request, the other cases only after one.
    bool package_fetched;
  } cases[] = {
      {"flipped byte in the package",
       {.signed_content = flipped},
       "Failed to verify the update: the signature does not match the package",
       true},
      {"signed with another key",
       {.signer = &other_},
       "Failed to verify the update: the signature was made with another key",
       false},
      {"http package address",
       {.url = "http://127.0.0.1:" + std::to_string(feed_->port()) + "/pkg/0.2.0"},
       "Failed to download the update: not an https address: http://127.0.0.1:",
       false},
      {"package missing",
       {.url = feed_->url("/pkg/missing")},
       "Failed to download the update: the server answered 404 Not Found",
       true},
      {"edited trusted comment",
       {.edit_signature = [](std::string s) { return s.replace(s.find("tarnvik 0.2.0"), 7, "TARNVIK"); }},
       "Failed to verify the update: the signature's trusted comment has been altered",
       true},
      {"signature file cut short",
       {.edit_signature = [](std::string s) { return s.substr(0, s.find("trusted comment")); }},
       "Failed to verify the update: not a minisign signature",
       false},
      {"package announced larger than any release",
       {.url = feed_->url("/pkg/huge")},
       "Failed to download the update: response body too large",
       true},
  };
  // The last argument is the announced length, 1 GiB (1 << 30), while the real body is a few
  // bytes. The download must fail on size without that much data being served.
  feed_->route("/pkg/huge", 200, package, std::uint64_t{1} << 30);
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.release.package = package;
    publish(c.release);
    const std::size_t before = feed_->requested().size();
    const Updater updater(settings());
    auto found = updater.check();
    // None of these faults stops the check: the release is still offered, and the refusal comes
    // from download().
    ASSERT_TRUE(found && found->has_value()) << (found ? "" : found.error());
    auto downloaded = updater.download(**found);
    ASSERT_FALSE(downloaded);
    // Compared as a prefix, because the http case goes on with a port that differs from run to
    // run.
    EXPECT_EQ(downloaded.error().rfind(c.error, 0), 0u) << downloaded.error();
    expect_unchanged();
    const auto requested = feed_->requested();
    // Skips what earlier rounds requested. A plain count would not do, since the check itself adds
    // a feed request.
    const bool fetched = std::any_of(requested.begin() + static_cast<std::ptrdiff_t>(before), requested.end(),
                                     [](const std::string& p) { return p.rfind("/pkg/", 0) == 0; });
    EXPECT_EQ(fetched, c.package_fetched);
  }
}

TEST_F(UpdateFeed, CheckFailuresAreClearTexts) {
  // Same host, port and path as the working feed, so the scheme is the only thing wrong with it.
  const std::string http_feed = "http://127.0.0.1:" + std::to_string(feed_->port()) + kFeedPath;
  // Used as the CA file, this unrelated certificate cannot vouch for the feed server's own.
  const fs::path stranger = peers::make_loopback_cert(dir_.path(), "stranger");
  // A valid newer release is on offer throughout, so each failure comes from the one setting that
  // its case changes.
  publish({});
  feed_->route("/broken", 500, "oops");
  feed_->route("/html", 200, "<html></html>");
  feed_->route("/huge", 200, "{}", std::uint64_t{1} << 30);
  struct Case {
    const char* name;
    std::function<void(UpdaterSettings&)> change;
    const char* error;
  } cases[] = {
      {"http feed", [&](UpdaterSettings& s) { s.endpoints = {http_feed}; },
       "Failed to check for updates: not an https address: http://"},
      {"certificate of another server", [&](UpdaterSettings& s) { s.ca_file = stranger.string(); },
       "Failed to check for updates: "},
      {"system trust store", [](UpdaterSettings& s) { s.ca_file.reset(); }, "Failed to check for updates: "},
      {"server error", [&](UpdaterSettings& s) { s.endpoints = {feed_->url("/broken")}; },
       "Failed to check for updates: the update server answered 500 Internal Server Error"},
      {"not a feed", [&](UpdaterSettings& s) { s.endpoints = {feed_->url("/html")}; },
       "Failed to check for updates: the update feed is not valid: "},
      {"feed announced larger than any feed",
       [&](UpdaterSettings& s) { s.endpoints = {feed_->url("/huge")}; },
       "Failed to check for updates: response body too large"},
      {"key not base64", [](UpdaterSettings& s) { s.pubkey = "not base64!"; },
       "Failed to check for updates: the configured public key is not base64"},
      {"key not a key file", [](UpdaterSettings& s) { s.pubkey = tarnvik::util::base64_encode("hello\n"); },
       "Failed to check for updates: the configured public key is not valid: not a minisign public key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdaterSettings s = settings();
    c.change(s);
    const std::size_t before = feed_->requested().size();
    auto found = Updater(s).check();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().rfind(c.error, 0), 0u) << found.error();
    // An http address is refused before anything is sent.
    if (std::string(c.name) == "http feed") EXPECT_EQ(feed_->requested().size(), before);
  }
}

// Nothing can be checked, and "up to date" would be a claim nobody made.
TEST_F(UpdateFeed, WithoutAKeyOrAFeedTheCheckSaysUpdatesAreNotConfigured) {
  // Something newer is available, so a check that went ahead without its key would find it instead
  // of passing unnoticed.
  publish({});
  UpdaterSettings no_key = settings();
  no_key.pubkey.clear();
  UpdaterSettings no_feed = settings();
  no_feed.endpoints.clear();
  for (const UpdaterSettings& s : {no_key, no_feed}) {
    auto found = Updater(s).check();
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), "Updates are not configured for this build.");
  }
  // Both checks must give up before contacting the server, even the one that still has a working
  // endpoint.
  EXPECT_TRUE(feed_->requested().empty());
}

TEST_F(UpdateFeed, TriesTheNextEndpointWhenOneFails) {
  publish({});
  feed_->route("/broken", 503);
  UpdaterSettings s = settings();
  s.endpoints.insert(s.endpoints.begin(), feed_->url("/broken"));
  auto found = Updater(s).check();
  ASSERT_TRUE(found && found->has_value()) << (found ? "" : found.error());
  // The exact list fixes the order too: the failing endpoint is asked once, then the working one.
  EXPECT_EQ(feed_->requested(), (std::vector<std::string>{"/broken", kFeedPath}));
}

// ---- the plugin's operations, as the page calls them ----

class UpdatePluginCalls : public UpdateFeed {
 protected:
  // Turns the plugin's callback into a blocking call. handle() returns whether the operation is
  // known, while the result arrives through the Responder.
  Reply call(Plugin& plugin, const std::string& op) {
    std::promise<Reply> promise;
    auto future = promise.get_future();
    PluginCall c{op, PluginArgs("plugin:updater|" + op, nlohmann::json::object()),
                 Responder([&promise](Reply r) { promise.set_value(std::move(r)); })};
    EXPECT_TRUE(plugin.handle(c));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    return future.get();
  }
  // Belongs to the derived class, so it is destroyed, and its threads joined, before the base
  // fixture's server and folder go away.
  boost::asio::thread_pool pool_{2};
};

TEST_F(UpdatePluginCalls, CheckThenDownloadAndInstall) {
  auto plugin = make_update_plugin(settings(), pool_.get_executor());
  // Nothing found yet: nothing to download or install.
  EXPECT_EQ(call(*plugin, "download_and_install").json, "\"No update is available\"");
  // Errors are sent as JSON strings, hence the inner quotes in the expected text.
  EXPECT_EQ(call(*plugin, "install").json, "\"No update has been downloaded\"");

  feed_->route(kFeedPath, 204);
  Reply none = call(*plugin, "check");
  EXPECT_TRUE(none.ok);
  EXPECT_EQ(none.json, "null");

  Release r;
  publish(r);
  Reply found = call(*plugin, "check");
  ASSERT_TRUE(found.ok) << found.json;
  // Parsed before comparing, so key order does not matter. The page gets other names than the feed
  // uses: pub_date becomes date and notes becomes body.
  EXPECT_EQ(nlohmann::json::parse(found.json), (nlohmann::json{{"version", "0.2.0"},
                                                               {"currentVersion", "0.1.7"},
                                                               {"date", "2025-02-01T10:00:00Z"},
                                                               {"body", "What changed in 0.2.0"}}));
  Reply installed = call(*plugin, "download_and_install");
  ASSERT_TRUE(installed.ok) << installed.json;
  EXPECT_EQ(installed.json, "null");
  EXPECT_EQ(peers::read_text(exe_), r.package);
  EXPECT_EQ(mode_of(exe_), kExeMode);
  // The package is installed once.
  EXPECT_EQ(call(*plugin, "install").json, "\"No update has been downloaded\"");
}

// The plugin keeps state between calls: check remembers the offer, download keeps the verified
// package, and only install touches the executable.
TEST_F(UpdatePluginCalls, DownloadHoldsThePackageUntilInstall) {
  auto plugin = make_update_plugin(settings(), pool_.get_executor());
  Release r;
  publish(r);
  ASSERT_TRUE(call(*plugin, "check").ok);
  Reply downloaded = call(*plugin, "download");
  ASSERT_TRUE(downloaded.ok) << downloaded.json;
  expect_unchanged();
  Reply installed = call(*plugin, "install");
  ASSERT_TRUE(installed.ok) << installed.json;
  EXPECT_EQ(peers::read_text(exe_), r.package);
}

TEST_F(UpdatePluginCalls, AFailedDownloadAnswersItsTextAndInstallsNothing) {
  auto plugin = make_update_plugin(settings(), pool_.get_executor());
  std::string flipped =
      "\x7f"
      "ELF build 0.2.0\n";
  // Turns the F of ELF (0x46) into f (0x66) in the signed copy; the served package keeps the
  // original byte.
  flipped[3] ^= 0x20;
  publish({.signed_content = flipped});
  ASSERT_TRUE(call(*plugin, "check").ok);
  Reply failed = call(*plugin, "download_and_install");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json, "\"Failed to verify the update: the signature does not match the package\"");
  expect_unchanged();
  // A package that failed verification must not be kept for a later install.
  EXPECT_EQ(call(*plugin, "install").json, "\"No update has been downloaded\"");
  // An unknown operation is declined through the return value, so the empty Responder is enough
  // here.
  PluginCall unknown{"remove", PluginArgs("plugin:updater|remove", nullptr), Responder()};
  EXPECT_FALSE(plugin->handle(unknown));
}

// ---- replacing the file ----

TEST(ReplaceExecutable, KeepsModeFollowsLinksAndFailsWithoutTouchingAnything) {
  tarnvik::testing::TempDir dir;
  const fs::path exe = dir.path() / "tarnvik";
  peers::write_text(exe, "old", 0750);
  const fs::path link = dir.path() / "tarnvik-link";
  fs::create_symlink(exe, link);

  // Replacing through the link must change the file it points to and leave the link a link; the
  // checks below look at both.
  ASSERT_TRUE(tarnvik::platform::replace_executable(link, "new"));
  EXPECT_EQ(peers::read_text(exe), "new");
  EXPECT_EQ(mode_of(exe), 0750u);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"tarnvik", "tarnvik-link"}));

  fs::create_directory(dir.path() / "folder");
  auto not_file = tarnvik::platform::replace_executable(dir.path() / "folder", "x");
  ASSERT_FALSE(not_file);
  EXPECT_NE(not_file.error().find("not a regular file"), std::string::npos) << not_file.error();
  // An empty folder shows that the refusal came before any temporary file was left in it.
  EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
  EXPECT_FALSE(tarnvik::platform::replace_executable(dir.path() / "missing", "x"));
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// On Linux, /proc/<pid>/exe reads as the old path plus " (deleted)" once the running file has been
// replaced. executable_behind() must still give the plain path, where the new file now lies.
TEST(ReplaceExecutable, ARelaunchFindsTheNewFileOfAReplacedProgram) {
  tarnvik::testing::TempDir dir;
  const fs::path copy = dir.path() / "sleeper";
  // A private copy, so the replacement below never touches the system's own sleep.
  fs::copy_file("/bin/sleep", copy);
  ::chmod(copy.c_str(), 0755);
  peers::PeerProcess running({copy.string(), "30"}, dir.path() / "sleeper.log");
  const fs::path link = "/proc/" + std::to_string(running.pid()) + "/exe";
  // Wait until the child runs the copy (it has exec'd).
  for (int i = 0; i < 2000 && fs::read_symlink(link).filename() != "sleeper"; ++i) {
    // At most 2000 rounds of 10 ms, about 20 seconds, within the 30 the child sleeps.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  auto before = tarnvik::platform::executable_behind(link);
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(*before, copy);

  ASSERT_TRUE(tarnvik::platform::replace_executable(copy, peers::read_text("/bin/true")));
  // Confirms that the old file was unlinked rather than overwritten, which is the situation
  // executable_behind() has to cope with.
  EXPECT_NE(fs::read_symlink(link).string().find(" (deleted)"), std::string::npos);
  auto after = tarnvik::platform::executable_behind(link);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(*after, copy);
  auto self = tarnvik::platform::running_executable();
  ASSERT_TRUE(self) << self.error();
  EXPECT_EQ(*self, fs::canonical("/proc/self/exe"));
}

}  // namespace
