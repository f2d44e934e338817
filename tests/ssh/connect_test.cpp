// connect_and_authenticate against a real sshd: every authentication path,
// the host-key check, the proxies, the time-outs, socket ownership and
// independence from the user's own OpenSSH files.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "connect_fixture.hpp"
#include "peers/hostile_ssh_server.hpp"
#include "ssh/keepalive.hpp"
#include "ssh/transport.hpp"

namespace tarnvik::ssh {
namespace {

using namespace std::chrono_literals;

TEST_F(ConnectTest, PasswordSucceedsAndEndsWithADisconnectByApplication) {
  peers::Sshd sshd(peer_dir_.path());
  EXPECT_EQ(test(password_connection(sshd.port())), "ok");
  EXPECT_TRUE(sshd.wait_for_log("Accepted password for tarnvik-peer")) << sshd.log();
  // Reason 11 is SSH_DISCONNECT_BY_APPLICATION.
  EXPECT_TRUE(sshd.wait_for_log("Received disconnect from 127.0.0.1 port ")) << sshd.log();
  const std::string log = sshd.log();
  const auto line = log.find("Received disconnect from 127.0.0.1 port ");
  EXPECT_NE(log.substr(line, log.find('\n', line) - line).find(":11:"), std::string::npos) << log;
}

TEST_F(ConnectTest, NamesAreResolvedAndEveryAddressTried) {
  // sshd listens on 127.0.0.1 only; "localhost" may resolve to ::1 first.
  peers::Sshd sshd(peer_dir_.path());
  auto conn = password_connection(sshd.port());
  conn.host = "localhost";
  EXPECT_EQ(test(conn), "ok");
  EXPECT_EQ(known_hosts().count("localhost:" + std::to_string(sshd.port())), 1u);
  const std::uint16_t closed = peers::free_port();
  EXPECT_EQ(test(password_connection(closed)), "SSH connection failed: Connection refused");
}

TEST_F(ConnectTest, KeyboardInteractiveAnswersEveryPromptWithThePassword) {
  peers::Sshd sshd(peer_dir_.path(), {.password_auth = false});
  EXPECT_EQ(test(password_connection(sshd.port())), "ok");
  EXPECT_TRUE(sshd.wait_for_log("Accepted keyboard-interactive/pam for tarnvik-peer")) << sshd.log();
  EXPECT_EQ(test(password_connection(sshd.port(), "wrong")), "Authentication failed: invalid credentials");
}

TEST_F(ConnectTest, AuthenticationCountsAgainstTheConnectDeadline) {
  using Mode = peers::HostileSshServer::Mode;
  const auto key = peers::make_key(peer_dir_.path(), "id_stall", "ed25519", {});
  struct Case {
    const char* what;
    Mode mode;
    bool with_key;
    std::chrono::milliseconds timeout;
    std::string error;
  } cases[] = {
      {"stall, password", Mode::StallAfterKeyExchange, false, 2s,
       "Authentication failed: timed out waiting for the server"},
      {"stall, key", Mode::StallAfterKeyExchange, true, 2s,
       "Authentication failed: timed out waiting for the server"},
      {"endless prompts", Mode::EndlessPrompts, false, kTestConnectTimeout,
       "Keyboard-interactive authentication failed: the server asked more than 10 times"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peers::HostileSshServer server(c.mode);
    ASSERT_NE(server.port(), 0);
    const auto start = std::chrono::steady_clock::now();
    auto session = connect(
        c.with_key ? key_connection(server.port(), key) : password_connection(server.port()), c.timeout);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), c.error);
    EXPECT_LT(took, c.timeout + 2s);
    if (c.mode == Mode::EndlessPrompts) EXPECT_LE(server.prompts_sent(), 11);
  }
}

TEST_F(ConnectTest, WrongPasswordIsInvalidCredentials) {
  peers::Sshd sshd(peer_dir_.path());
  EXPECT_EQ(test(password_connection(sshd.port(), "not-the-password")),
            "Authentication failed: invalid credentials");
  auto empty = password_connection(sshd.port(), "");
  EXPECT_EQ(test(empty), "Authentication failed: invalid credentials");
}

TEST_F(ConnectTest, KeysOfEveryTypeAndFormat) {
  peers::Sshd sshd(peer_dir_.path());
  struct Case {
    std::string name, type;
    std::vector<std::string> extra;
    std::string header;
  } cases[] = {
      {"id_ed25519", "ed25519", {}, "-----BEGIN OPENSSH PRIVATE KEY-----"},
      {"id_ecdsa", "ecdsa", {}, "-----BEGIN OPENSSH PRIVATE KEY-----"},
      {"id_rsa", "rsa", {}, "-----BEGIN OPENSSH PRIVATE KEY-----"},
      {"id_rsa_pem", "rsa", {"-m", "PEM"}, "-----BEGIN RSA PRIVATE KEY-----"},
  };
  for (const auto& c : cases) {
    const auto key = peers::make_key(peer_dir_.path(), c.name, c.type, c.extra);
    sshd.authorize(key.string() + ".pub");
    auto conn = key_connection(sshd.port(), key);
    ASSERT_EQ(conn.private_key->rfind(c.header, 0), 0u) << c.name;
    // OpenSSH 9.2 refuses SHA-1 RSA signatures: an RSA success is a SHA-2 one.
    EXPECT_EQ(test(conn), "ok") << c.name;
    // The key may also be given as the path of its file.
    conn.private_key = key.string();
    EXPECT_EQ(test(conn), "ok") << c.name << " as a path";
  }
}

TEST_F(ConnectTest, KeyFailures) {
  peers::Sshd sshd(peer_dir_.path());
  const auto unknown = peers::make_key(peer_dir_.path(), "id_unknown", "ed25519");
  EXPECT_EQ(test(key_connection(sshd.port(), unknown)), "Key authentication failed: server rejected the key");

  const auto encrypted =
      peers::make_key(peer_dir_.path(), "id_encrypted", "ed25519", {"-N", "secret-phrase"});
  auto conn = key_connection(sshd.port(), encrypted);
  conn.password = "";
  const std::string answer = test(conn);
  EXPECT_EQ(answer.rfind("Failed to decode private key: ", 0), 0u) << answer;

  auto garbage = key_connection(sshd.port(), unknown);
  garbage.private_key = "PuTTY-User-Key-File-9: ssh-ed25519\n";
  const std::string prepared = test(garbage);
  EXPECT_EQ(prepared.rfind("Key preparation failed: ", 0), 0u) << prepared;
}

TEST_F(ConnectTest, UseKeyWithoutKeyNeverTriesThePassword) {
  peers::Sshd sshd(peer_dir_.path());
  auto conn = password_connection(sshd.port());
  conn.use_key = true;
  EXPECT_EQ(test(conn), "Private key required for key authentication");
  // The host key was still remembered; no authentication reached sshd.
  EXPECT_EQ(known_hosts().size(), 1u);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(sshd.log().find("password"), std::string::npos) << sshd.log();
  EXPECT_EQ(sshd.log().find("keyboard-interactive"), std::string::npos) << sshd.log();
}

TEST_F(ConnectTest, NoCredentialsStillRemembersTheHostKey) {
  peers::Sshd sshd(peer_dir_.path());
  auto conn = password_connection(sshd.port());
  conn.password.reset();
  EXPECT_EQ(test(conn), "Password or private key required");
  EXPECT_EQ(known_hosts().size(), 1u);
}

TEST_F(ConnectTest, FirstContactStoresTheKeygenFingerprintAndRepeatsChangeNothing) {
  peers::Sshd sshd(peer_dir_.path());
  // Also when authentication then fails.
  EXPECT_EQ(test(password_connection(sshd.port(), "bad")), "Authentication failed: invalid credentials");
  const std::string key = "127.0.0.1:" + std::to_string(sshd.port());
  const std::string expected = peers::keygen_fingerprint(sshd.host_key_pub("ed25519"));
  ASSERT_EQ(expected.size(), 50u);
  EXPECT_EQ(peers::read_text(known_hosts_file()), "{\n  \"" + key + "\": \"" + expected + "\"\n}");

  struct stat before {};
  ::stat(known_hosts_file().c_str(), &before);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(test(password_connection(sshd.port())), "ok");
  struct stat after {};
  ::stat(known_hosts_file().c_str(), &after);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST_F(ConnectTest, ChangedHostKeyIsRefusedBeforeAuthenticationUntilForgotten) {
  const std::uint16_t port = peers::free_port();
  {
    peers::Sshd first(peer_dir_.path(), {.ports = {port}});
    ASSERT_EQ(test(password_connection(port)), "ok");
  }
  peers::PeerDir other_dir;
  peers::Sshd second(other_dir.path(), {.ports = {port}, .host_key_prefix = "swapped"});
  const std::string key = "127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(test(password_connection(port)), host_key_changed_text(key));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(second.log().find(peers::kTestUser), std::string::npos) << second.log();

  forget_host_key(app_, "127.0.0.1", port);
  EXPECT_EQ(test(password_connection(port)), "ok");
  EXPECT_EQ(known_hosts().at(key), peers::keygen_fingerprint(second.host_key_pub("ed25519")));
}

TEST_F(ConnectTest, ThroughTinyproxyWithBasicAuth) {
  peers::Sshd sshd(peer_dir_.path());
  peers::Tinyproxy proxy(peer_dir_.path());
  auto conn = password_connection(sshd.port());
  conn.proxy_type = "http_connect";
  conn.proxy_host = " 127.0.0.1 ";
  conn.proxy_port = proxy.port();
  conn.proxy_username = peers::kProxyUser;
  conn.proxy_password = peers::kProxyPassword;
  EXPECT_EQ(test(conn), "ok");
  conn.proxy_username.reset();
  EXPECT_EQ(test(conn),
            "SSH connection failed: HTTP CONNECT proxy rejected the tunnel: HTTP/1.0 407 Proxy "
            "Authentication Required");
}

TEST_F(ConnectTest, ThroughMicrosocks) {
  peers::Sshd sshd(peer_dir_.path());
  peers::Microsocks with_auth(peer_dir_.path(), true);
  peers::Microsocks open(peer_dir_.path(), false);
  auto conn = password_connection(sshd.port());
  conn.proxy_type = "socks5";
  conn.proxy_host = "127.0.0.1";
  conn.proxy_port = with_auth.port();
  conn.proxy_username = peers::kProxyUser;
  conn.proxy_password = peers::kProxyPassword;
  EXPECT_EQ(test(conn), "ok");
  conn.proxy_password = "wrong";
  EXPECT_EQ(test(conn), "SSH connection failed: SOCKS5 proxy authentication failed");
  conn.proxy_username = "  ";
  EXPECT_EQ(test(conn),
            "SSH connection failed: SOCKS5 proxy did not accept any offered authentication method");
  conn.proxy_port = open.port();
  conn.proxy_type = "Socks";
  EXPECT_EQ(test(conn), "ok");
}

TEST_F(ConnectTest, ProxySettingErrorsComeBeforeAnyTraffic) {
  peers::FakeServer listener([](int) {});
  struct Case {
    std::string type;
    std::optional<std::string> host;
    std::optional<std::uint16_t> port;
    std::string error;
  } cases[] = {
      {"socks4", "127.0.0.1", listener.port(), "SSH connection failed: Unsupported proxy type: socks4"},
      {"socks5", "  ", std::nullopt, "SSH connection failed: SOCKS5 proxy host is missing"},
      {"socks5", "127.0.0.1", 0, "SSH connection failed: SOCKS5 proxy port is missing"},
      {"http_connect", std::nullopt, listener.port(),
       "SSH connection failed: HTTP CONNECT proxy host is missing"},
      {"http_connect", "127.0.0.1", std::nullopt,
       "SSH connection failed: HTTP CONNECT proxy port is missing"},
  };
  for (const auto& c : cases) {
    auto conn = password_connection(22);
    conn.proxy_type = c.type;
    conn.proxy_host = c.host;
    conn.proxy_port = c.port;
    EXPECT_EQ(test(conn), c.error);
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(listener.accepted(), 0);
}

TEST_F(ConnectTest, UnreachableProxyNamesItself) {
  const std::uint16_t closed = peers::free_port();
  auto conn = password_connection(22);
  conn.proxy_type = "socks5";
  conn.proxy_host = "127.0.0.1";
  conn.proxy_port = closed;
  EXPECT_EQ(test(conn), "SSH connection failed: Failed to connect to SOCKS5 proxy 127.0.0.1:" +
                            std::to_string(closed) + ": Connection refused");
  conn.proxy_type = "http_connect";
  EXPECT_EQ(test(conn), "SSH connection failed: Failed to connect to HTTP proxy 127.0.0.1:" +
                            std::to_string(closed) + ": Connection refused");
}

// A proxy that sends its 200 header and the server's banner in one write:
// the banner must stay in the stream for the handshake.
TEST_F(ConnectTest, HttpProxySendingHeaderAndBannerInOneWrite) {
  peers::Sshd sshd(peer_dir_.path());
  peers::FakeServer proxy([&](int client) {
    peers::FakeServer::read_until(client, "\r\n\r\n");
    const int server = peers::FakeServer::connect_local(sshd.port());
    if (server < 0) return;
    const std::string banner = peers::FakeServer::read_until(server, "\n");
    peers::FakeServer::send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n" + banner);
    peers::FakeServer::relay(client, server);
    ::close(server);
  });
  auto conn = password_connection(sshd.port());
  conn.proxy_type = "http_connect";
  conn.proxy_host = "127.0.0.1";
  conn.proxy_port = proxy.port();
  EXPECT_EQ(test(conn), "ok");
}

TEST_F(ConnectTest, ScriptedSocksRepliesReachTheCaller) {
  struct Case {
    std::string reply;
    std::string error;
  } cases[] = {
      {std::string("\x05\xff", 2), "SOCKS5 proxy did not accept any offered authentication method"},
      {std::string("\x05\x00\x05\x05\x00\x01", 6),
       "SOCKS5 proxy rejected the tunnel: connection refused by destination host"},
      {std::string("\x05\x00\x05\x00\x00\x02", 6), "SOCKS5 proxy returned an unsupported address type"},
      {std::string("\x05\x00\x04\x00\x00\x01", 6), "SOCKS5 proxy returned an invalid connect response"},
      {std::string("\x05", 1), "Failed to read SOCKS5 greeting response: early eof"},
  };
  for (const auto& c : cases) {
    peers::FakeServer proxy([&](int fd) {
      peers::FakeServer::read_exactly(fd, 3);
      peers::FakeServer::send_all(fd, c.reply.substr(0, 2));
      if (c.reply.size() > 2) {
        peers::FakeServer::read_exactly(fd, 10);  // CONNECT to 127.0.0.1
        peers::FakeServer::send_all(fd, c.reply.substr(2));
      }
    });
    auto conn = password_connection(22);
    conn.proxy_type = "socks5";
    conn.proxy_host = "127.0.0.1";
    conn.proxy_port = proxy.port();
    EXPECT_EQ(test(conn), "SSH connection failed: " + c.error);
  }
}

TEST_F(ConnectTest, SilentServerTimesOutAfterFifteenSeconds) {
  peers::FakeServer silent([](int fd) { peers::FakeServer::drain(fd); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(test(password_connection(silent.port())), "Host is unreachable: connection timed out");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 14900ms);
  EXPECT_LE(took, 18s);
}

TEST_F(ConnectTest, SilentProxyTimesOutToo) {
  peers::FakeServer silent([](int fd) { peers::FakeServer::drain(fd); });
  auto conn = password_connection(22);
  conn.proxy_type = "http_connect";
  conn.proxy_host = "127.0.0.1";
  conn.proxy_port = silent.port();
  const auto start = std::chrono::steady_clock::now();
  auto s = connect(conn, 2s);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "Host is unreachable: connection timed out");
  EXPECT_LE(std::chrono::steady_clock::now() - start, 4s);
}

// A session past its handshake, under a configuration whose keepalive gives
// up after 5 s rather than 100 s, so that a stalled server costs little time.
Result<SshSessionHandle> open_quickly_giving_up(const command::AppHandle& app, const model::Connection& c) {
  auto config = std::make_shared<SshClientConfig>(*make_client_config());
  config->keepalive_interval = 1s;
  EXPECT_EQ(keepalive_give_up_time(*config), 5s);
  DeadlineWatch watch(Clock::now() + kTestConnectTimeout);
  return open_transport(c, config, std::make_unique<SshClientHandler>(app, c), watch);
}

TEST_F(ConnectTest, StalledServerDuringAuthenticationIsALibraryErrorNotARejection) {
  peers::Sshd sshd(peer_dir_.path());
  const auto key = peers::make_key(peer_dir_.path(), "id_ed25519", "ed25519");
  sshd.authorize(key.string() + ".pub");
  struct Case {
    std::string name;
    model::Connection connection;
    std::string error;
    std::chrono::seconds least;  // the key waits 1 s for extension info first
  } cases[] = {
      {"password", password_connection(sshd.port()),
       "Password authentication failed: timed out waiting for the server", 5s},
      {"key", key_connection(sshd.port(), key), "Key authentication failed: timed out waiting for the server",
       6s},
  };
  for (const auto& c : cases) {
    auto session = open_quickly_giving_up(app_, c.connection);
    ASSERT_TRUE(session) << c.name << ": " << session.error();
    sshd.process().pause_all();
    const auto start = std::chrono::steady_clock::now();
    const Status st = authenticate(*session, c.connection);
    const auto took = std::chrono::steady_clock::now() - start;
    sshd.process().resume_all();
    ASSERT_FALSE(st) << c.name;
    EXPECT_EQ(st.error(), c.error) << c.name;
    EXPECT_GE(took, c.least - 100ms) << c.name;
    EXPECT_LE(took, c.least + 3s) << c.name;
  }
}

// The server accepts the user-auth service only after 3 s, past the 1 s the
// key waits for its extension info and well within the 5 s the next call
// waits: no RSA hash is chosen, so an RSA key signs with SHA-1, which OpenSSH
// 9.2 refuses, while other keys are unaffected.
TEST_F(ConnectTest, LateExtensionInfoMeansNoRsaHashAndAuthenticationGoesOn) {
  peers::Sshd sshd(peer_dir_.path());
  struct Case {
    std::string type;
    std::string answer;
  } cases[] = {
      {"ed25519", "ok"},
      {"rsa", "Key authentication failed: server rejected the key"},
  };
  for (const auto& c : cases) {
    const auto key = peers::make_key(peer_dir_.path(), "id_late_" + c.type, c.type);
    sshd.authorize(key.string() + ".pub");
    const auto conn = key_connection(sshd.port(), key);
    auto session = open_quickly_giving_up(app_, conn);
    ASSERT_TRUE(session) << c.type << ": " << session.error();
    sshd.process().pause_all();
    std::thread resume([&] {
      std::this_thread::sleep_for(3s);
      sshd.process().resume_all();
    });
    const Status st = authenticate(*session, conn);
    resume.join();
    EXPECT_EQ(st ? std::string("ok") : st.error(), c.answer) << c.type;
  }
  EXPECT_TRUE(sshd.wait_for_log("ssh-rsa not in PubkeyAcceptedAlgorithms")) << sshd.log();
  // Without the stall the same RSA key signs with SHA-2 and is accepted.
  EXPECT_EQ(test(key_connection(sshd.port(), peer_dir_.path() / "id_late_rsa")), "ok");
}

bool fd_is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

TEST_F(ConnectTest, SocketIsClosedOnceWhetherDisconnectedOrReleased) {
  peers::Sshd sshd(peer_dir_.path());
  int fd = -1;
  {
    auto s = connect(password_connection(sshd.port()), std::nullopt);
    ASSERT_TRUE(s) << s.error();
    fd = s->fd();
    ASSERT_TRUE(fd_is_open(fd));
    // libssh leaves the socket it was given open after a disconnect...
    ssh_disconnect(s->get());
    EXPECT_TRUE(fd_is_open(fd));
    // ...and the handle closes it.
    s->disconnect();
    EXPECT_FALSE(fd_is_open(fd));
  }
  {
    auto s = connect(password_connection(sshd.port()), std::nullopt);
    ASSERT_TRUE(s) << s.error();
    fd = s->fd();
  }
  EXPECT_FALSE(fd_is_open(fd));
}

}  // namespace
}  // namespace tarnvik::ssh
