#include "ssh/connect_auth.hpp"

#include "ppk/prepare_key.hpp"
#include "ssh/transport.hpp"

namespace tarnvik::ssh {

namespace {

// libssh keeps its last error text around: read it only right after the
// call that failed.
std::string library_text(ssh_session s) { return ssh_get_error(s); }

Status authenticate_with_key(ssh_session s, const model::Connection& c) {
  if (!c.private_key) return fail("Private key required for key authentication");
  auto prepared = ppk::prepare_private_key(*c.private_key);
  if (!prepared) return fail("Key preparation failed: " + prepared.error());
  std::optional<std::string_view> passphrase;
  if (c.password && !c.password->empty()) passphrase = *c.password;
  auto key = ppk::decode_private_key(*prepared, passphrase);
  ppk::wipe_secret(*prepared);
  if (!key) return fail("Failed to decode private key: " + key.error());

  // The service request completes only after the server's extension info,
  // so server-sig-algs is known when libssh picks the RSA signature hash.
  if (ssh_service_request(s, "ssh-userauth") != SSH_OK) {
    return fail("Key authentication failed: " + library_text(s));
  }
  switch (ssh_userauth_publickey(s, nullptr, key->get())) {
    case SSH_AUTH_SUCCESS: return ok_status();
    case SSH_AUTH_ERROR: return fail("Key authentication failed: " + library_text(s));
    default: return fail("Key authentication failed: server rejected the key");
  }
}

Status authenticate_keyboard_interactive(ssh_session s, const std::string& password) {
  int rc = ssh_userauth_kbdint(s, nullptr, nullptr);
  while (rc == SSH_AUTH_INFO) {
    // Whatever the prompts say (PAM also sends rounds without any).
    const int prompts = ssh_userauth_kbdint_getnprompts(s);
    const auto answers = answer_prompts_with_password(prompts > 0 ? static_cast<std::size_t>(prompts) : 0, password);
    for (std::size_t i = 0; i < answers.size(); ++i) {
      if (ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), answers[i].c_str()) < 0) {
        return fail("Keyboard-interactive authentication failed: " + library_text(s));
      }
    }
    rc = ssh_userauth_kbdint(s, nullptr, nullptr);
  }
  switch (rc) {
    case SSH_AUTH_SUCCESS: return ok_status();
    case SSH_AUTH_ERROR: return fail("Keyboard-interactive authentication failed: " + library_text(s));
    default: return fail("Authentication failed: invalid credentials");
  }
}

Status authenticate_with_password(ssh_session s, const model::Connection& c) {
  if (!c.password) return fail("Password or private key required");
  switch (ssh_userauth_password(s, nullptr, c.password->c_str())) {
    case SSH_AUTH_SUCCESS: return ok_status();
    case SSH_AUTH_ERROR: return fail("Password authentication failed: " + library_text(s));
    default: break;  // rejected: keyboard-interactive, whatever methods remain
  }
  return authenticate_keyboard_interactive(s, *c.password);
}

void bound_authentication_wait(ssh_session s, const SshClientConfig& config) {
  // A server that stops answering ends where the keepalive would end it.
  long seconds = static_cast<long>(config.keepalive_interval.count()) * (static_cast<long>(config.keepalive_max) + 1);
  long usec = 0;
  (void)ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &seconds);
  (void)ssh_options_set(s, SSH_OPTIONS_TIMEOUT_USEC, &usec);
}

}  // namespace

std::vector<std::string> answer_prompts_with_password(std::size_t prompt_count, const std::string& password) {
  return std::vector<std::string>(prompt_count, password);
}

Result<SshSessionHandle> connect_and_authenticate(const app::AppHandle& app, const model::Connection& c,
                                                  std::optional<std::chrono::milliseconds> timeout,
                                                  ForwardedChannelSink forwarded_channels) {
  auto config = make_client_config();
  auto handler = std::make_unique<SshClientHandler>(app, c, std::move(forwarded_channels));
  const std::shared_ptr<LastError> last_error = handler->last_error();

  Deadline deadline;
  if (timeout) deadline = Clock::now() + *timeout;
  auto opened = [&]() -> Result<SshSessionHandle> {
    DeadlineWatch watch(deadline);
    auto session = open_transport(c, config, std::move(handler), watch);
    if (watch.expired()) return fail("Host is unreachable: connection timed out");
    if (!session) {
      if (auto refusal = last_error->get()) return fail(*refusal);
      return fail("SSH connection failed: " + session.error());
    }
    return session;
  }();
  if (!opened) return opened;

  SshSessionHandle session = std::move(*opened);
  bound_authentication_wait(session.get(), session.config());
  const bool use_key = c.use_key.value_or(false);
  // On failure the handle is released without a disconnect of our own.
  if (auto st = use_key ? authenticate_with_key(session.get(), c) : authenticate_with_password(session.get(), c);
      !st) {
    return st.failure();
  }
  return session;
}

}  // namespace tarnvik::ssh
