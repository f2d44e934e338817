// The fs plugin's file writes, on real files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "host/plugins/plugins.hpp"
#include "platform/atomic_file.hpp"
#include "support/no_free_descriptors.hpp"
#include "test_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tarnvik::host;
using tarnvik::command::Reply;
using tarnvik::command::Responder;

// The fs plugin only asks for the path rules.
class FolderShell final : public Shell {
 public:
  explicit FolderShell(const fs::path& folder) : paths_({folder}), stores_(folder) {}
  GtkWindow* window() override { return nullptr; }
  WebKitWebView* view() override { return nullptr; }
  // Ends the test run if the plugin starts to use the application, which this shell cannot supply.
  const tarnvik::command::AppHandle& app() override { std::abort(); }
  PathGuard& paths() override { return paths_; }
  KvStores& stores() override { return stores_; }
  void begin_move_drag() override {}
  void quit(int) override {}
  void emit(std::string_view, const nlohmann::json&) override {}

 private:
  PathGuard paths_;
  KvStores stores_;
};

class FsWrite : public ::testing::Test {
 protected:
  // The answer must come before handle() returns: the responder writes to a local by reference, so
  // a later one would write to a dead object. Without an answer the test fails and gets a default
  // Reply.
  Reply write(const fs::path& path, const std::string& contents) {
    std::optional<Reply> reply;
    PluginCall call{
        "write_text_file",
        PluginArgs("plugin:fs|write_text_file", {{"path", path.string()}, {"contents", contents}}),
        Responder([&reply](Reply r) { reply = std::move(r); })};
    EXPECT_TRUE(plugin_->handle(call));
    EXPECT_TRUE(reply.has_value());
    return reply.value_or(Reply{});
  }
  // The mode is set after the content, so a read-only file can still be filled and the umask has
  // no say in the result.
  fs::path make(const std::string& name, const std::string& content, unsigned mode) {
    auto path = dir_.path / name;
    std::ofstream(path, std::ios::binary) << content;
    fs::permissions(path, static_cast<fs::perms>(mode));
    return path;
  }
  // The folder's entries, so a left-over temporary file shows.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_.path)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string content_of(const fs::path& path) {
    auto text = tarnvik::platform::read_file(path);
    return text ? *text : "unreadable: " + text.error();
  }
  // stat() follows symlinks, so a link reports its target's mode. The mask drops the file type
  // bits. A file that cannot be examined gives 0, which matches no mode expected here.
  static unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  // The order matters: the shell is built from the folder's path and the plugin from the shell,
  // and they are destroyed in reverse.
  TestDir dir_;
  FolderShell shell_{dir_.path};
  std::unique_ptr<Plugin> plugin_ = make_fs_plugin(shell_);
};

// An exported private key must not stay readable by others because the file
// it replaced was.
TEST_F(FsWrite, TheWrittenFileIsPrivateAlsoOverAnExistingOne) {
  struct Case {
    const char* what;
    std::optional<unsigned> existing_mode;  // none: no file yet
    bool through_link;  // the page names a symlink to the file
  } cases[] = {
      {"new file", std::nullopt, false},
      {"over 0644", 0644, false},
      {"over 0666", 0666, false},
      {"over read-only 0444", 0444, false},
      {"over 0644 through a symlink", 0644, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one folder, so it is emptied first; otherwise names() would also list the
    // files of the case before.
    for (const auto& e : fs::directory_iterator(dir_.path)) fs::remove(e.path());
    const auto file = dir_.path / "id_ed25519.ppk";
    // The old text has 38 bytes and the new key 35, so writing over it without truncation would
    // leave a tail that the content check sees.
    if (c.existing_mode) make("id_ed25519.ppk", "old key text, longer than the new one\n", *c.existing_mode);
    auto named = file;
    if (c.through_link) {
      named = dir_.path / "link.ppk";
      fs::create_symlink(file, named);
    }

    const std::string key = "PuTTY-User-Key-File-3: ssh-ed25519\n";
    const Reply reply = write(named, key);
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(reply.json, "null");
    // Checked on the file itself, also when the page named the link.
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(content_of(file), key);
    if (c.through_link) {
      EXPECT_TRUE(fs::is_symlink(named));  // the link stays and still leads to the key
      EXPECT_EQ(names(), (std::vector<std::string>{"id_ed25519.ppk", "link.ppk"}));
    } else {
      EXPECT_EQ(names(), (std::vector<std::string>{"id_ed25519.ppk"}));
    }
  }
}

// Caps the size of files this process writes, so a write fails part way as
// on a full disk; restores the limit when it ends.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // Passing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with EFBIG instead, as an ordinary error.
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit cap = old_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // one again without privileges.
    cap.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &cap);
  }
  // The limit is lifted before the signal's old handling returns, so at no point can a write meet
  // the cap with the default action in force.
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }
  // A copy would restore the limit and the signal a second time, perhaps while another cap is in
  // force.
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

 private:
  rlimit old_{};
  void (*old_signal_)(int) = SIG_DFL;
};

TEST_F(FsWrite, AFailedWriteKeepsTheOldFile) {
  struct Case {
    const char* what;
    std::string name;
    // A shared_ptr<void> can hold either kind of guard and still runs the right destructor when
    // released.
    std::function<std::shared_ptr<void>()> during;  // held while writing
  } cases[] = {
      // Out of descriptors: the temporary file cannot be opened.
      {"temporary file cannot be made", "id.pem",
       [] { return std::make_shared<tarnvik::testing::NoFreeDescriptors>(); }},
      {"the disk fills part way", "key.ppk", [] { return std::make_shared<FileSizeCap>(8); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The first case is known by its file name, so renaming it there means changing this test too.
    if (c.name == "id.pem" && !tarnvik::testing::NoFreeDescriptors::supported()) continue;
    for (const auto& e : fs::directory_iterator(dir_.path)) fs::remove(e.path());
    const auto file = make(c.name, "the old content\n", 0644);

    // Declared outside the block so that the guard is gone before the checks, which need free
    // descriptors themselves to read the file and list the folder.
    Reply reply;
    {
      auto hold = c.during();
      reply = write(file, "new content, longer than the cap of the file size\n");
    }
    EXPECT_FALSE(reply.ok);
    // Parsing without exceptions gives a discarded value for bad JSON. That is not a string, so
    // the error stays empty and the prefix check fails with the raw reply shown.
    const auto text = nlohmann::json::parse(reply.json, nullptr, false);
    const std::string error = text.is_string() ? text.get<std::string>() : "";
    const std::string prefix = "Failed to write " + file.string() + ": ";
    // The message must be longer than the prefix, so that some reason follows the path.
    EXPECT_TRUE(error.starts_with(prefix) && error.size() > prefix.size()) << reply.json;
    EXPECT_EQ(content_of(file), "the old content\n");
    // Still 0644, where a successful write would have left 0600.
    EXPECT_EQ(mode_of(file), 0644u);
    EXPECT_EQ(names(), (std::vector<std::string>{c.name}));  // no temporary file left behind
  }
}

}  // namespace
