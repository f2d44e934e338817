#include "ssh/connect_auth.hpp"

#include <algorithm>
#include <string_view>

#include "ppk/prepare_key.hpp"
#include "ssh/keepalive.hpp"
#include "ssh/transport.hpp"

namespace tarnvik::ssh {

namespace {

using namespace std::chrono_literals;

// How long the key's signature hash waits for the server's extension info.
constexpr std::chrono::milliseconds kExtensionInfoWait = 1s;

// How many keyboard-interactive rounds are answered. A server asks once
// for the password, PAM a few times more at most; one that keeps asking is
// stalling.
constexpr int kMaxKeyboardInteractiveRounds = 10;

// Authentication's share of the connect deadline: each blocking call waits
// at most until the deadline (and never past the keepalive's give-up time).
class AuthClock {
 public:
  AuthClock(SshSessionHandle& session, Deadline deadline)
      : session_(session.get()), give_up_(keepalive_give_up_time(session.config())), deadline_(deadline) {}

  // Bounds the next blocking call; false once the deadline has passed.
  bool bound_next_call() const {
    cut_by_deadline_ = false;
    if (!deadline_) {
      set_call_timeout(session_, give_up_);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
    if (left <= std::chrono::milliseconds::zero()) return false;
    cut_by_deadline_ = left < give_up_;
    set_call_timeout(session_, std::min(give_up_, left));
    return true;
  }
  // Whether the call that answered `rc` ended because the deadline came
  // (libssh's own timer may fire a moment before it).
  bool ran_out(int rc) const {
    return (deadline_ && Clock::now() >= *deadline_) || (rc == SSH_AUTH_AGAIN && cut_by_deadline_);
  }

 private:
  ssh_session session_;
  std::chrono::milliseconds give_up_;
  Deadline deadline_;
  mutable bool cut_by_deadline_ = false;
};

constexpr std::string_view kAuthTimedOut = "Authentication failed: timed out waiting for the server";

// libssh keeps its last error text around: read it only right after the
// call that failed.
std::string library_text(ssh_session s) { return ssh_get_error(s); }

// A blocking auth call whose wait ran out answers SSH_AUTH_AGAIN and leaves
// no error text of its own; it must not pass for a rejection.
bool is_library_error(int rc) { return rc == SSH_AUTH_ERROR || rc == SSH_AUTH_AGAIN; }
std::string library_cause(ssh_session s, int rc) {
  return rc == SSH_AUTH_AGAIN ? std::string("timed out waiting for the server") : library_text(s);
}

// The signature types without the SHA-2 RSA ones.
std::string without_rsa_sha2(const std::string& types) {
  std::string out;
  std::size_t at = 0;
  while (at <= types.size()) {
    const std::size_t comma = std::min(types.find(',', at), types.size());
    const std::string_view name(types.data() + at, comma - at);
    if (!name.empty() && name.rfind("rsa-sha2-", 0) != 0) {
      if (!out.empty()) out += ',';
      out += name;
    }
    at = comma + 1;
  }
  return out;
}

// libssh signs with an RSA key using the best hash of the server-sig-algs it
// holds when the key goes out. OpenSSH sends its extension info before it
// accepts the user-auth service, so that acceptance within
// kExtensionInfoWait means the list, if any, is in. Otherwise the choice is
// none (SHA-1 "ssh-rsa"): the SHA-2 RSA types leave the session's list.
// Either way authentication goes on; the next auth call keeps waiting for
// the service under the session's usual bound.
void choose_rsa_signature_hash(SshSessionHandle& session, const AuthClock& clock) {
  ssh_session s = session.get();
  set_call_timeout(s, kExtensionInfoWait);
  const int rc = ssh_service_request(s, "ssh-userauth");
  (void)clock.bound_next_call();
  if (rc == SSH_OK) return;
  const std::string types = without_rsa_sha2(session.config().publickey_types);
  (void)ssh_options_set(s, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, types.c_str());
}

Status authenticate_with_key(SshSessionHandle& session, const model::Connection& c, const AuthClock& clock) {
  if (!c.private_key) return fail("Private key required for key authentication");
  auto prepared = ppk::prepare_private_key(*c.private_key);
  if (!prepared) return fail("Key preparation failed: " + prepared.error());
  std::optional<std::string_view> passphrase;
  if (c.password && !c.password->empty()) passphrase = *c.password;
  auto key = ppk::decode_private_key(*prepared, passphrase);
  ppk::wipe_secret(*prepared);
  if (!key) return fail("Failed to decode private key: " + key.error());
  // A key's derivation counts against the deadline too.
  if (!clock.bound_next_call()) return fail(std::string(kAuthTimedOut));

  choose_rsa_signature_hash(session, clock);
  ssh_session s = session.get();
  const int rc = ssh_userauth_publickey(s, nullptr, key->get());
  if (rc == SSH_AUTH_SUCCESS) return ok_status();
  if (clock.ran_out(rc)) return fail(std::string(kAuthTimedOut));
  if (is_library_error(rc)) return fail("Key authentication failed: " + library_cause(s, rc));
  return fail("Key authentication failed: server rejected the key");
}

Status authenticate_keyboard_interactive(ssh_session s, const std::string& password, const AuthClock& clock) {
  if (!clock.bound_next_call()) return fail(std::string(kAuthTimedOut));
  int rc = ssh_userauth_kbdint(s, nullptr, nullptr);
  for (int round = 0; rc == SSH_AUTH_INFO; ++round) {
    if (round == kMaxKeyboardInteractiveRounds)
      return fail("Keyboard-interactive authentication failed: the server asked more than " +
                  std::to_string(kMaxKeyboardInteractiveRounds) + " times");
    // Whatever the prompts say (PAM also sends rounds without any).
    const int prompts = ssh_userauth_kbdint_getnprompts(s);
    const auto answers =
        answer_prompts_with_password(prompts > 0 ? static_cast<std::size_t>(prompts) : 0, password);
    for (std::size_t i = 0; i < answers.size(); ++i) {
      if (ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), answers[i].c_str()) < 0) {
        return fail("Keyboard-interactive authentication failed: " + library_text(s));
      }
    }
    if (!clock.bound_next_call()) return fail(std::string(kAuthTimedOut));
    rc = ssh_userauth_kbdint(s, nullptr, nullptr);
  }
  if (rc == SSH_AUTH_SUCCESS) return ok_status();
  if (clock.ran_out(rc)) return fail(std::string(kAuthTimedOut));
  if (is_library_error(rc))
    return fail("Keyboard-interactive authentication failed: " + library_cause(s, rc));
  return fail("Authentication failed: invalid credentials");
}

Status authenticate_with_password(ssh_session s, const model::Connection& c, const AuthClock& clock) {
  if (!c.password) return fail("Password or private key required");
  if (!clock.bound_next_call()) return fail(std::string(kAuthTimedOut));
  const int rc = ssh_userauth_password(s, nullptr, c.password->c_str());
  if (rc == SSH_AUTH_SUCCESS) return ok_status();
  if (clock.ran_out(rc)) return fail(std::string(kAuthTimedOut));
  if (is_library_error(rc)) return fail("Password authentication failed: " + library_cause(s, rc));
  // Rejected: keyboard-interactive, whatever methods remain.
  return authenticate_keyboard_interactive(s, *c.password, clock);
}

}  // namespace

std::vector<std::string> answer_prompts_with_password(std::size_t prompt_count, const std::string& password) {
  return std::vector<std::string>(prompt_count, password);
}

Status authenticate(SshSessionHandle& session, const model::Connection& c, Deadline deadline) {
  // A server that stops answering ends at the deadline, or where the
  // keepalive would end it.
  const AuthClock clock(session, deadline);
  Status done = c.use_key.value_or(false) ? authenticate_with_key(session, c, clock)
                                          : authenticate_with_password(session.get(), c, clock);
  set_call_timeout(session.get(), keepalive_give_up_time(session.config()));
  return done;
}

Result<SshSessionHandle> connect_and_authenticate(const command::AppHandle& app, const model::Connection& c,
                                                  std::optional<std::chrono::milliseconds> timeout,
                                                  ForwardedChannelSink forwarded_channels,
                                                  ConnectCancel* cancel) {
  auto config = make_client_config();
  auto handler = std::make_unique<SshClientHandler>(app, c, std::move(forwarded_channels));
  const std::shared_ptr<LastError> last_error = handler->last_error();

  Deadline deadline;
  if (timeout) deadline = Clock::now() + *timeout;
  auto opened = [&]() -> Result<SshSessionHandle> {
    DeadlineWatch watch(deadline, cancel);
    auto session = open_transport(c, config, std::move(handler), watch);
    // libssh's own wait runs past the deadline, so the watch ends it; should
    // the watch be late, a failure once the deadline has passed is still the
    // time-out.
    const bool past_deadline = deadline && Clock::now() >= *deadline;
    if (watch.expired() || (!session && past_deadline))
      return fail("Host is unreachable: connection timed out");
    if (!session) {
      if (auto refusal = last_error->get()) return fail(*refusal);
      return fail("SSH connection failed: " + session.error());
    }
    return session;
  }();
  if (!opened) return opened;

  SshSessionHandle session = std::move(*opened);
  if (cancel != nullptr) cancel->arm(session.fd());
  // On failure the handle is released without a disconnect of our own.
  auto authenticated = authenticate(session, c, deadline);
  if (cancel != nullptr) cancel->disarm();
  if (!authenticated) return authenticated.failure();
  return session;
}

}  // namespace tarnvik::ssh
