// Shared set-up of the connection suites: one test user, client keys, and
// a fresh data folder (so a fresh known_hosts.json) per test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "model/connection.hpp"
#include "peers/peers.hpp"
#include "ssh/connect_auth.hpp"
#include "ssh/known_hosts.hpp"
#include "support/temp_dir.hpp"
#include "support/test_host.hpp"

namespace tarnvik::ssh {

inline model::Connection password_connection(std::uint16_t port,
                                             std::string password = peers::kTestPassword) {
  model::Connection c;
  c.id = "test";
  c.name = "test";
  c.host = "127.0.0.1";
  c.port = port;
  c.username = peers::kTestUser;
  c.password = std::move(password);
  c.created_at = "2026-01-01T00:00:00.000Z";
  c.updated_at = c.created_at;
  return c;
}

inline model::Connection key_connection(std::uint16_t port, const std::filesystem::path& key) {
  auto c = password_connection(port);
  c.password.reset();
  c.use_key = true;
  c.private_key = peers::read_text(key);
  return c;
}

class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!peers::ensure_test_user()) GTEST_SKIP() << "needs root to run sshd with PAM (tests/peers/README.md)";
  }
  ~ConnectTest() override { app_.runtime().shutdown(); }

  Result<SshSessionHandle> connect(const model::Connection& c,
                                   std::optional<std::chrono::milliseconds> timeout = kTestConnectTimeout) {
    return connect_and_authenticate(app_, c, timeout);
  }
  // The test's answer: "ok" or the error text.
  std::string test(const model::Connection& c) {
    auto s = connect(c);
    if (!s) return s.error();
    s->disconnect();
    return "ok";
  }
  std::filesystem::path known_hosts_file() const { return data_.path() / "release" / "known_hosts.json"; }
  KnownHosts known_hosts() const { return load_known_hosts(app_); }

  peers::PeerDir peer_dir_;
  testing::TempDir data_;
  command::AppHandle app_{std::make_shared<testing::TestHost>(data_.path()),
                          std::make_shared<command::Runtime>(1)};
};

}  // namespace tarnvik::ssh
