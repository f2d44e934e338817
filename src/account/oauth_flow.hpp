// The start of a Google sign-in (authorization code with PKCE S256 and a
// loopback redirect), and the wait for the browser's redirect.
//
// start_oauth_flow makes sure a listener waits on the loopback port (an
// earlier sign-in's listener is reused while it lives), remembers a fresh
// state and verifier as the one pending sign-in, and gives the URL to open
// in the browser. The client secret never enters the URL.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "account/account_log.hpp"
#include "account/callback_listener.hpp"
#include "account/google_endpoints.hpp"
#include "account/oauth_records.hpp"
#include "config/app_config.hpp"
#include "util/result.hpp"

namespace tarnvik::account {

// 48 random bytes as URL-safe base64 without padding: 64 characters.
std::string generate_pkce_verifier();
// SHA-256 of the verifier's characters, URL-safe base64 without padding: 43.
std::string pkce_challenge(std::string_view verifier);
std::string authorization_url(std::string_view client_id, std::string_view state, std::string_view challenge);

// What a start needs besides the configuration. The endpoint is the callback
// listener's; only tests choose another one than 127.0.0.1:8419.
struct FlowContext {
  std::shared_ptr<OAuthRecords> records;
  boost::asio::any_io_executor pool;
  boost::asio::ip::tcp::endpoint endpoint{boost::asio::ip::address_v4::loopback(), kCallbackPort};
  ListenerTimes times;
  LogSink log;
};

struct OAuthStart {
  std::string url;
  std::string state;
};

// Error: "Failed to bind to port 8419: " and the socket's error text, for a
// bind failure other than the address being in use (which reuses the
// listener already there).
Result<OAuthStart> start_oauth_flow(const FlowContext& context, const config::AppConfig& config);

// Takes the captured pair, polling every `poll` until more than `timeout`
// has passed: then "OAuth callback timeout". A zero timeout looks once.
// Given the state of the sign-in it waits for, the wait also ends, with
// kSignInCancelled, once that sign-in is no longer the pending one: it was
// cancelled, or a newer start replaced it (whose callback this wait must not
// take).
inline constexpr const char* kSignInCancelled = "OAuth sign-in was cancelled";
Result<CallbackPair> wait_for_oauth_callback(OAuthRecords& records, std::chrono::seconds timeout,
                                             std::chrono::milliseconds poll = std::chrono::milliseconds(100),
                                             const std::optional<std::string>& state = std::nullopt);

// Forgets the pending sign-in and any captured callback, which ends the wait
// for it. The listener stays until its own deadline; a later start reuses it.
void cancel_oauth_flow(OAuthRecords& records);

}  // namespace tarnvik::account
