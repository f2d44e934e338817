// Forwarding rules end to end: real sshd on loopback, real sockets.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <random>
#include <thread>

#include "command/dispatcher.hpp"
#include "model/connection_json.hpp"
#include "peers/peers.hpp"
#include "platform/tcp.hpp"
#include "port_forward/forward_engine.hpp"
#include "port_forward/port_forward_commands.hpp"
#include "port_forward/port_forward_manager.hpp"
#include "port_forward/rule_plan.hpp"
#include "ssh/connect_auth.hpp"
#include "support/no_free_descriptors.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"
#include "support/test_host.hpp"
#include "terminal/invoke_driver.hpp"
#include "util/hex.hpp"

namespace tarnvik::port_forward {
namespace {

using namespace std::chrono_literals;

int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void send_all(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    const ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

// Reads until the peer closes; the limit only ends a wait for a close that
// never comes.
std::string read_all(int fd, std::chrono::milliseconds limit = 20s) {
  std::string out;
  char buf[65536];
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Sends `data`, half-closes, returns everything that comes back.
std::string round_trip(std::uint16_t port, const std::string& data) {
  const int fd = connect_to(port);
  if (fd < 0) return "<connect failed>";
  std::string back;
  std::thread reader([&] { back = read_all(fd); });
  send_all(fd, data);
  ::shutdown(fd, SHUT_WR);
  reader.join();
  ::close(fd);
  return back;
}

// Echoes each connection until its peer half-closes (or, with a limit, until
// that many bytes went back: a bridge's nc never half-closes), then closes.
class EchoServer {
 public:
  explicit EchoServer(std::size_t limit = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 128);
    thread_ = std::thread([this, limit] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        ++accepted_;
        std::thread([c, limit] {
          char buf[65536];
          std::size_t echoed = 0;
          for (;;) {
            const ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            send_all(c, std::string(buf, static_cast<std::size_t>(n)));
            echoed += static_cast<std::size_t>(n);
            if (limit != 0 && echoed >= limit) break;
          }
          ::close(c);
        }).detach();
      }
    });
  }
  ~EchoServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// Accepts one connection and hands it over. Until then the kernel completes
// up to `backlog` TCP handshakes and not a byte comes back: a server that
// never speaks.
class OneShotServer {
 public:
  explicit OneShotServer(int backlog = 1) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, backlog);
  }
  ~OneShotServer() { ::close(fd_); }
  std::uint16_t port() const { return port_; }
  int accept_one() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Small socket buffers, so what piles up sits in the forwarder's windows.
void small_buffers(int fd) {
  const int size = 64 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

// A client of the rule on `port` and the target's end of its connection,
// both with small buffers; -1 for an end that did not connect.
std::pair<int, int> small_buffered_pair(std::uint16_t port, const OneShotServer& target) {
  const int client = connect_to(port);
  if (client < 0) return {-1, -1};
  small_buffers(client);
  const int server = target.accept_one();
  if (server >= 0) small_buffers(server);
  return {client, server};
}

// Gives the listening socket on `port` that this process holds a small send
// buffer, which the sockets it accepts inherit.
bool shrink_listener_send_buffer(std::uint16_t port) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in a{};
    socklen_t len = sizeof a;
    int listening = 0;
    socklen_t optlen = sizeof listening;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET ||
        ntohs(a.sin_port) != port || ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &optlen) != 0 ||
        listening == 0) {
      continue;
    }
    const int size = 64 * 1024;
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) == 0;
  }
  return false;
}

// Reads until the end; the byte count.
std::size_t drain(int fd) {
  std::vector<char> buf(1 << 20);
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n <= 0) return total;
    total += static_cast<std::size_t>(n);
  }
}

std::string random_bytes(std::size_t n) {
  std::mt19937 rng(12345);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

class ForwardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!peers::ensure_test_user()) GTEST_SKIP() << "needs root to run sshd with PAM (tests/peers/README.md)";
    sshd_ = std::make_unique<peers::Sshd>(peer_dir_.path());
    app_.state().manage(PortForwardManager::create(app_));
    register_port_forward_commands(table_);
  }
  ~ForwardTest() override {
    // Let wound-down engines finish their last step before the registry goes.
    std::this_thread::sleep_for(100ms);
    app_.close();
  }

  model::Connection connection() const {
    model::Connection c;
    c.id = "conn";
    c.name = "peer";
    c.host = "127.0.0.1";
    c.port = sshd_->port();
    c.username = peers::kTestUser;
    c.password = peers::kTestPassword;
    c.created_at = c.updated_at = "2026-01-01T00:00:00.000Z";
    return c;
  }

  static nlohmann::json rule(const std::string& id, const std::string& type,
                             std::optional<std::uint16_t> local_port, std::optional<std::string> remote_host,
                             std::optional<std::uint16_t> remote_port,
                             std::optional<std::string> shell = std::nullopt) {
    nlohmann::json r = {{"id", id},          {"name", id},
                        {"rule_type", type}, {"connection_id", "conn"},
                        {"created_at", "t"}, {"updated_at", "t"}};
    if (local_port) r["local_port"] = *local_port;
    if (remote_host) r["remote_host"] = *remote_host;
    if (remote_port) r["remote_port"] = *remote_port;
    if (shell) r["shell_command"] = *shell;
    return r;
  }

  command::Reply call(const std::string& name, nlohmann::json args) {
    std::promise<command::Reply> done;
    auto f = done.get_future();
    command::InvokeRequest req{name, std::move(args),
                               command::Responder([&done](command::Reply r) { done.set_value(r); })};
    EXPECT_TRUE(command::dispatch_invoke(table_, app_, req));
    return f.get();
  }

  command::Reply start(const nlohmann::json& r) {
    return call(
        "port_forward_start",
        {{"rule", r}, {"connection", nlohmann::json::parse(model::connection_to_json(connection()))}});
  }

  std::vector<std::string> statuses() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : host_->events()) {
      if (name == "port-forward-status") out.push_back(payload);
    }
    return out;
  }

  bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (cond()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return cond();
  }

  peers::PeerDir peer_dir_;
  std::unique_ptr<peers::Sshd> sshd_;
  testing::TempDir data_;
  std::shared_ptr<testing::TestHost> host_ = std::make_shared<testing::TestHost>(data_.path());
  command::AppHandle app_{host_, std::make_shared<command::Runtime>(8)};
  command::CommandTable table_;
};

TEST_F(ForwardTest, LocalRuleCarriesBulkAndConcurrentClients) {
  EchoServer echo;
  const auto port = peers::free_port();
  auto r = start(rule("local-1", "local", port, "127.0.0.1", echo.port()));
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(statuses(), std::vector<std::string>{R"({"rule_id":"local-1","status":"running","error":null})"});

  const std::string big = random_bytes(16 << 20);
  const std::string back = round_trip(port, big);
  EXPECT_EQ(back.size(), big.size());
  EXPECT_EQ(util::sha256_hex(back), util::sha256_hex(big));

  std::vector<std::future<bool>> clients;
  for (int i = 0; i < 50; ++i) {
    clients.push_back(std::async(std::launch::async, [port, i] {
      const std::string msg =
          "client " + std::to_string(i) + " " + std::string(100000, static_cast<char>('a' + i));
      return round_trip(port, msg) == msg;
    }));
  }
  for (auto& c : clients) EXPECT_TRUE(c.get());

  auto list = call("port_forward_list_running", nlohmann::json::object());
  EXPECT_EQ(list.json, R"(["local-1"])");
  auto stopped = call("port_forward_stop", {{"ruleId", "local-1"}});
  EXPECT_TRUE(stopped.ok) << stopped.json;
  // The listener is released once the engine has wound down.
  EXPECT_TRUE(wait_until([&] { return !peers::port_accepts(port); }));
  EXPECT_EQ(statuses().size(), 2u) << "one running, one stopped";
  auto again = call("port_forward_stop", {{"ruleId", "local-1"}});
  EXPECT_EQ(again.json, R"("This port forwarding rule is not running")");
}

// A peer that stops reading holds the other end back: what piles up is
// bounded by the SSH windows and the sockets' buffers, far below the total,
// and all of it arrives once the peer reads again.
TEST_F(ForwardTest, APeerThatDoesNotReadHoldsTheOtherBack) {
  constexpr std::size_t kTotal = 64 << 20;
  constexpr std::size_t kBound = 32 << 20;  // about 6 MB pile up here each way
  const std::vector<char> chunk(1 << 16, 'x');

  {  // The server sends, the client does not read for a while.
    OneShotServer target;
    const auto port = peers::free_port();
    ASSERT_TRUE(start(rule("server-to-client", "local", port, "127.0.0.1", target.port())).ok);
    const auto [client, server] = small_buffered_pair(port, target);
    ASSERT_GE(client, 0);
    ASSERT_GE(server, 0);
    std::atomic<std::size_t> pushed{0};
    std::thread pusher([&] {
      while (pushed < kTotal) {
        const ssize_t n = ::send(server, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        pushed += static_cast<std::size_t>(n);
      }
      ::shutdown(server, SHUT_WR);
    });
    std::this_thread::sleep_for(1500ms);
    EXPECT_LT(pushed.load(), kBound);
    EXPECT_EQ(drain(client), kTotal);
    pusher.join();
    ::close(client);
    ::close(server);
    EXPECT_TRUE(call("port_forward_stop", {{"ruleId", "server-to-client"}}).ok);
  }

  {  // The server sends, the client reads slowly but steadily: what the
     // rule holds stays bounded however long the client keeps reading.
    OneShotServer target;
    const auto port = peers::free_port();
    ASSERT_TRUE(start(rule("slow-reader", "local", port, "127.0.0.1", target.port())).ok);
    // The rule's sockets to its clients get a small send buffer, which the
    // writer refills a little at a time as the client reads.
    ASSERT_TRUE(shrink_listener_send_buffer(port));
    const auto [client, server] = small_buffered_pair(port, target);
    ASSERT_GE(client, 0);
    ASSERT_GE(server, 0);
    // A counting pattern, so bytes out of order show.
    const auto pattern = [](std::size_t offset) { return static_cast<char>(offset % 251); };
    std::atomic<std::size_t> pushed{0};
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
      std::vector<char> out(chunk.size());
      while (!stop) {
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = pattern(pushed + i);
        const ssize_t n = ::send(server, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          pushed += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
          std::this_thread::sleep_for(1ms);
        } else {
          break;
        }
      }
    });
    std::vector<char> buf(chunk.size());
    std::size_t read_total = 0;
    std::size_t most_ahead = 0;
    bool in_order = true;
    const auto until = std::chrono::steady_clock::now() + 4s;
    while (std::chrono::steady_clock::now() < until && in_order) {
      const ssize_t n = ::read(client, buf.data(), buf.size());
      if (n <= 0) break;
      for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
        in_order = in_order && buf[i] == pattern(read_total + i);
      }
      read_total += static_cast<std::size_t>(n);
      // The pusher counts a send after it returns, so the client can have
      // read bytes not yet counted: then nothing is ahead.
      const std::size_t sent = pushed.load();
      if (sent > read_total) most_ahead = std::max(most_ahead, sent - read_total);
      std::this_thread::sleep_for(5ms);
    }
    stop = true;
    pusher.join();
    EXPECT_TRUE(in_order) << "at " << read_total;
    EXPECT_GT(read_total, std::size_t{8} << 20) << "the client kept reading";
    EXPECT_LT(most_ahead, std::size_t{16} << 20) << "read " << read_total;
    ::close(client);
    ::close(server);
    EXPECT_TRUE(call("port_forward_stop", {{"ruleId", "slow-reader"}}).ok);
  }

  {  // The client sends, the server does not read for a while.
    OneShotServer target;
    const auto port = peers::free_port();
    ASSERT_TRUE(start(rule("client-to-server", "local", port, "127.0.0.1", target.port())).ok);
    const auto [client, server] = small_buffered_pair(port, target);
    ASSERT_GE(client, 0);
    ASSERT_GE(server, 0);
    std::size_t sent = 0;
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < until && sent < kTotal) {
      const ssize_t n = ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    EXPECT_LT(sent, kBound);
    std::thread sender([&] {
      ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) & ~O_NONBLOCK);
      while (sent < kTotal) {
        const ssize_t n = ::send(client, chunk.data(), std::min(chunk.size(), kTotal - sent), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(client, SHUT_WR);
    });
    EXPECT_EQ(drain(server), kTotal);
    sender.join();
    ::close(client);
    ::close(server);
    EXPECT_TRUE(call("port_forward_stop", {{"ruleId", "client-to-server"}}).ok);
  }
}

TEST_F(ForwardTest, RefusedDestinationClosesOnlyThatClient) {
  EchoServer echo;
  const auto dead = peers::free_port();
  const auto port = peers::free_port();
  ASSERT_TRUE(start(rule("refused", "local", port, "127.0.0.1", dead)).ok);
  EXPECT_EQ(round_trip(port, "hello"), "");
  ASSERT_TRUE(start(rule("fine", "local", peers::free_port(), "127.0.0.1", echo.port())).ok);
  EXPECT_TRUE(call("port_forward_stop", {{"ruleId", "refused"}}).ok);
  EXPECT_TRUE(call("port_forward_stop", {{"ruleId", "fine"}}).ok);
}

TEST_F(ForwardTest, TakenPortFailsBeforeAnySshConnection) {
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(holder, 1);
  socklen_t len = sizeof a;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
  const auto port = ntohs(a.sin_port);
  const std::string log_before = sshd_->log();
  auto r = start(rule("busy", "local", port, "127.0.0.1", 9));
  EXPECT_EQ(nlohmann::json::parse(r.json),
            "Failed to bind 127.0.0.1:" + std::to_string(port) + ": Address already in use");
  EXPECT_TRUE(statuses().empty());
  EXPECT_EQ(sshd_->log(), log_before) << "no SSH connection was opened";
  ::close(holder);
}

TEST_F(ForwardTest, ValidationAndAlreadyRunning) {
  EXPECT_EQ(start(rule("x", "Tunnel", 1, "h", 2)).json, R"("Unsupported port forwarding type: tunnel")");
  EchoServer echo;
  ASSERT_TRUE(start(rule("twice", "LOCAL", peers::free_port(), "127.0.0.1", echo.port())).ok);
  // Checked before anything else, even for a rule that is now invalid.
  EXPECT_EQ(start(rule("twice", "bogus", std::nullopt, std::nullopt, std::nullopt)).json,
            R"("This port forwarding rule is already running")");
  EXPECT_TRUE(call("port_forward_stop", {{"ruleId", "twice"}}).ok);
}

TEST_F(ForwardTest, DynamicRuleServesSocks5) {
  EchoServer echo;
  const auto port = peers::free_port();
  ASSERT_TRUE(start(rule("dyn", "dynamic", port, std::nullopt, std::nullopt)).ok);

  const int fd = connect_to(port);
  ASSERT_GE(fd, 0);
  send_all(fd, std::string("\x05\x01\x02", 3));
  std::string reply(2, '\0');
  ASSERT_EQ(::read(fd, reply.data(), 2), 2);
  EXPECT_EQ(reply, std::string("\x05\x00", 2));
  std::string request("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
  request.push_back(static_cast<char>(echo.port() >> 8));
  request.push_back(static_cast<char>(echo.port() & 0xFF));
  send_all(fd, request + "ping");  // payload right behind the request
  ::shutdown(fd, SHUT_WR);
  const std::string back = read_all(fd);
  ::close(fd);
  EXPECT_EQ(back, std::string("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10) + "ping");

  // BIND is refused with the fixed reply.
  const int bind_fd = connect_to(port);
  send_all(bind_fd, std::string("\x05\x01\x00\x05\x02\x00\x01", 7));
  const std::string refused = read_all(bind_fd);
  ::close(bind_fd);
  EXPECT_EQ(refused, std::string("\x05\x00\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 12));
  EXPECT_TRUE(call("port_forward_stop", {{"ruleId", "dyn"}}).ok);
}

std::map<std::string, std::string> invoke_env(const std::filesystem::path& home) {
  auto env = testing::base_env(home);
  env["GOOGLE_CLIENT_ID_DESKTOP"] = "test-client";
  env["GOOGLE_CLIENT_SECRET_DESKTOP"] = "test-secret";
  return env;
}

nlohmann::json json_of(const model::Connection& c) {
  return nlohmann::json::parse(model::connection_to_json(c));
}

// Starts against a server that never speaks are listed as starting, each can
// be stopped, none holds up a connect elsewhere, and one left alone ends at
// the connect deadline. Through the real command table and its pools.
TEST_F(ForwardTest, StartsAgainstASilentServerAreStoppableAndHoldUpNoOtherConnect) {
  const OneShotServer silent(128);
  testing::TempDir home;
  testing::InvokeDriver invoke(TARNVIK_INVOKE_PATH, invoke_env(home.path()), home.path().string(),
                               {"--concurrent"});
  model::Connection to_silent = connection();
  to_silent.port = silent.port();

  constexpr int kStarts = 40;
  std::vector<int> starts;
  for (int i = 0; i < kStarts; ++i) {
    starts.push_back(invoke.send("port_forward_start", {{"rule", rule("silent-" + std::to_string(i), "local",
                                                                      peers::free_port(), "127.0.0.1", 9)},
                                                        {"connection", json_of(to_silent)}}));
  }
  const auto left_alone_at = std::chrono::steady_clock::now();
  const int left_alone = invoke.send(
      "port_forward_start", {{"rule", rule("left-alone", "local", peers::free_port(), "127.0.0.1", 9)},
                             {"connection", json_of(to_silent)}});
  std::size_t starting = 0;
  EXPECT_TRUE(wait_until([&] {
    starting = invoke.call("port_forward_list_starting", nlohmann::json::object())
                   .value("ok", nlohmann::json())
                   .size();
    return starting == kStarts + 1;
  })) << starting;
  EXPECT_EQ(invoke.call("port_forward_list_running", nlohmann::json::object())["ok"],
            nlohmann::json::array());
  // A second start of a rule under way is refused.
  EXPECT_EQ(invoke.call("port_forward_start",
                        {{"rule", rule("silent-0", "local", peers::free_port(), "127.0.0.1", 9)},
                         {"connection", json_of(to_silent)}})["err"],
            "This port forwarding rule is already starting");

  const auto tested_at = std::chrono::steady_clock::now();
  const auto tested = invoke.call("ssh_test_connection", {{"connection", json_of(connection())}});
  EXPECT_EQ(tested["ok"], true) << tested.dump();
  EXPECT_LT(std::chrono::steady_clock::now() - tested_at, 2s);

  for (int i = 0; i < kStarts; ++i) {
    const auto stopped = invoke.call("port_forward_stop", {{"ruleId", "silent-" + std::to_string(i)}});
    EXPECT_TRUE(stopped.contains("ok")) << stopped.dump();
  }
  for (const int id : starts) {
    EXPECT_EQ(invoke.answer(id, 5s)["err"], "Port forwarding was stopped before the rule had started");
  }
  int stopped_events = 0;
  for (const auto& e : invoke.events()) {
    if (e["event"] == "port-forward-status" && e["payload"]["status"] == "stopped") ++stopped_events;
  }
  EXPECT_EQ(stopped_events, kStarts);
  EXPECT_EQ(invoke.call("port_forward_list_starting", nlohmann::json::object())["ok"],
            nlohmann::json::array({"left-alone"}));

  EXPECT_EQ(invoke.answer(left_alone, 45s)["err"], "Host is unreachable: connection timed out");
  const auto waited = std::chrono::steady_clock::now() - left_alone_at;
  EXPECT_GT(waited, 25s);
  EXPECT_LT(waited, 40s);
  EXPECT_EQ(invoke.call("port_forward_list_starting", nlohmann::json::object())["ok"],
            nlohmann::json::array());
}

// A local or dynamic rule listening on the SSH server's own address would
// connect to itself: refused at once. Another loopback address on the same
// port is not the rule's own listener.
TEST_F(ForwardTest, ARuleOnTheServersOwnPortFailsAtOnce) {
  const auto port = peers::free_port();
  struct Case {
    const char* type;
    const char* listen_host;
    const char* ssh_host;
    bool own;
  };
  for (const Case& c :
       {Case{"local", "127.0.0.1", "127.0.0.1", true}, Case{"dynamic", "", "localhost", true},
        Case{"local", "0.0.0.0", "127.0.0.1", true}, Case{"local", "127.0.0.1", "127.0.0.2", false}}) {
    model::Connection self = connection();
    self.host = c.ssh_host;
    self.port = port;
    auto r_json = rule("self", c.type, port, "127.0.0.1", 9);
    r_json["local_host"] = c.listen_host;
    const auto began = std::chrono::steady_clock::now();
    const auto r = call("port_forward_start", {{"rule", r_json}, {"connection", json_of(self)}});
    EXPECT_FALSE(r.ok) << c.type << " " << c.ssh_host;
    const bool says_own = r.json.find("the rule would connect to its own listener") != std::string::npos;
    EXPECT_EQ(says_own, c.own) << r.json;
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << r.json;
  }
  EXPECT_EQ(call("port_forward_list_starting", nlohmann::json::object()).json, "[]");
  EXPECT_EQ(call("port_forward_list_running", nlohmann::json::object()).json, "[]");
}

// One SOCKS client through a dynamic rule: greets, waits for `go`, asks for
// `target` and sends its payload. True when the replies and the echo came
// back whole.
bool socks_echo(std::uint16_t port, std::uint16_t target, const std::string& payload,
                std::promise<void>& greeted, const std::shared_future<void>& go) {
  const int fd = connect_to(port);
  if (fd >= 0) send_all(fd, std::string("\x05\x01\x00", 3));
  greeted.set_value();
  if (fd < 0) return false;
  go.wait();
  std::string request("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
  request.push_back(static_cast<char>(target >> 8));
  request.push_back(static_cast<char>(target & 0xFF));
  send_all(fd, request + payload);
  ::shutdown(fd, SHUT_WR);
  const std::string back = read_all(fd, 60s);
  ::close(fd);
  return back == std::string("\x05\x00\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12) + payload;
}

// A rule short of descriptors stops accepting for a moment instead of
// dropping clients it already answered: each tunnel holds one descriptor per
// socket. The rule runs in a process of its own with a low limit; all the
// clients greet first, so those accepted hold every descriptor the rule has
// when their requests come, and the rest wait in the backlog.
TEST_F(ForwardTest, DynamicRuleAtALowDescriptorLimitServesEveryClientInTurn) {
  // The sanitizers' runtime tests memory through a pipe: out of descriptors,
  // it reports faults that are not there (an "invalid vptr").
  if (!testing::NoFreeDescriptors::supported()) GTEST_SKIP() << "not under the sanitizers";
  EchoServer echo;
  testing::TempDir home;
  testing::InvokeDriver invoke(TARNVIK_INVOKE_PATH, invoke_env(home.path()), home.path().string());
  // The hard limit too: the program raises its soft limit to the hard one.
  const rlimit low{128, 128};
  ASSERT_EQ(::prlimit(invoke.pid(), RLIMIT_NOFILE, &low, nullptr), 0);

  const auto port = peers::free_port();
  const auto started =
      invoke.call("port_forward_start", {{"rule", rule("dyn", "dynamic", port, std::nullopt, std::nullopt)},
                                         {"connection", json_of(connection())}});
  ASSERT_TRUE(started.contains("ok")) << started.dump();

  constexpr int kClients = 300;
  std::vector<std::promise<void>> greeted(kClients);
  std::promise<void> go;
  const std::shared_future<void> going = go.get_future().share();
  std::vector<std::future<bool>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::async(std::launch::async, [&, target = echo.port(), i] {
      return socks_echo(port, target, "client " + std::to_string(i) + std::string(2000, 'x'), greeted[i],
                        going);
    }));
  }
  for (auto& g : greeted) g.get_future().wait();
  std::this_thread::sleep_for(300ms);  // the rule takes in what its descriptors allow
  go.set_value();
  int served = 0;
  for (auto& c : clients) served += c.get() ? 1 : 0;
  EXPECT_EQ(served, kClients);
  EXPECT_TRUE(invoke.call("port_forward_stop", {{"ruleId", "dyn"}}).contains("ok"));
}

TEST_F(ForwardTest, RemoteRuleServesParallelClientsAndStops) {
  EchoServer echo;
  const auto server_port = peers::free_port();
  auto r = start(rule("remote-1", "remote", echo.port(), std::nullopt, server_port));
  ASSERT_TRUE(r.ok) << r.json;
  ASSERT_TRUE(wait_until([&] { return peers::port_accepts(server_port); }));
  std::vector<std::future<bool>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::async(std::launch::async, [server_port, i] {
      const std::string msg = random_bytes(200000) + std::to_string(i);
      const std::string got = round_trip(server_port, msg);
      if (got != msg) ADD_FAILURE() << "client " << i << " got " << got.size() << " of " << msg.size();
      return got == msg;
    }));
  }
  for (auto& c : clients) EXPECT_TRUE(c.get());

  EXPECT_TRUE(call("port_forward_stop", {{"ruleId", "remote-1"}}).ok);
  EXPECT_TRUE(wait_until([&] { return !peers::port_accepts(server_port); })) << "server listener cancelled";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(statuses().size(), 2u) << "exactly one stopped";
}

// A literal target is connected on the engine's own thread, a name on a
// helper; a target that refuses closes that client and the rule serves on.
TEST_F(ForwardTest, RemoteRuleTargetsAnAddressOrANameAndARefusedTargetClosesOnlyThatClient) {
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    EchoServer echo;
    const auto fine_port = peers::free_port();
    const auto refused_port = peers::free_port();
    auto fine = rule("fine", "remote", echo.port(), std::nullopt, fine_port);
    auto refused = rule("refused", "remote", peers::free_port(), std::nullopt, refused_port);
    fine["local_host"] = host;
    refused["local_host"] = host;
    ASSERT_TRUE(start(fine).ok);
    ASSERT_TRUE(start(refused).ok);
    ASSERT_TRUE(
        wait_until([&] { return peers::port_accepts(fine_port) && peers::port_accepts(refused_port); }));
    EXPECT_EQ(round_trip(refused_port, "hello"), "");
    EXPECT_EQ(round_trip(fine_port, "hello"), "hello");
    EXPECT_EQ(round_trip(refused_port, "again"), "");
    EXPECT_EQ(round_trip(fine_port, "again"), "again");
    EXPECT_TRUE(call("port_forward_stop", {{"ruleId", "refused"}}).ok);
    EXPECT_TRUE(call("port_forward_stop", {{"ruleId", "fine"}}).ok);
  }
}

TEST_F(ForwardTest, ShellCommandTunnelIsBinaryClean) {
  const std::string data = random_bytes(1 << 20);
  EchoServer echo(data.size());
  for (const std::string shell : {"sh -c \"{{BRIDGE}}\"", "bash", "dash", "busybox sh"}) {
    const auto port = peers::free_port();
    const std::string id = "shell-" + std::to_string(port);
    auto r = start(rule(id, "local", port, "127.0.0.1", echo.port(), "  " + shell + "  "));
    ASSERT_TRUE(r.ok) << r.json;
    const std::string back = round_trip(port, data);
    EXPECT_EQ(back.size(), data.size()) << shell;
    EXPECT_TRUE(back == data) << shell;
    EXPECT_TRUE(call("port_forward_stop", {{"ruleId", id}}).ok);
  }
}

// Every byte value, in a scrambled order, 64 times over.
std::string all_byte_values() {
  std::string s;
  for (int round = 0; round < 64; ++round) {
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>((i * 167 + round) % 256));
  }
  return s;
}

// A destination that sends `payload` at once and keeps what it receives
// until `payload.size()` bytes came (or the end, or 20 s passed), then
// closes: each direction is checked on its own.
class ByteServer {
 public:
  explicit ByteServer(std::string payload) : payload_(std::move(payload)) {
    port_ = listener_.port();
    thread_ = std::thread([this] {
      const int c = listener_.accept_one();
      accepted_ = true;
      if (c < 0) return received_.set_value("");
      send_all(c, payload_);
      std::string got;
      char buf[65536];
      const auto end = std::chrono::steady_clock::now() + 20s;
      while (got.size() < payload_.size() && std::chrono::steady_clock::now() < end) {
        pollfd p{c, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        const ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
      received_.set_value(got);
      ::close(c);
    });
  }
  ~ByteServer() {
    if (!accepted_) ::close(connect_to(port_));  // a test that ended early: let the thread go
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::future<std::string> received() { return received_.get_future(); }

 private:
  std::string payload_;
  OneShotServer listener_;
  std::atomic<bool> accepted_{false};
  std::uint16_t port_ = 0;
  std::promise<std::string> received_;
  std::thread thread_;
};

class ShellTunnelTest : public ForwardTest {
 protected:
  // Starts a local rule with `shell` to a ByteServer, sends every byte value
  // the moment the client is connected (before the bridge's terminal could
  // be raw) and checks both directions.
  void expect_every_byte_both_ways(const std::string& shell);
};

void ShellTunnelTest::expect_every_byte_both_ways(const std::string& shell) {
  const std::string bytes = all_byte_values();
  ByteServer server(bytes);
  auto received = server.received();
  const auto port = peers::free_port();
  const std::string id = "bytes-" + std::to_string(port);
  auto r = start(rule(id, "local", port, "127.0.0.1", server.port(), shell));
  ASSERT_TRUE(r.ok) << r.json;
  const int fd = connect_to(port);
  ASSERT_GE(fd, 0);
  send_all(fd, bytes);
  // The bridge's nc waits for its input to end even after the destination
  // closed: read what is due, then close.
  std::string back;
  char buf[65536];
  while (back.size() < bytes.size()) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20000) != 1) break;
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    back.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  EXPECT_EQ(back.size(), bytes.size()) << shell << ": from the destination";
  EXPECT_TRUE(back == bytes) << shell << ": from the destination";
  if (received.wait_for(20s) == std::future_status::ready) {
    const std::string there = received.get();
    EXPECT_EQ(there.size(), bytes.size()) << shell << ": to the destination";
    EXPECT_TRUE(there == bytes) << shell << ": to the destination";
  } else {
    ADD_FAILURE() << shell << ": the destination never got everything";
  }
  EXPECT_TRUE(call("port_forward_stop", {{"ruleId", id}}).ok);
}

TEST_F(ShellTunnelTest, EveryByteValuePassesTheTerminalBothWays) {
  for (const std::string shell : {"bash", "dash", "busybox sh", "sh -c \"{{BRIDGE}}\""}) {
    expect_every_byte_both_ways(shell);
  }
}

// A sudoers drop-in for the test's lifetime.
class SudoersDropIn {
 public:
  explicit SudoersDropIn(const std::string& text)
      : path_("/etc/sudoers.d/tarnvik-test-" + std::to_string(::getpid())) {
    peers::write_text(path_, text, 0440);
  }
  ~SudoersDropIn() { std::filesystem::remove(path_); }
  SudoersDropIn(const SudoersDropIn&) = delete;
  SudoersDropIn& operator=(const SudoersDropIn&) = delete;

 private:
  std::filesystem::path path_;
};

TEST_F(ShellTunnelTest, SudoWithRequirettyRunsOnTheBridgesTerminal) {
  if (!std::filesystem::exists("/usr/bin/sudo") || !std::filesystem::is_directory("/etc/sudoers.d")) {
    GTEST_SKIP() << "needs sudo (scripts/deps.txt)";
  }
  const SudoersDropIn sudoers(std::string("Defaults:") + peers::kTestUser + " requiretty\n" +
                              peers::kTestUser + " ALL=(nobody) NOPASSWD: ALL\n");
  // Without a terminal this sudo refuses: the rule below works only with one.
  const auto key = peers::make_key(peer_dir_.path(), "id_sudo", "ed25519");
  sshd_->authorize(key.string() + ".pub");
  std::string refusal;
  EXPECT_NE(peers::run_tool({"/usr/bin/ssh", "-F", "/dev/null", "-T", "-i", key.string(), "-o",
                             "BatchMode=yes", "-o", "StrictHostKeyChecking=no", "-o",
                             "UserKnownHostsFile=/dev/null", "-p", std::to_string(sshd_->port()),
                             std::string(peers::kTestUser) + "@127.0.0.1", "sudo -n -u nobody true 2>&1"},
                            &refusal),
            0);
  EXPECT_NE(refusal.find("must have a tty"), std::string::npos) << refusal;
  expect_every_byte_both_ways("sudo -n -u nobody sh");
}

}  // namespace
}  // namespace tarnvik::port_forward

namespace tarnvik::port_forward {
namespace {

TEST_F(ForwardTest, RemoteRuleStopsByItselfWhenTheSessionGoes) {
  EchoServer echo;
  const auto server_port = peers::free_port();
  ASSERT_TRUE(start(rule("remote-lost", "remote", echo.port(), std::nullopt, server_port)).ok);
  sshd_.reset();  // the daemon and its session processes go away
  EXPECT_TRUE(wait_until([&] { return statuses().size() == 2; }, 30s));
  EXPECT_EQ(statuses().back(), R"({"rule_id":"remote-lost","status":"stopped","error":null})");
  EXPECT_EQ(call("port_forward_list_running", nlohmann::json::object()).json, "[]");
  EXPECT_EQ(call("port_forward_stop", {{"ruleId", "remote-lost"}}).json,
            R"("This port forwarding rule is not running")");
}

// Whether the peer closes the connection without a byte within `limit`.
bool closed_without_data(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) != 1) return false;
  char c = 0;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

TEST_F(ForwardTest, SocksClientsThatNeverFinishTheirHandshakeAreClosed) {
  // The engine itself, started with a short handshake limit.
  EchoServer echo;
  const auto port = peers::free_port();
  auto model_rule =
      model::port_forward_rule_from_json(rule("slow", "dynamic", port, std::nullopt, std::nullopt));
  ASSERT_TRUE(model_rule);
  auto plan = plan_rule(*model_rule);
  ASSERT_TRUE(plan);
  auto listener = platform::tcp_listen("127.0.0.1", port);
  ASSERT_TRUE(listener);
  auto session = ssh::connect_and_authenticate(app_, connection(), 15s);
  ASSERT_TRUE(session) << session.error();
  PortForwardManager manager(app_);
  auto [sender, receiver] = make_stop_signal();
  constexpr auto limit = 400ms;
  EngineSetup setup{manager,
                    "slow",
                    *plan,
                    std::nullopt,
                    std::move(*session),
                    std::move(*listener),
                    nullptr,
                    std::move(receiver)};
  setup.socks_handshake_limit = limit;
  auto engine = start_forward_engine(std::move(setup));
  ASSERT_TRUE(engine);
  manager.register_forward("slow", RunningForward{std::move(sender), nullptr});
  engine->go();

  const int silent = connect_to(port);
  const int half = connect_to(port);
  const int served = connect_to(port);
  ASSERT_TRUE(silent >= 0 && half >= 0 && served >= 0);
  send_all(half, std::string("\x05\x01", 2));  // the greeting's method byte never comes
  std::string request("\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01", 11);
  request.push_back(static_cast<char>(echo.port() >> 8));
  request.push_back(static_cast<char>(echo.port() & 0xFF));
  send_all(served, request);
  std::string replies(12, '\0');
  ASSERT_EQ(::recv(served, replies.data(), replies.size(), MSG_WAITALL), 12);

  const auto begun = std::chrono::steady_clock::now();
  EXPECT_TRUE(closed_without_data(silent, 10s));
  EXPECT_TRUE(closed_without_data(half, 10s));
  EXPECT_GE(std::chrono::steady_clock::now() - begun, limit - 100ms);
  // A client past its handshake keeps its tunnel however long it lasts.
  send_all(served, "late");
  ::shutdown(served, SHUT_WR);
  EXPECT_EQ(read_all(served), "late");
  for (int fd : {silent, half, served}) ::close(fd);
  EXPECT_TRUE(manager.stop("slow"));
}

TEST_F(ForwardTest, StoppingARuleWhoseSessionWentClosesNoOtherDescriptor) {
  for (const std::string kind : {"local", "dynamic"}) {
    SCOPED_TRACE(kind);
    sshd_ = std::make_unique<peers::Sshd>(peer_dir_.path());
    EchoServer echo;
    const auto port = peers::free_port();
    const std::string id = "lost-" + kind;
    const bool local = kind == "local";
    ASSERT_TRUE(start(rule(id, kind, port, local ? std::optional<std::string>("127.0.0.1") : std::nullopt,
                           local ? std::optional<std::uint16_t>(echo.port()) : std::nullopt))
                    .ok);
    // The server goes at once (a SIGTERM lets its processes take their time
    // under load): libssh closes the session's socket itself.
    sshd_->process().kill_children_now();
    sshd_.reset();
    // Once the rule has seen that, each new client is closed at once.
    ASSERT_TRUE(wait_until(
        [&] {
          const int fd = connect_to(port);
          const bool closed = fd >= 0 && closed_without_data(fd, 300ms);
          if (fd >= 0) ::close(fd);
          return closed;
        },
        20s));
    // The freed number goes to the next descriptor this process opens.
    std::vector<std::array<int, 2>> pairs(32);
    for (auto& p : pairs) ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, p.data()), 0);
    EXPECT_TRUE(call("port_forward_stop", {{"ruleId", id}}).ok);
    EXPECT_TRUE(
        wait_until([&] { return call("port_forward_list_running", nlohmann::json::object()).json == "[]"; }));
    std::this_thread::sleep_for(200ms);
    for (const auto& p : pairs) {
      char c = 0;
      EXPECT_NE(::fcntl(p[0], F_GETFD), -1) << p[0] << " was closed";
      EXPECT_EQ(::recv(p[1], &c, 1, MSG_DONTWAIT), -1) << p[0] << " was shut down";
      ::close(p[0]);
      ::close(p[1]);
    }
  }
}

TEST_F(ForwardTest, WrongPasswordIsTheAuthenticationText) {
  auto conn = connection();
  conn.password = "wrong";
  auto r = call("port_forward_start",
                {{"rule", rule("bad-auth", "dynamic", peers::free_port(), std::nullopt, std::nullopt)},
                 {"connection", nlohmann::json::parse(model::connection_to_json(conn))}});
  EXPECT_EQ(nlohmann::json::parse(r.json), "Authentication failed: invalid credentials");
  EXPECT_TRUE(statuses().empty());
}

}  // namespace
}  // namespace tarnvik::port_forward

#include "ssh/known_hosts.hpp"

namespace tarnvik::port_forward {
namespace {

TEST_F(ForwardTest, ServerRefusingTheRemoteListenerIsReported) {
  EchoServer echo;
  const auto server_port = peers::free_port();
  const auto first = start(rule("first", "remote", echo.port(), std::nullopt, server_port));
  ASSERT_TRUE(first.ok) << first.json;
  auto second = start(rule("second", "remote", echo.port(), std::nullopt, server_port));
  ASSERT_FALSE(second.ok);
  const std::string text = nlohmann::json::parse(second.json);
  const std::string head = "The server refused to open 127.0.0.1:" + std::to_string(server_port) + " (";
  EXPECT_EQ(text.rfind(head, 0), 0u) << text;
  EXPECT_NE(text.find("). If this is a remote forward, check that GatewayPorts is enabled."),
            std::string::npos)
      << text;
  EXPECT_EQ(statuses().size(), 1u) << "only the first rule's running";
  EXPECT_TRUE(call("port_forward_stop", {{"ruleId", "first"}}).ok);
}

TEST_F(ForwardTest, ChangedHostKeyRefusesTheRule) {
  ssh::KnownHosts hosts;
  hosts[ssh::known_hosts_key("127.0.0.1", sshd_->port())] = "SHA256:" + std::string(43, 'A');
  ssh::save_known_hosts(app_, hosts);
  auto r = start(rule("mitm", "local", peers::free_port(), "127.0.0.1", 9));
  EXPECT_EQ(nlohmann::json::parse(r.json),
            ssh::host_key_changed_text(ssh::known_hosts_key("127.0.0.1", sshd_->port())));
  EXPECT_TRUE(statuses().empty());
}

}  // namespace
}  // namespace tarnvik::port_forward

namespace tarnvik::port_forward {
namespace {

TEST_F(ForwardTest, ShellTunnelWithoutNcTellsTheClient) {
  const auto port = peers::free_port();
  ASSERT_TRUE(start(rule("no-nc", "local", port, "127.0.0.1", 9, "PATH=/nonexistent; {{BRIDGE}}")).ok);
  EXPECT_EQ(round_trip(port, "x"), "Neither nc nor ncat is installed on the remote host.\n");
  EXPECT_TRUE(call("port_forward_stop", {{"ruleId", "no-nc"}}).ok);
}

TEST_F(ForwardTest, HostileSocksHostNeverReachesTheShell) {
  testing::TempDir marker_dir;
  ::chmod(marker_dir.path().c_str(), 0777);  // the login user could write here
  const auto marker = marker_dir.path() / "pwned";
  const auto port = peers::free_port();
  ASSERT_TRUE(
      start(rule("dyn-shell", "dynamic", port, std::nullopt, std::nullopt, "sh -c \"{{BRIDGE}}\"")).ok);
  const std::string host = "a$(touch " + marker.string() + ")b";
  const int fd = connect_to(port);
  std::string request = std::string("\x05\x01\x00\x05\x01\x00\x03", 7);
  request.push_back(static_cast<char>(host.size()));
  request += host;
  request += std::string("\x00\x50", 2);
  send_all(fd, request);
  const std::string back = read_all(fd);
  ::close(fd);
  // The exchange succeeds, then the refused host closes the connection.
  EXPECT_EQ(back, std::string("\x05\x00\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12));
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(call("port_forward_stop", {{"ruleId", "dyn-shell"}}).ok);
}

}  // namespace
}  // namespace tarnvik::port_forward
