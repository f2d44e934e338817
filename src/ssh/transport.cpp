#include "ssh/transport.hpp"

#include <algorithm>
#include <cctype>

#include "platform/socket.hpp"
#include "platform/tcp.hpp"
#include "ssh/http_connect.hpp"
#include "ssh/known_hosts.hpp"
#include "ssh/socks5.hpp"
#include "util/base64.hpp"
#include "util/utf8.hpp"

namespace tarnvik::ssh {

namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

struct ProxyEndpoint {
  std::string host;
  std::uint16_t port = 0;
};

Result<ProxyEndpoint> proxy_endpoint(const model::Connection& c, std::string_view kind) {
  const std::string host(c.proxy_host ? util::trim_unicode_whitespace(*c.proxy_host) : std::string_view());
  if (host.empty()) return fail(std::string(kind) + " proxy host is missing");
  if (!c.proxy_port || *c.proxy_port == 0) return fail(std::string(kind) + " proxy port is missing");
  return ProxyEndpoint{host, *c.proxy_port};
}

// (trimmed username, password as stored) when the trimmed username is not empty.
std::optional<std::pair<std::string, std::string>> proxy_credentials(const model::Connection& c) {
  if (!c.proxy_username) return std::nullopt;
  std::string user(util::trim_unicode_whitespace(*c.proxy_username));
  if (user.empty()) return std::nullopt;
  return std::make_pair(std::move(user), c.proxy_password.value_or(std::string()));
}

Result<platform::UniqueFd> connect_proxy(const ProxyEndpoint& proxy, std::string_view label,
                                         const SshClientConfig& config, Deadline deadline) {
  auto fd = platform::tcp_connect(proxy.host, proxy.port, deadline);
  if (!fd) {
    return fail("Failed to connect to " + std::string(label) + " " + proxy.host + ":" +
                std::to_string(proxy.port) + ": " + fd.error());
  }
  if (config.tcp_nodelay) platform::set_tcp_nodelay(fd->get());
  return fd;
}

Status set_remaining_timeout(ssh_session s, Deadline deadline) {
  // libssh reads 0 as "its own 10 s default" in ssh_connect, so the wait is
  // always given explicitly; without a deadline a day stands for "none".
  // With one, libssh's wait runs a second longer: the deadline watch ends the
  // wait at the deadline itself, and the caller tells a time-out by the
  // watch, so the watch must be the first to notice.
  long long ms = 24LL * 3600 * 1000;
  if (deadline) {
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count() + 1000;
    if (ms < 1) ms = 1;
  }
  long seconds = static_cast<long>(ms / 1000);
  long usec = static_cast<long>((ms % 1000) * 1000);
  if (ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &seconds) != SSH_OK ||
      ssh_options_set(s, SSH_OPTIONS_TIMEOUT_USEC, &usec) != SSH_OK) {
    return fail(ssh_get_error(s));
  }
  return ok_status();
}

Result<std::string> server_key_fingerprint(ssh_session s) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(s, &key) != SSH_OK || key == nullptr) return fail(ssh_get_error(s));
  // libssh exports the key blob only as base64; the fingerprint is over the blob.
  char* b64 = nullptr;
  const int rc = ssh_pki_export_pubkey_base64(key, &b64);
  ssh_key_free(key);
  if (rc != SSH_OK || b64 == nullptr) return fail("Could not read the server's host key");
  auto blob = util::base64_decode(b64);
  ssh_string_free_char(b64);
  if (!blob) return fail("Could not read the server's host key");
  return key_fingerprint_sha256(*blob);
}

}  // namespace

Result<Route> select_route(const std::optional<std::string>& proxy_type) {
  if (!proxy_type) return Route::Direct;
  const std::string_view t = util::trim_unicode_whitespace(*proxy_type);
  if (t.empty()) return Route::Direct;
  if (iequals_ascii(t, "socks") || iequals_ascii(t, "socks5")) return Route::Socks5;
  if (iequals_ascii(t, "http_connect")) return Route::HttpConnect;
  return fail("Unsupported proxy type: " + std::string(t));
}

Result<platform::UniqueFd> open_stream(const model::Connection& c, const SshClientConfig& config,
                                       DeadlineWatch& watch) {
  auto route = select_route(c.proxy_type);
  if (!route) return route.failure();
  if (*route == Route::Direct) {
    auto fd = platform::tcp_connect(c.host, c.port, watch.deadline());
    if (fd && config.tcp_nodelay) platform::set_tcp_nodelay(fd->get());
    return fd;
  }
  const std::string target_host(util::trim_unicode_whitespace(c.host));
  if (*route == Route::Socks5) {
    auto proxy = proxy_endpoint(c, "SOCKS5");
    if (!proxy) return proxy.failure();
    auto fd = connect_proxy(*proxy, "SOCKS5 proxy", config, watch.deadline());
    if (!fd) return fd;
    ArmedScope armed(watch, fd->get());
    FdStream stream(fd->get());
    if (auto st = negotiate_socks5(stream, {target_host, c.port, proxy_credentials(c)}); !st) {
      return st.failure();
    }
    return fd;
  }
  auto proxy = proxy_endpoint(c, "HTTP CONNECT");
  if (!proxy) return proxy.failure();
  auto fd = connect_proxy(*proxy, "HTTP proxy", config, watch.deadline());
  if (!fd) return fd;
  ArmedScope armed(watch, fd->get());
  FdStream stream(fd->get());
  if (auto st = negotiate_http_connect(stream, {target_host, c.port, proxy_credentials(c)}); !st) {
    return st.failure();
  }
  return fd;
}

Result<SshSessionHandle> open_transport(const model::Connection& c,
                                        std::shared_ptr<const SshClientConfig> config,
                                        std::unique_ptr<SshClientHandler> handler, DeadlineWatch& watch) {
  auto fd = open_stream(c, *config, watch);
  if (!fd) return fd.failure();

  SessionPtr session(ssh_new());
  if (!session) return fail("Failed to create SSH session");
  if (auto st = apply_client_config(session.get(), *config); !st) return st.failure();
  if (ssh_options_set(session.get(), SSH_OPTIONS_USER, c.username.c_str()) != SSH_OK) {
    return fail(ssh_get_error(session.get()));
  }
  int raw_fd = fd->get();
  if (ssh_options_set(session.get(), SSH_OPTIONS_FD, &raw_fd) != SSH_OK) {
    return fail(ssh_get_error(session.get()));
  }
  // From here ssh_free closes the socket: the session owns it.
  (void)fd->release();
  ArmedScope armed(watch, raw_fd);  // disarmed before `session` can close the fd

  if (auto st = set_remaining_timeout(session.get(), watch.deadline()); !st) return st.failure();
  if (ssh_connect(session.get()) != SSH_OK) return fail(ssh_get_error(session.get()));

  // Key exchange is done and nothing else has been sent: check the host key.
  auto fingerprint = server_key_fingerprint(session.get());
  if (!fingerprint) return fingerprint.failure();
  if (auto verdict = handler->on_server_key(*fingerprint); !verdict) {
    return fail("Host key verification failed");
  }
  // Ownership of the socket goes with the handle (see session.hpp).
  return SshSessionHandle(std::move(session), platform::UniqueFd(raw_fd), std::move(config),
                          std::move(handler));
}

}  // namespace tarnvik::ssh
