// Local shells in a real pty: the user's login shell, its size, folder,
// descriptors, input, resizing, the end of a session and flow control.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <string_view>
#include <thread>

#include "event_host.hpp"
#include "local_pty/local_pty_manager.hpp"
#include "platform/process_setup.hpp"
#include "platform/pty.hpp"
#include "support/no_free_descriptors.hpp"
#include "support/temp_dir.hpp"
#include "terminal/terminal_output.hpp"
#include "util/uuid.hpp"

namespace tarnvik::local_pty {
namespace {

using namespace std::chrono_literals;
using testing::TestApp;

// A login shell runs the user's startup files, which may be slow and keep
// state of their own (a version manager's lock file that a shell ended
// mid-start leaves behind, the history file). The shells of these tests get
// an empty home of their own instead; HOME is set before any test starts a
// thread.
class OwnHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_.emplace();
    ::setenv("HOME", home_->path().c_str(), 1);
  }
  void TearDown() override { home_.reset(); }

 private:
  std::optional<testing::TempDir> home_;
};
[[maybe_unused]] ::testing::Environment* const kOwnHome = ::testing::AddGlobalTestEnvironment(new OwnHome);

std::string disconnected_payload(const std::string& id) { return nlohmann::json(id).dump(); }

class LocalShellTest : public ::testing::Test {
 protected:
  TestApp t;
  LocalPtyManager manager = LocalPtyManager::create(t.app);

  std::string connect(std::uint16_t cols = 80, std::uint16_t rows = 24) {
    auto id = manager.connect(cols, rows);
    EXPECT_TRUE(id) << (id ? "" : id.error());
    return id ? *id : std::string();
  }
  // Runs `command` in the shell and waits for "[[" + expected + "]]".
  bool shows(const std::string& id, const std::string& command, const std::string& expected) {
    EXPECT_TRUE(manager.send_data(id, command + "\n"));
    const bool seen = t.host->wait_output(id, "[[" + expected + "]]");
    if (!seen) ADD_FAILURE() << "output so far: " << t.host->output_of(id);
    return seen;
  }
  void end(const std::string& id) {
    manager.disconnect(id);
    EXPECT_TRUE(t.host->wait_event("ssh-disconnected", disconnected_payload(id)));
  }
};

TEST_F(LocalShellTest, LoginShellStartsInHomeWithTermAndSize) {
  const std::string id = connect();
  EXPECT_TRUE(util::is_uuid_text(id));
  EXPECT_EQ(id[14], '4') << id;  // version 4
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(shows(id, "echo \"[[$(pwd)]]\"", home));
  EXPECT_TRUE(shows(id, "echo \"[[$(stty size)]]\"", "24 80"));
  EXPECT_TRUE(shows(id, "echo \"[[$TERM]]\"", "xterm-256color"));
  // A login shell: bash and others report it through $0's leading '-'.
  EXPECT_TRUE(shows(id, "echo \"[[${0:0:1}]]\"", "-"));
  end(id);
}

TEST_F(LocalShellTest, ShellInheritsOnlyTheStandardStreams) {
  const std::string id = connect();
  // No pipe of our own in the way: ls lists the shell's descriptors itself.
  // bash keeps a copy of the terminal on 255; nothing else may come through.
  ASSERT_TRUE(manager.send_data(id, "printf '[[\\n'; ls -m /proc/$$/fd; printf ']]\\n'\n"));
  EXPECT_TRUE(t.host->wait_output(id, "[[\r\n0, 1, 2, 255\r\n]]")) << t.host->output_of(id);
  end(id);
}

TEST_F(LocalShellTest, SizeAndResize) {
  const std::string id = connect(120, 24);
  EXPECT_TRUE(shows(id, "echo \"[[$(stty size)]]\"", "24 120"));
  ASSERT_TRUE(manager.resize(id, 100, 30));
  EXPECT_TRUE(shows(id, "echo \"[[$(stty size)]]\"", "30 100"));
  end(id);
}

TEST_F(LocalShellTest, UnknownIdsAndRepeatedDisconnect) {
  auto sent = manager.send_data("nope", "x");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "Local session not found: nope");
  auto resized = manager.resize("nope", 80, 24);
  ASSERT_FALSE(resized);
  EXPECT_EQ(resized.error(), "Local session not found: nope");
  manager.disconnect("nope");  // no error, no event

  const std::string id = connect();
  end(id);
  manager.disconnect(id);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(t.host->count("ssh-disconnected", disconnected_payload(id)), 1u);
  EXPECT_EQ(manager.send_data(id, "x").error(), "Local session not found: " + id);
  for (const auto& e : t.host->events()) EXPECT_NE(e.payload, disconnected_payload("nope"));
}

TEST_F(LocalShellTest, OutOfDescriptorsAConnectFailsAndTheNextWorks) {
  if (!testing::NoFreeDescriptors::supported()) GTEST_SKIP() << "not under the sanitizers";
  {
    testing::NoFreeDescriptors none;
    ASSERT_TRUE(none.active());
    auto id = manager.connect(80, 24);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), "Too many open files");
  }
  EXPECT_TRUE(t.host->events().empty());
  const std::string id = connect();
  EXPECT_TRUE(shows(id, "echo [[$((6 * 7))]]", "42"));
  end(id);
}

// Threads of this process, from /proc.
int threads_here() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return -1;
}

// An app started with standard streams closed holds its own pty ends as 0
// and 1; the shell still gets all three.
TEST(PtyChild, StartsWithAllThreeStreamsWhenTheAppHadSomeClosed) {
  if (threads_here() != 1) GTEST_SKIP() << "forks, so needs a process without other threads";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(0);
    ::close(1);
    const std::string script = "echo out-ok; echo err-ok >&2; read line; echo in-$line";
    platform::PtyCommand command{"/bin/sh", {"sh", "-c", script}, {}, {}};
    auto child = platform::PtyChild::spawn(command, platform::PtySize{80, 24});
    if (!child) ::_exit(2);
    (void)child->write(std::string_view("ok\n"));
    std::string seen;
    char buf[256];
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until &&
           (seen.find("out-ok") == std::string::npos || seen.find("err-ok") == std::string::npos ||
            seen.find("in-ok") == std::string::npos)) {
      auto io = child->read(buf);
      if (io && io->bytes > 0) seen.append(buf, io->bytes);
      if (!io || io->closed) break;
      if (io->would_block) std::this_thread::sleep_for(10ms);
    }
    const bool all = seen.find("out-ok") != std::string::npos && seen.find("err-ok") != std::string::npos &&
                     seen.find("in-ok") != std::string::npos;
    ::_exit(all ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a stream was missing, 2: the shell did not start";
}

// The app raises its own open-file soft limit; what it starts gets back the
// one it was started with (select() breaks on descriptors of 1024 and above).
TEST(PtyChild, GetsTheOpenFileLimitFromBeforeTheRaise) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max <= 1024) GTEST_SKIP() << "hard limit too low to tell the two apart";
  const rlimit low{1024, saved.rlim_max};
  if (::setrlimit(RLIMIT_NOFILE, &low) != 0) GTEST_SKIP() << "cannot lower the soft limit";
  struct Restore {
    rlimit limit;
    ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
  } restore{saved};

  platform::prepare_process();
  rlimit raised{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &raised), 0);
  ASSERT_EQ(raised.rlim_cur, saved.rlim_max);

  platform::PtyCommand command{"/bin/sh", {"sh", "-c", "echo \"[[$(ulimit -Sn)]]\""}, {}, {}};
  auto child = platform::PtyChild::spawn(command, platform::PtySize{80, 24});
  ASSERT_TRUE(child) << child.error();
  std::string seen;
  char buf[256];
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < until && seen.find("]]") == std::string::npos) {
    auto io = child->read(buf);
    ASSERT_TRUE(io) << io.error();
    seen.append(buf, io->bytes);
    if (io->closed) break;
    if (io->would_block) std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(seen.find("[[1024]]"), std::string::npos) << seen;
}

TEST_F(LocalShellTest, ExitEndsSessionOnceAndLeavesNoZombie) {
  const std::string id = connect();
  ASSERT_TRUE(manager.send_data(id, "exit\n"));
  ASSERT_TRUE(t.host->wait_event("ssh-disconnected", disconnected_payload(id)));
  EXPECT_TRUE(testing::zombie_children().empty());
  // The session removed itself once its output ended.
  EXPECT_EQ(manager.send_data(id, "x").error(), "Local session not found: " + id);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(t.host->count("ssh-disconnected", disconnected_payload(id)), 1u);
}

TEST_F(LocalShellTest, BackgroundJobDoesNotKeepSessionAlive) {
  const std::string id = connect();
  // Time the ending only: a login shell can be slow to start on a busy machine.
  ASSERT_TRUE(shows(id, "echo \"[[ready]]\"", "ready"));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(manager.send_data(id, "sleep 300 & echo \"[[job $!]]\"; exit\n"));
  const bool ended = t.host->wait_event("ssh-disconnected", disconnected_payload(id), 5s);
  const auto took = std::chrono::steady_clock::now() - start;
  // The job outlives its shell: end it here, by the pid it printed.
  std::smatch job;
  const std::string output = t.host->output_of(id);
  if (std::regex_search(output, job, std::regex(R"(\[\[job (\d+)\]\])"))) ::kill(std::stoi(job[1]), SIGKILL);
  ASSERT_TRUE(ended);
  EXPECT_LT(took, 3s);
  EXPECT_TRUE(testing::zombie_children().empty());
}

TEST_F(LocalShellTest, DisconnectEndsBusyShell) {
  const std::string id = connect();
  ASSERT_TRUE(shows(id, "echo \"[[ready]]\"", "ready"));
  // A foreground job that ignores nothing but keeps the shell waiting.
  ASSERT_TRUE(manager.send_data(id, "sleep 100\n"));
  std::this_thread::sleep_for(200ms);
  const auto start = std::chrono::steady_clock::now();
  end(id);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(testing::zombie_children().empty());
  EXPECT_EQ(manager.send_data(id, "x").error(), "Local session not found: " + id);
}

TEST_F(LocalShellTest, BlockedWriteDoesNotHoldUpOtherSessions) {
  const std::string stuck = connect();
  const std::string other = connect();
  ASSERT_TRUE(shows(stuck, "echo \"[[ready]]\"", "ready"));
  ASSERT_TRUE(shows(other, "echo \"[[up]]\"", "up"));
  ASSERT_TRUE(manager.send_data(stuck, "sleep 30\n"));
  std::this_thread::sleep_for(200ms);

  // Far more than the pty's input buffer; the shell reads none of it.
  const std::string paste(200 * 1024, 'a');
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(manager.send_data(stuck, paste));
  ASSERT_TRUE(manager.send_data(stuck, paste));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);

  EXPECT_TRUE(shows(other, "echo \"[[other $((6*7))]]\"", "other 42"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  const auto before_disconnect = std::chrono::steady_clock::now();
  end(stuck);
  EXPECT_LT(std::chrono::steady_clock::now() - before_disconnect, 2s);
  end(other);
}

TEST_F(LocalShellTest, SplitCharacterArrivesWholeAndInvalidBytesAreReplaced) {
  const std::string id = connect();
  // The euro sign's three bytes in two writes with a pause between them.
  ASSERT_TRUE(manager.send_data(id, "printf '[[\\342'; sleep 0.3; printf '\\202\\254]]\\n'\n"));
  EXPECT_TRUE(t.host->wait_output(id, "[[\xE2\x82\xAC]]"));
  ASSERT_TRUE(manager.send_data(id, "printf '<<\\377>>\\n'\n"));
  EXPECT_TRUE(t.host->wait_output(id, "<<\xEF\xBF\xBD>>"));
  end(id);
}

TEST_F(LocalShellTest, EveryPayloadIsCompactAndStartsWithSessionId) {
  const std::string id = connect();
  ASSERT_TRUE(manager.send_data(id, "printf '[[\\033[1mbold\\033[0m]]\\n'\n"));
  ASSERT_TRUE(t.host->wait_output(id, "[[\x1b[1mbold\x1b[0m]]"));
  bool saw_escape = false;
  for (const auto& e : t.host->events()) {
    if (e.name != "terminal-data") continue;
    EXPECT_EQ(e.payload.rfind("{\"session_id\":\"" + id + "\",\"data\":\"", 0), 0u) << e.payload;
    if (e.payload.find("\\u001b[1mbold") != std::string::npos) saw_escape = true;
  }
  EXPECT_TRUE(saw_escape);
  end(id);
}

// The terminal-data texts of one session, one per event.
std::vector<std::string> data_events(const testing::EventHost& host, const std::string& id) {
  std::vector<std::string> out;
  for (const auto& e : host.events()) {
    if (e.name != "terminal-data") continue;
    auto parsed = nlohmann::json::parse(e.payload);
    if (parsed.at("session_id") == id) out.push_back(parsed.at("data").get<std::string>());
  }
  return out;
}

// A flood reaches the page whole and in large events (the page pays for
// each); a keystroke's echo after it still goes out at once, on its own.
TEST_F(LocalShellTest, FloodArrivesWholeInLargeEventsAndEchoAfterItAtOnce) {
  const std::string id = connect();
  ASSERT_TRUE(shows(id, "echo \"[[ready]]\"", "ready"));
  constexpr int kLines = 400000;  // 2.7 MB
  ASSERT_TRUE(manager.send_data(
      id, "echo \"<<$((1+1))>>\"; seq 1 " + std::to_string(kLines) + "; echo \"<<$((2+1))>>\"\n"));
  ASSERT_TRUE(t.host->wait_output(id, "<<3>>", 120s));

  const auto events = data_events(*t.host, id);
  std::string output;
  for (const auto& e : events) output += e;
  const std::string head = "<<2>>\r\n";
  const auto head_at = output.find(head);
  ASSERT_NE(head_at, std::string::npos);
  const auto from = head_at + head.size();
  const auto to = output.find("<<3>>");
  std::string expected;
  for (int i = 1; i <= kLines; ++i) expected += std::to_string(i) + "\r\n";
  const std::string_view flood = std::string_view(output).substr(from, to - from);
  ASSERT_EQ(flood.size(), expected.size());
  const auto differs = std::mismatch(flood.begin(), flood.end(), expected.begin()).first - flood.begin();
  EXPECT_EQ(differs, static_cast<long>(flood.size())) << "the flood differs from byte " << differs;

  std::vector<std::size_t> sizes;  // of the events that carry the flood
  std::size_t at = 0;
  for (const auto& e : events) {
    if (at + e.size() > from && at < to) sizes.push_back(e.size());
    at += e.size();
  }
  std::sort(sizes.begin(), sizes.end());
  // This page keeps up at once, so a batch fills only for the flood delay,
  // at whatever pace a busy machine's pty refills (under ASan beside the
  // other suites the median came to just under a third): a quarter of a full
  // one, still several times the ramp's events and a pty read.
  EXPECT_GE(sizes[sizes.size() / 2], terminal::TerminalOutput::kBatchBytes / 4)
      << sizes.size() << " events for " << flood.size() << " bytes";

  // Once the flood is over, each key's echo is an event of its own, sent
  // without the flood's wait (the quickest of several, for a busy machine).
  std::this_thread::sleep_for(100ms);
  auto quickest = std::chrono::steady_clock::duration::max();
  for (const char key : std::string("echoing")) {
    const std::size_t before = t.host->events().size();
    const auto typed = std::chrono::steady_clock::now();
    ASSERT_TRUE(manager.send_data(id, std::string(1, key)));
    ASSERT_TRUE(t.host->wait_events(before + 1));
    quickest = std::min(quickest, std::chrono::steady_clock::now() - typed);
    const auto echo = nlohmann::json::parse(t.host->events().back().payload);
    EXPECT_EQ(echo.at("data"), std::string(1, key));
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LT(quickest, terminal::TerminalOutput::kFloodDelay / 2);
  end(id);
}

TEST(LocalShellFlowTest, SpentCreditStopsReadingUntilGranted) {
  TestApp t(/*auto_grant=*/false);
  LocalPtyManager manager = LocalPtyManager::create(t.app);
  auto id = manager.connect(80, 24);
  ASSERT_TRUE(id);
  ASSERT_TRUE(manager.send_data(*id, "yes 0123456789012345678901234567890123456789\n"));
  const auto delivered = [&] { return t.host->output_of(*id).size(); };
  const std::size_t first = testing::wait_until_output_stops(
      delivered, static_cast<std::size_t>(terminal::OutputCredit::kWindowBytes));
  // One window and at most one batch past it, then nothing more.
  EXPECT_GE(first, static_cast<std::size_t>(terminal::OutputCredit::kWindowBytes));
  EXPECT_LE(first, static_cast<std::size_t>(terminal::OutputCredit::kWindowBytes) + 80 * 1024);
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(delivered(), first);

  terminal::output_credit(t.app)->grant(*id, 512 * 1024);
  // Most of the grant arrives (however long that takes here), then nothing
  // past it and one batch.
  const std::size_t second = testing::wait_until_output_stops(delivered, first + 400 * 1024 + 1);
  EXPECT_GT(second, first + 400 * 1024);
  EXPECT_LE(second, first + 512 * 1024 + 80 * 1024);

  // Input still reaches a shell whose output is held back.
  ASSERT_TRUE(manager.send_data(*id, "\x03"));
  manager.disconnect(*id);
  EXPECT_TRUE(t.host->wait_event("ssh-disconnected", nlohmann::json(*id).dump()));
}

}  // namespace
}  // namespace tarnvik::local_pty
