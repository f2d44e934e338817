// ssh_test_connection and ssh_forget_host_key through the real command table
// (tarnvik-invoke), against a real sshd.
#include <gtest/gtest.h>
#include <pwd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "peers/peers.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

namespace tarnvik::ssh {
namespace {

class InvokeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!peers::ensure_test_user()) GTEST_SKIP() << "needs root to run sshd with PAM (tests/peers/README.md)";
  }

  // Runs the calls (one JSON object each) and returns the answers by id.
  // `order`, when given, gets the ids in the order their answers came.
  // `wrapper`, when given, is a command line that runs tarnvik-invoke (its path comes last).
  std::map<int, nlohmann::json> invoke(const std::vector<nlohmann::json>& calls, bool concurrent = false,
                                       std::vector<int>* order = nullptr,
                                       const std::vector<std::string>& wrapper = {}) {
    std::string input;
    for (const auto& c : calls) input += c.dump() + "\n";
    testing::ProcessOptions options;
    std::string program = TARNVIK_INVOKE_PATH;
    if (!wrapper.empty()) {
      program = wrapper.front();
      options.args.assign(wrapper.begin() + 1, wrapper.end());
      options.args.push_back(TARNVIK_INVOKE_PATH);
    }
    if (concurrent) options.args.push_back("--concurrent");
    options.env = testing::base_env(data_.path());
    options.env["GOOGLE_CLIENT_ID_DESKTOP"] = "test-client";
    options.env["GOOGLE_CLIENT_SECRET_DESKTOP"] = "test-secret";
    options.cwd = data_.path();
    options.stdin_text = input;
    options.timeout_seconds = 120;
    auto r = testing::run_process(program, options);
    last_err_ = r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::map<int, nlohmann::json> answers;
    std::size_t start = 0;
    while (start < r.out.size()) {
      const std::size_t end = r.out.find('\n', start);
      auto line = nlohmann::json::parse(r.out.substr(start, end - start), nullptr, false);
      if (line.is_object() && line.contains("id")) {
        answers[line["id"].get<int>()] = line;
        if (order != nullptr) order->push_back(line["id"].get<int>());
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return answers;
  }
  static nlohmann::json connection(std::uint16_t port, const std::string& password) {
    return {{"id", "test"},
            {"name", "t"},
            {"host", "127.0.0.1"},
            {"port", port},
            {"username", peers::kTestUser},
            {"password", password},
            {"created_at", "2026-01-01T00:00:00.000Z"},
            {"updated_at", "2026-01-01T00:00:00.000Z"}};
  }
  static nlohmann::json call(int id, const std::string& cmd, nlohmann::json args) {
    return {{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
  }
  std::filesystem::path known_hosts() const {
    return data_.path() / "com.qorv.tarnvik" / "release" / "known_hosts.json";
  }

  peers::PeerDir peer_dir_;
  testing::TempDir data_;
  std::string last_err_;
};

TEST_F(InvokeTest, TestConnectionAnswersTrueOrTheErrorTextAndForgetRemovesTheEntry) {
  peers::Sshd sshd(peer_dir_.path());
  auto answers = invoke({
      call(1, "ssh_test_connection", {{"connection", connection(sshd.port(), peers::kTestPassword)}}),
      call(2, "ssh_test_connection", {{"connection", connection(sshd.port(), "wrong")}}),
      call(3, "ssh_test_connection", nlohmann::json::object()),
  });
  EXPECT_EQ(answers[1]["ok"], true) << answers[1].dump();
  EXPECT_EQ(answers[2]["err"], "Authentication failed: invalid credentials") << answers[2].dump();
  ASSERT_TRUE(answers[3].contains("err")) << answers[3].dump();
  EXPECT_NE(answers[3]["err"].get<std::string>().find("connection"), std::string::npos);
  const std::string key = "127.0.0.1:" + std::to_string(sshd.port());
  EXPECT_EQ(nlohmann::json::parse(peers::read_text(known_hosts())).count(key), 1u);

  auto forgot = invoke({
      call(1, "ssh_forget_host_key", {{"host", "127.0.0.1"}, {"port", sshd.port()}}),
      call(2, "ssh_forget_host_key", {{"host", "127.0.0.1"}, {"port", "22"}}),
  });
  EXPECT_EQ(forgot[1], (nlohmann::json{{"id", 1}, {"ok", nullptr}}));
  EXPECT_TRUE(forgot[2].contains("err")) << forgot[2].dump();
  EXPECT_EQ(peers::read_text(known_hosts()), "{}");
}

TEST_F(InvokeTest, ParallelTestsKeepEveryHostKey) {
  std::vector<std::uint16_t> ports;
  for (int i = 0; i < 10; ++i) ports.push_back(peers::free_port());
  peers::Sshd sshd(peer_dir_.path(), {.ports = ports, .extra_config = "MaxSessions 50\n"});
  std::vector<nlohmann::json> calls;
  for (int i = 0; i < 20; ++i) {
    calls.push_back(
        call(i, "ssh_test_connection", {{"connection", connection(ports[i % 10], peers::kTestPassword)}}));
  }
  auto answers = invoke(calls, true);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(answers[i]["ok"], true) << answers[i].dump();
  auto file = nlohmann::json::parse(peers::read_text(known_hosts()), nullptr, false);
  ASSERT_TRUE(file.is_object());
  EXPECT_EQ(file.size(), 10u);
  for (auto port : ports) EXPECT_EQ(file.count("127.0.0.1:" + std::to_string(port)), 1u);
}

// Connects that wait on a silent host run on threads of their own: with more
// of them pending than the runtime has workers, a quick command still
// answers at once instead of after the connects' 15 s.
TEST_F(InvokeTest, WaitingConnectsDoNotHoldUpOtherCommands) {
  peers::FakeServer silent([](int fd) { peers::FakeServer::drain(fd); });
  // More than the runtime's workers (tarnvik-invoke has max(8, cores)).
  const int waiting = static_cast<int>(std::max(8u, std::thread::hardware_concurrency())) + 4;
  std::vector<nlohmann::json> calls;
  for (int i = 0; i < waiting; ++i) {
    calls.push_back(call(i, "ssh_test_connection", {{"connection", connection(silent.port(), "pw")}}));
  }
  calls.push_back(call(1000, "ssh_forget_host_key", {{"host", "127.0.0.1"}, {"port", 22}}));
  const auto started = std::chrono::steady_clock::now();
  std::vector<int> order;
  auto answers = invoke(calls, true, &order);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(40));
  ASSERT_EQ(answers.size(), calls.size());
  EXPECT_TRUE(answers[1000].contains("ok")) << answers[1000].dump();
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), 1000) << "the quick command waited for a connect";
  for (int i = 0; i < waiting; ++i) {
    EXPECT_EQ(answers[i]["err"], "Host is unreachable: connection timed out") << answers[i].dump();
  }
}

// libssh reads ~/.ssh/config (with its ProxyCommand) and ~/.ssh/known_hosts
// unless told not to, and finds the folder through the password entry, not
// $HOME. So the app runs in a mount namespace where a prepared folder is
// mounted over the user's real home.
TEST_F(InvokeTest, TheUsersOpenSshConfigAndKnownHostsAreNeverRead) {
  peers::Sshd sshd(peer_dir_.path());
  testing::TempDir home;
  const auto marker = home.path() / "proxy-command-ran";
  const auto ssh_dir = home.path() / ".ssh";
  std::filesystem::create_directories(ssh_dir);
  peers::write_text(ssh_dir / "config",
                    "Host *\n"
                    "  ProxyCommand sh -c 'touch " +
                        marker.string() +
                        "; exit 1'\n"
                        "  Port 1\n"
                        "  User nobody\n");
  // A wrong key of a type the server also has: were this file read, libssh
  // would also put RSA first among the host-key algorithms.
  const auto wrong = peers::make_key(home.path(), "wrong_host_key", "rsa");
  std::string wrong_pub = peers::read_text(wrong.string() + ".pub");
  wrong_pub = wrong_pub.substr(0, wrong_pub.rfind(' '));  // without the comment
  peers::write_text(ssh_dir / "known_hosts", "127.0.0.1 " + wrong_pub + "\n[127.0.0.1]:" +
                                                 std::to_string(sshd.port()) + " " + wrong_pub + "\n");

  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  // Puts the prepared folder over the real home, then runs the rest of its arguments.
  const std::vector<std::string> in_namespace = {
      "/usr/bin/unshare",
      "--mount",
      "--propagation",
      "private",
      "/bin/sh",
      "-c",
      "mount --bind \"$1\" \"$2\" && test -f \"$2/.ssh/known_hosts\" || exit 97; "
      "HOME=\"$2\"; export HOME; shift 2; exec \"$@\"",
      "sh",
      home.path().string(),
      pw->pw_dir};
  // A machine that allows no mount namespace (a locked-down container) cannot
  // put the folder in place; nothing then says anything about the client.
  testing::ProcessOptions probe;
  probe.args.assign(in_namespace.begin() + 1, in_namespace.end());
  probe.args.push_back("/bin/true");
  probe.env = testing::base_env(data_.path());
  if (const auto r = testing::run_process(in_namespace.front(), probe); r.exit_code != 0) {
    GTEST_SKIP() << "cannot mount a home folder here: " << r.err;
  }
  auto answers = invoke(
      {call(1, "ssh_test_connection", {{"connection", connection(sshd.port(), peers::kTestPassword)}})},
      false, nullptr, in_namespace);
  EXPECT_EQ(answers[1]["ok"], true) << answers[1].dump() << last_err_;
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(sshd.wait_for_log("Accepted password for tarnvik-peer")) << sshd.log();
  const auto file = nlohmann::json::parse(peers::read_text(known_hosts()), nullptr, false);
  const std::string entry = "127.0.0.1:" + std::to_string(sshd.port());
  ASSERT_TRUE(file.is_object() && file.contains(entry)) << file.dump();
  EXPECT_EQ(file[entry], peers::keygen_fingerprint(sshd.host_key_pub("ed25519")));
}

}  // namespace
}  // namespace tarnvik::ssh
