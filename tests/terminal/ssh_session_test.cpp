// SSH terminal sessions against a real sshd on 127.0.0.1: the shell's pty,
// OS detection, output events, input, resizing, the end of a session, the
// connect failures and flow control.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "event_host.hpp"
#include "peers/peers.hpp"
#include "ssh/connect_fixture.hpp"
#include "ssh/ssh_manager.hpp"
#include "support/no_free_descriptors.hpp"
#include "support/temp_dir.hpp"
#include "util/uuid.hpp"

namespace tarnvik::ssh {
namespace {

using namespace std::chrono_literals;

// The shared password connection, under the id these tests list sessions by.
model::Connection session_connection(std::uint16_t port, std::string password = peers::kTestPassword) {
  auto c = password_connection(port, std::move(password));
  c.id = "conn-1";
  return c;
}

std::string quoted(const std::string& id) { return nlohmann::json(id).dump(); }

class SshSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!peers::ensure_test_user()) GTEST_SKIP() << "needs root to run sshd with PAM (tests/peers/README.md)";
  }

  explicit SshSessionTest(bool auto_grant = true) : t(auto_grant, data_.path()) {}

  std::string connect(std::uint16_t port, std::uint32_t cols = 80, std::uint32_t rows = 24) {
    auto id = manager.connect(session_connection(port), cols, rows);
    EXPECT_TRUE(id) << (id ? "" : id.error());
    return id ? *id : std::string();
  }
  // Runs `command` in the remote shell and waits for "[[" + expected + "]]".
  bool shows(const std::string& id, const std::string& command, const std::string& expected) {
    EXPECT_TRUE(manager.send_data(id, command + "\n"));
    const bool seen = t.host->wait_output(id, "[[" + expected + "]]");
    if (!seen) ADD_FAILURE() << "output so far: " << t.host->output_of(id);
    return seen;
  }
  void end(const std::string& id) {
    ASSERT_TRUE(manager.disconnect(id));
    EXPECT_TRUE(t.host->wait_event("ssh-disconnected", quoted(id)));
  }

  testing::TempDir data_;
  peers::PeerDir peer_dir_;
  testing::TestApp t;
  SshManager manager = SshManager::create(t.app);
};

TEST_F(SshSessionTest, ShellGetsSizedXtermPtyAndOsIsDetectedFirst) {
  peers::Sshd sshd(peer_dir_.path());
  const std::string id = connect(sshd.port(), 100, 30);
  ASSERT_TRUE(util::is_uuid_text(id));
  EXPECT_EQ(id[14], '4') << id;  // version 4
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;  // RFC 4122 variant
  const std::string detected = "{\"os_type\":\"debian\",\"session_id\":\"" + id + "\"}";
  ASSERT_TRUE(t.host->wait_event("ssh-os-detected", detected));
  EXPECT_TRUE(shows(id, "echo \"[[$(stty size)]]\"", "30 100"));
  EXPECT_TRUE(shows(id, "echo \"[[$TERM]]\"", "xterm-256color"));
  EXPECT_EQ(manager.get_os_type(id), "debian");

  // The OS event comes before any output, and only once.
  const auto events = t.host->events();
  std::size_t os_events = 0;
  for (const auto& e : events) {
    if (e.name == "terminal-data") {
      EXPECT_EQ(os_events, 1u) << "output before ssh-os-detected";
    }
    if (e.name == "ssh-os-detected") ++os_events;
  }
  EXPECT_EQ(os_events, 1u);

  ASSERT_TRUE(manager.resize(id, 120, 40));
  EXPECT_TRUE(shows(id, "echo \"[[$(stty size)]]\"", "40 120"));

  const auto listed = manager.list_sessions();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, id);
  EXPECT_EQ(listed[0].connection_id, "conn-1");
  EXPECT_EQ(listed[0].status, "connected");

  end(id);
  EXPECT_EQ(manager.get_os_type(id), std::nullopt);
  EXPECT_TRUE(manager.list_sessions().empty());
}

// CPU seconds the other threads of this process (the sessions' among them)
// have used so far; the test's own polling is left out.
double other_threads_cpu_seconds() {
  const auto seconds = [](int who) {
    rusage u{};
    ::getrusage(who, &u);
    const auto s = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return s(u.ru_utime) + s(u.ru_stime);
  };
  return seconds(RUSAGE_SELF) - seconds(RUSAGE_THREAD);
}

// An idle session sleeps; so does one whose output waits for the page.
TEST_F(SshSessionTest, AnIdleSessionUsesNoCpu) {
  peers::Sshd sshd(peer_dir_.path());
  const std::string id = connect(sshd.port());
  ASSERT_TRUE(shows(id, "echo \"[[ready $((1+1))]]\"", "ready 2"));
  const double before = other_threads_cpu_seconds();
  std::this_thread::sleep_for(1500ms);
  EXPECT_LT(other_threads_cpu_seconds() - before, 0.3);
  end(id);
}

TEST_F(SshSessionTest, OutputIsDecodedWholeAcrossReadsAndEscaped) {
  peers::Sshd sshd(peer_dir_.path());
  const std::string id = connect(sshd.port());
  // The euro sign split over two flushes of the server.
  ASSERT_TRUE(manager.send_data(id, "printf '[[\\342'; sleep 0.3; printf '\\202\\254]]\\n'\n"));
  EXPECT_TRUE(t.host->wait_output(id, "[[\xE2\x82\xAC]]")) << t.host->output_of(id);
  ASSERT_TRUE(manager.send_data(id, "printf '<<\\377>>\\n'\n"));
  EXPECT_TRUE(t.host->wait_output(id, "<<\xEF\xBF\xBD>>"));
  ASSERT_TRUE(manager.send_data(id, "printf '<<\\033[1m>>\\n'\n"));
  EXPECT_TRUE(t.host->wait_output(id, "<<\x1b[1m>>"));
  bool escaped = false;
  for (const auto& e : t.host->events()) {
    if (e.name != "terminal-data") continue;
    EXPECT_EQ(e.payload.rfind("{\"session_id\":\"" + id + "\",\"data\":\"", 0), 0u) << e.payload;
    escaped = escaped || e.payload.find("<<\\u001b[1m>>") != std::string::npos;
  }
  EXPECT_TRUE(escaped);
  end(id);
}

TEST_F(SshSessionTest, RefusedPtyStillGivesASessionAndStderrArrives) {
  peers::Sshd sshd(peer_dir_.path(), {.extra_config = "PermitTTY no\n"});
  const std::string id = connect(sshd.port());
  // Without a pty standard error travels as the channel's extended data.
  EXPECT_TRUE(shows(id, "echo \"[[err$((40+2))]]\" >&2", "err42"));
  EXPECT_TRUE(shows(id, "echo \"[[out$((40+3))]]\"", "out43"));
  // Each stream has its own decoder: a character split on standard output
  // stays whole when error output arrives in between.
  ASSERT_TRUE(manager.send_data(
      id, "printf '[[\\342'; sleep 0.3; printf 'E' >&2; sleep 0.3; printf '\\202\\254]]\\n'\n"));
  EXPECT_TRUE(t.host->wait_output(id, "[[E\xE2\x82\xAC]]")) << t.host->output_of(id);
  end(id);
}

TEST_F(SshSessionTest, UnknownIdsNameTheirCommand) {
  EXPECT_EQ(manager.send_data("X", "a").error(), "Session not found: X");
  EXPECT_EQ(manager.resize("X", 80, 24).error(), "SSH session not found: X");
  EXPECT_EQ(manager.disconnect("X").error(), "Session not found: X");
  EXPECT_EQ(manager.get_os_type("X"), std::nullopt);
  EXPECT_TRUE(manager.list_sessions().empty());
}

TEST_F(SshSessionTest, ExitEndsSessionOnceButKeepsItRegistered) {
  peers::Sshd sshd(peer_dir_.path());
  const std::string id = connect(sshd.port());
  ASSERT_TRUE(manager.send_data(id, "exit\n"));
  ASSERT_TRUE(t.host->wait_event("ssh-disconnected", quoted(id)));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(t.host->count("ssh-disconnected", quoted(id)), 1u);
  EXPECT_EQ(manager.send_data(id, "ls\n").error(), "Failed to send data: channel closed");
  EXPECT_EQ(manager.resize(id, 80, 24).error(), "Failed to send resize: channel closed");
  ASSERT_EQ(manager.list_sessions().size(), 1u);
  EXPECT_EQ(manager.list_sessions()[0].status, "connected");
  EXPECT_TRUE(manager.disconnect(id));
  EXPECT_EQ(manager.disconnect(id).error(), "Session not found: " + id);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(t.host->count("ssh-disconnected", quoted(id)), 1u);
  for (const auto& e : t.host->events()) EXPECT_NE(e.name, "ssh-connection-error");
}

TEST_F(SshSessionTest, ConnectFailuresGiveTheirTextAndNoEvents) {
  peers::Sshd sshd(peer_dir_.path());
  if (testing::NoFreeDescriptors::supported()) {
    testing::NoFreeDescriptors none;
    ASSERT_TRUE(none.active());
    auto out_of_descriptors = manager.connect(session_connection(sshd.port()), 80, 24);
    ASSERT_FALSE(out_of_descriptors);
    EXPECT_EQ(out_of_descriptors.error(), "SSH connection failed: Too many open files");
  }
  auto wrong = manager.connect(session_connection(sshd.port(), "wrong"), 80, 24);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "Authentication failed: invalid credentials");

  // The same address with another host key than the one remembered.
  const std::uint16_t port = sshd.port();
  const std::string first_id = connect(port);  // remembers the host key
  ASSERT_FALSE(first_id.empty());
  end(first_id);
  sshd.process().stop();
  peers::PeerDir other_dir;
  peers::Sshd swapped(other_dir.path(), {.ports = {port}, .host_key_prefix = "swapped"});
  auto changed = manager.connect(session_connection(port), 80, 24);
  ASSERT_FALSE(changed);
  EXPECT_NE(changed.error().find("Connection refused."), std::string::npos) << changed.error();

  EXPECT_EQ(manager.list_sessions().size(), 0u);
  for (const auto& e : t.host->events()) {
    // Only the one good session spoke.
    if (e.name == "ssh-disconnected") EXPECT_EQ(e.payload, quoted(first_id));
    if (e.name == "terminal-data") EXPECT_NE(e.payload.find(first_id), std::string::npos);
  }
}

TEST_F(SshSessionTest, SilentListenerTimesOutAfterThirtySeconds) {
  peers::FakeServer silent([](int fd) { peers::FakeServer::drain(fd); });
  const auto start = std::chrono::steady_clock::now();
  auto r = manager.connect(session_connection(silent.port()), 80, 24);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Host is unreachable: connection timed out");
  EXPECT_GE(took, 29s);
  EXPECT_LT(took, 35s);
  EXPECT_TRUE(t.host->events().empty());
}

TEST_F(SshSessionTest, InterruptStopsAFloodAndDisconnectIsQuick) {
  peers::Sshd sshd(peer_dir_.path());
  const std::string id = connect(sshd.port());
  ASSERT_TRUE(shows(id, "echo \"[[$((1+1))]]\"", "2"));
  ASSERT_TRUE(manager.send_data(id, "yes\n"));
  ASSERT_TRUE(t.host->wait_output(id, "y\r\ny\r\ny\r\n"));
  ASSERT_TRUE(manager.send_data(id, "\x03"));
  EXPECT_TRUE(shows(id, "echo \"[[after $((2+3))]]\"", "after 5"));
  ASSERT_TRUE(manager.send_data(id, "yes\n"));
  std::this_thread::sleep_for(300ms);
  const auto start = std::chrono::steady_clock::now();
  end(id);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // A polite close: the server hears why, rather than seeing the socket drop.
  EXPECT_TRUE(sshd.wait_for_log(":11: Bye Bye")) << sshd.log();
}

TEST_F(SshSessionTest, LargePasteArrivesWholeAndInOrder) {
  // The second server renews its keys every 32 KiB: writes that meet a key
  // exchange go on as soon as it is over, not at the next keepalive.
  for (const std::string extra : {"", "RekeyLimit 32K\n"}) {
    SCOPED_TRACE(extra);
    peers::SshdOptions options;
    options.extra_config = extra;
    peers::Sshd sshd(peer_dir_.path(), options);
    const std::string id = connect(sshd.port());
    ASSERT_TRUE(shows(id, "stty -echo; echo \"[[$((4*5))]]\"", "20"));
    ASSERT_TRUE(manager.send_data(id, "wc -lc\n"));
    // Far beyond the channel's window: the session writes it in pieces.
    std::string paste;
    for (int i = 0; i < 3000; ++i) paste += std::string(99, static_cast<char>('a' + i % 26)) + "\n";
    ASSERT_TRUE(manager.send_data(id, paste));
    ASSERT_TRUE(manager.send_data(id, "\x04"));
    EXPECT_TRUE(t.host->wait_output(id, "3000  300000", std::chrono::seconds(15))) << t.host->output_of(id);
    end(id);
  }
}

class SshFlowTest : public SshSessionTest {
 protected:
  SshFlowTest() : SshSessionTest(/*auto_grant=*/false) {}
};

TEST_F(SshFlowTest, SpentCreditHoldsOutputButNotInput) {
  peers::Sshd sshd(peer_dir_.path());
  const std::string id = connect(sshd.port());
  ASSERT_TRUE(manager.send_data(id, "yes 0123456789012345678901234567890123456789\n"));
  const auto delivered = [&] { return t.host->output_of(id).size(); };
  const std::size_t first = testing::wait_until_output_stops(
      delivered, static_cast<std::size_t>(terminal::OutputCredit::kWindowBytes));
  // Exactly one window: the channel is read no further than the credit
  // (ASCII: a byte is a unit).
  EXPECT_EQ(first, static_cast<std::size_t>(terminal::OutputCredit::kWindowBytes));
  const double cpu_before = other_threads_cpu_seconds();
  std::this_thread::sleep_for(1000ms);
  EXPECT_EQ(delivered(), first);
  EXPECT_LT(other_threads_cpu_seconds() - cpu_before, 0.3) << "waiting for credit, the session sleeps";

  // Input goes through while output waits; the server's window holds the rest.
  ASSERT_TRUE(manager.send_data(id, "\x03"));
  ASSERT_TRUE(manager.send_data(id, "echo \"[[held $((3+4))]]\"\n"));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline &&
         t.host->output_of(id).find("[[held 7]]") == std::string::npos) {
    terminal::output_credit(t.app)->grant(id, static_cast<std::size_t>(terminal::OutputCredit::kWindowBytes));
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(t.host->output_of(id).find("[[held 7]]"), std::string::npos);
  end(id);
}

std::size_t count_events(const testing::EventHost& host, const std::string& name) {
  std::size_t n = 0;
  for (const auto& [event, payload] : host.events()) n += event == name ? 1 : 0;
  return n;
}

// The shell ends while its last output waits for the page and a paste waits
// for the server's window: the close is no write error, and the output
// before it still arrives.
TEST_F(SshFlowTest, AShellEndingWhileInputWaitsEndsCleanlyWithItsLastOutput) {
  peers::Sshd sshd(peer_dir_.path());
  const std::string id = connect(sshd.port());
  ASSERT_TRUE(manager.send_data(
      id, "stty -echo; head -c 1500000 /dev/zero | tr '\\0' x; echo \"[[tail $((6*7))]]\"; exec sleep 2\n"));
  std::string paste;  // lines, so the pty holds them rather than dropping them
  for (int i = 0; i < 30000; ++i) paste += std::string(99, 'p') + "\n";
  ASSERT_TRUE(manager.send_data(id, paste));
  std::this_thread::sleep_for(3500ms);  // the shell is gone by now
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline && count_events(*t.host, "ssh-disconnected") == 0) {
    terminal::output_credit(t.app)->grant(id, static_cast<std::size_t>(terminal::OutputCredit::kWindowBytes));
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_NE(t.host->output_of(id).find("[[tail 42]]"), std::string::npos);
  EXPECT_EQ(count_events(*t.host, "ssh-connection-error"), 0u);
  EXPECT_EQ(count_events(*t.host, "ssh-disconnected"), 1u);
}

// The connection breaks (the server's end resets it) while the page's
// credit is spent: the session neither spins on the socket's error nor
// waits past the keepalive that finds the break.
TEST_F(SshFlowTest, ABrokenConnectionWhileCreditIsSpentEndsAtTheNextKeepalive) {
  peers::Sshd sshd(peer_dir_.path());
  const std::string id = connect(sshd.port());
  ASSERT_TRUE(manager.send_data(id, "yes 0123456789012345678901234567890123456789\n"));
  const auto delivered = [&] { return t.host->output_of(id).size(); };
  testing::wait_until_output_stops(delivered, static_cast<std::size_t>(terminal::OutputCredit::kWindowBytes));
  sshd.process().pause_all();
  ASSERT_TRUE(manager.send_data(id, "z"));  // left unread: closing the server's socket then resets
  std::this_thread::sleep_for(200ms);
  sshd.process().kill_children_now();
  const auto killed = std::chrono::steady_clock::now();
  const double cpu_before = other_threads_cpu_seconds();
  std::this_thread::sleep_for(1500ms);
  EXPECT_LT(other_threads_cpu_seconds() - cpu_before, 0.45);
  while (std::chrono::steady_clock::now() - killed < 40s && count_events(*t.host, "ssh-disconnected") == 0) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(count_events(*t.host, "ssh-disconnected"), 1u);
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 28s);
}

}  // namespace
}  // namespace tarnvik::ssh
