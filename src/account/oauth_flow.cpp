/*
 * Starts a sign-in and waits for its outcome, with the shared records as the meeting point.
 * start_oauth_flow fills the pending slot and hands its acceptor to the listener, which later
 * fills the callback slot that wait_for_oauth_callback polls. The verifier does not leave through
 * the returned OAuthStart; it stays in the pending slot for the token exchange. cancel_oauth_flow
 * empties both slots.
 */
#include "account/oauth_flow.hpp"

#include <array>
#include <thread>

#include <boost/asio/strand.hpp>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "account/url_encoding.hpp"
#include "command/fatal.hpp"
#include "util/base64.hpp"
#include "util/uuid.hpp"

namespace tarnvik::account {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// The replaced characters have meanings of their own in a URL, as does "=". A 32-byte digest
// encodes to 44 characters with one "=", leaving 43; 48 bytes divide evenly by 3 and need no
// padding.
std::string base64url(std::string_view bytes) {
  std::string text = util::base64_encode(bytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return text;
}

// InUse is a result and not an error, since start_oauth_flow then relies on the listener already
// there.
enum class Bind { Listening, InUse };

// Binds with SO_REUSEADDR only: a port in TIME_WAIT from the last sign-in can
// be bound again, while a live listener can never be shared.
Result<Bind> bind_listener(tcp::acceptor& acceptor, const tcp::endpoint& endpoint) {
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the previous ones succeeded, so ec still holds the first error when it
  // is judged below.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) return Bind::Listening;
  if (ec == asio::error::address_in_use) return Bind::InUse;
  return fail("Failed to bind to port " + std::to_string(endpoint.port()) + ": " + ec.message());
}

}  // namespace

std::string generate_pkce_verifier() {
  std::array<unsigned char, 48> bytes{};
  // OpenSSL's generator seeds from the system; a failure means it has no
  // entropy source at all, which nothing here could repair.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    command::fatal_stop("random generator failed");
  }
  return base64url(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string pkce_challenge(std::string_view verifier) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return base64url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string authorization_url(std::string_view client_id, std::string_view state,
                              std::string_view challenge) {
  std::string url(kAuthorizationEndpoint);
  url += "?client_id=";
  // The client id and the state are appended without encoding, so both must consist of characters
  // a query value may hold; the state made below is a UUID.
  url += client_id;
  url += "&redirect_uri=";
  url += percent_encode_component(kRedirectUri);
  url += "&scope=";
  url += percent_encode_component(kOAuthScopes);
  url += "&response_type=code&state=";
  url += state;
  url += "&access_type=offline&prompt=consent&code_challenge=";
  url += percent_encode_component(challenge);
  url += "&code_challenge_method=S256";
  return url;
}

Result<OAuthStart> start_oauth_flow(const FlowContext& context, const config::AppConfig& config) {
  // Drops a pair left by an earlier sign-in, which the new wait would otherwise take. Done before
  // the listener starts, so that a pair it captures is not wiped.
  context.records->callback.clear();

  tcp::acceptor acceptor(asio::make_strand(context.pool));
  auto bound = bind_listener(acceptor, context.endpoint);
  // A failed bind returns before the pending slot is touched, so an earlier sign-in stays pending.
  if (!bound) return bound.failure();
  const std::string port = std::to_string(context.endpoint.port());
  if (*bound == Bind::Listening) {
    write_log(context.log, LogLevel::Info, "[OAuth] callback server listening on 127.0.0.1:" + port);
    run_oauth_callback_server(std::move(acceptor), context.pool, context.records, context.times, context.log);
  } else {
    write_log(context.log, LogLevel::Info,
              "[OAuth] callback server already running on " + port + "; reusing it");
  }

  std::string state = util::new_uuid_v4();
  std::string verifier = generate_pkce_verifier();
  const std::string challenge = pkce_challenge(verifier);
  // Stored before the URL is handed out, so the pending entry exists by the time a browser can
  // redirect. Replacing it also ends a wait that was given the earlier state.
  context.records->pending.replace(PendingFlow{state, std::move(verifier)});
  // Braced initialisers are evaluated left to right, so the URL is built before state is moved
  // away.
  return OAuthStart{authorization_url(config.client_id, state, challenge), std::move(state)};
}

Result<CallbackPair> wait_for_oauth_callback(OAuthRecords& records, std::chrono::seconds timeout,
                                             std::chrono::milliseconds poll,
                                             const std::optional<std::string>& state) {
  const auto start = std::chrono::steady_clock::now();
  const auto pending = [&](const PendingFlow& flow) { return flow.state == *state; };
  while (true) {
    // Checked before the slot is emptied, so a superseded wait leaves the newer sign-in's pair
    // alone. The test on state also guards the dereference inside pending.
    if (state && !records.pending.holds(pending)) return fail(kSignInCancelled);
    if (auto pair = records.callback.take()) return std::move(*pair);
    // The deadline is judged after the slot, so a pair that arrives during the last sleep is still
    // taken. The wait can overrun the timeout by about one poll.
    if (std::chrono::steady_clock::now() - start > timeout) return fail("OAuth callback timeout");
    std::this_thread::sleep_for(poll);
  }
}

// Only a wait that was given a state notices the emptied pending slot; one without goes on until a
// pair arrives or its timeout passes.
void cancel_oauth_flow(OAuthRecords& records) {
  records.pending.clear();
  records.callback.clear();
}

}  // namespace tarnvik::account
