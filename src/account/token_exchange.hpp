// The two calls to Google's token endpoint: trading a sign-in's code (with
// the pending verifier) for tokens plus the user's profile, and refreshing an
// access token. Google's JSON answers are handed back as they came; nothing
// here keeps a token.
//
// The client secret goes only into the two forms, and only when configured;
// no error text holds it, nor a token, code or verifier (the answer bodies
// that error texts quote are Google's).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "account/account_log.hpp"
#include "account/google_endpoints.hpp"
#include "account/oauth_records.hpp"
#include "config/app_config.hpp"
#include "util/result.hpp"

namespace tarnvik::account {

// Where the calls go and how long each may take. Google never answering must
// not hold a sign-in for ever, so every call has a limit.
struct GoogleCalls {
  std::string token_url{kTokenEndpoint};
  std::string userinfo_url{kUserInfoEndpoint};
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  std::optional<std::string> ca_file;  // tests: a loopback server's certificate
  LogSink log;
};

std::string exchange_form(const config::AppConfig& config, std::string_view code, std::string_view verifier);
std::string refresh_form(const config::AppConfig& config, std::string_view refresh_token);

struct SignedIn {
  nlohmann::json tokens;
  nlohmann::json user;
};

// Ends the pending sign-in whatever the outcome.
Result<SignedIn> exchange_oauth_code(OAuthRecords& records, const config::AppConfig& config,
                                     std::string_view code, std::string_view state, const GoogleCalls& calls);

Result<nlohmann::json> refresh_oauth_token(const config::AppConfig& config, std::string_view refresh_token,
                                           const GoogleCalls& calls);

}  // namespace tarnvik::account
