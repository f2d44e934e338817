/*
 * Exchanges an authorization code or a refresh token for tokens at Google's token endpoint and,
 * after a code exchange, fetches the user's profile. Both public calls build a form with
 * add_field, send it through post_token_form and check the answer for an access token. The code
 * exchange first takes the pending sign-in from the shared records, because its verifier goes into
 * the form, and then uses the new access token for the profile request. Refreshing touches no
 * shared records.
 */
#include "account/token_exchange.hpp"

#include "account/url_encoding.hpp"
#include "json/value_parse.hpp"
#include "util/http_client.hpp"

namespace tarnvik::account {

namespace {

// The texts of one token call's failures.
struct TokenTexts {
  // For a request that failed before any answer came.
  std::string_view send;
  // For an answer that began but whose body could not be read.
  std::string_view read;
  // Ends with an open bracket, which post_token_form closes after the status text.
  std::string_view status;
  // For a 2xx answer that is not valid JSON; the body is added to the message.
  std::string_view parse;
};

constexpr TokenTexts kExchangeTexts{"Token request failed: ", "Failed to read token response body: ",
                                    "Google token exchange failed (", "Failed to parse token response: "};
constexpr TokenTexts kRefreshTexts{"Token refresh request failed: ", "Failed to read refresh response body: ",
                                   "Google token refresh failed (", "Failed to parse refresh response: "};

// Holds what the token and profile requests have in common. The method is left at its default, so
// a caller that posts must set it.
util::HttpRequest request_to(const std::string& url, const GoogleCalls& calls) {
  util::HttpRequest request;
  request.url = url;
  request.https_only = true;
  request.total_timeout = calls.timeout;
  request.ca_file = calls.ca_file;
  return request;
}

// POSTs a form to the token endpoint: the parsed answer of a 2xx status.
Result<nlohmann::json> post_token_form(util::HttpClient& client, std::string form, const GoogleCalls& calls,
                                       const TokenTexts& texts) {
  auto request = request_to(calls.token_url, calls);
  request.method = "POST";
  request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
  request.body = std::move(form);
  auto outcome = client.perform(request);
  if (!outcome.ok() && outcome.stage == util::HttpStage::Send)
    return fail(std::string(texts.send) + *outcome.error);
  // Judged before the status, unlike in the Drive calls: the body is needed both for the status
  // error's text and for parsing.
  if (!outcome.ok()) return fail(std::string(texts.read) + *outcome.error);
  const std::string body = outcome.response.text();
  const long status = outcome.response.status;
  if (status < 200 || status > 299) {
    return fail(std::string(texts.status) + util::http_status_text(status) + "): " + body);
  }
  auto parsed = json::parse_value(body);
  if (!parsed) return fail(std::string(texts.parse) + parsed.error() + " (body: " + body + ")");
  return parsed;
}

void add_field(std::string& form, std::string_view name, std::string_view value) {
  // The separator goes before each field except the first. Name and value are encoded separately,
  // so that the "&" and "=" written here remain the only separators.
  if (!form.empty()) form.push_back('&');
  form += form_encode(name);
  form.push_back('=');
  form += form_encode(value);
}

}  // namespace

std::string exchange_form(const config::AppConfig& config, std::string_view code, std::string_view verifier) {
  std::string form;
  add_field(form, "client_id", config.client_id);
  add_field(form, "code", code);
  add_field(form, "code_verifier", verifier);
  add_field(form, "grant_type", "authorization_code");
  // Must equal the redirect address sent in the authorization URL, or the token endpoint rejects
  // the code.
  add_field(form, "redirect_uri", kRedirectUri);
  // Without a configured secret the field is left out entirely, not sent empty.
  if (config.client_secret) add_field(form, "client_secret", *config.client_secret);
  return form;
}

std::string refresh_form(const config::AppConfig& config, std::string_view refresh_token) {
  std::string form;
  add_field(form, "client_id", config.client_id);
  add_field(form, "refresh_token", refresh_token);
  add_field(form, "grant_type", "refresh_token");
  if (config.client_secret) add_field(form, "client_secret", *config.client_secret);
  return form;
}

Result<SignedIn> exchange_oauth_code(OAuthRecords& records, const config::AppConfig& config,
                                     std::string_view code, std::string_view state,
                                     const GoogleCalls& calls) {
  // take() empties the slot, so a pending sign-in is good for one attempt. After a state mismatch
  // or a network failure a new start is needed, and a second call with the same state finds
  // nothing.
  auto pending = records.pending.take();
  if (!pending) return fail("No PKCE verifier for this OAuth flow.");
  // Compared before any request is made, so a code that came with another state is not sent to
  // Google.
  if (pending->state != state) return fail("OAuth state mismatch \u2014 possible CSRF; aborting.");

  auto client = util::HttpClient::create();
  if (!client) return fail("Token request failed: " + client.error());
  auto tokens =
      post_token_form(*client, exchange_form(config, code, pending->verifier), calls, kExchangeTexts);
  if (!tokens) return tokens.failure();
  const auto access = tokens->is_object() ? tokens->find("access_token") : tokens->end();
  // The type is checked as well, because get<std::string>() below throws on a value that is not
  // text.
  if (!tokens->is_object() || access == tokens->end() || !access->is_string()) {
    return fail("No access token received");
  }

  auto request = request_to(calls.userinfo_url, calls);
  request.headers.push_back({"Authorization", "Bearer " + access->get<std::string>()});
  auto outcome = client->perform(request);
  if (!outcome.ok() && outcome.stage == util::HttpStage::Send) {
    return fail("User info request failed: " + *outcome.error);
  }
  // A body that could not be read is reported with the same text as one that is not valid JSON.
  if (!outcome.ok()) return fail("Failed to parse user response: " + *outcome.error);
  // The status is not judged: Google's error object is handed on as the user.
  auto user = json::parse_value(outcome.response.text());
  if (!user) return fail("Failed to parse user response: " + user.error());
  write_log(calls.log, LogLevel::Debug, "[OAuth] Fetched user info from Google");
  // access points into tokens, so it must not be used after this move.
  return SignedIn{std::move(*tokens), std::move(*user)};
}

Result<nlohmann::json> refresh_oauth_token(const config::AppConfig& config, std::string_view refresh_token,
                                           const GoogleCalls& calls) {
  auto client = util::HttpClient::create();
  if (!client) return fail("Token refresh request failed: " + client.error());
  auto answer = post_token_form(*client, refresh_form(config, refresh_token), calls, kRefreshTexts);
  if (!answer) return answer.failure();
  // Tests only that the key is present, not its type. The whole JSON answer is returned, so the
  // caller also gets the other fields Google sent.
  if (!answer->is_object() || !answer->contains("access_token")) {
    return fail("No access token received from refresh");
  }
  return answer;
}

}  // namespace tarnvik::account
