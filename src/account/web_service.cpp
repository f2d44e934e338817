/*
 * Sends requests to one permitted host and turns each outcome into either the body text or an
 * error text. Both request functions pass the URL through validate_api_url before a client is even
 * created, then build a request with its own time limit and judge the outcome. They share no
 * state, and each call makes its own client.
 */
#include "account/web_service.hpp"

#include <algorithm>

#include "tarnvik/build_settings.hpp"
#include "util/http_client.hpp"

namespace tarnvik::account {

namespace {

// Folds only ASCII letters, so the result does not depend on the locale.
bool same_host(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes must be compared first: std::equal reads as many characters from `b` as `a` has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::string_view web_service_host() { return build_settings::kWebServiceHost; }

Status validate_api_url(std::string_view url, std::string_view allowed_host) {
  auto parts = util::parse_url_parts(url);
  if (!parts) return fail("Invalid URL");
  if (parts->scheme != "https") return fail("Only HTTPS URLs are allowed");
  const std::string www = "www." + std::string(allowed_host);
  if (allowed_host.empty() || !(same_host(parts->host, allowed_host) || same_host(parts->host, www))) {
    return fail("Host not allowed: " + parts->host);
  }
  return {};
}

Result<std::string> tarnvik_api_request(const ApiRequest& call, const WebServiceLimits& limits) {
  if (auto valid = validate_api_url(call.url, limits.host); !valid) return valid.failure();
  auto client = util::HttpClient::create();
  if (!client) return fail("Failed to build HTTP client: " + client.error());

  util::HttpRequest request;
  request.url = call.url;
  request.https_only = true;
  request.total_timeout = limits.api_timeout;
  // Any method other than POST, in whatever case, is sent as GET: "post" becomes "POST", but "PUT"
  // becomes "GET".
  request.method = upper(call.method) == "POST" ? "POST" : "GET";
  request.headers.push_back({"Accept", "application/json"});
  // An empty key or token counts as absent, so no header with a blank value goes out.
  if (call.api_key && !call.api_key->empty()) request.headers.push_back({"X-Tarnvik-Key", *call.api_key});
  if (call.auth_token && !call.auth_token->empty()) {
    request.headers.push_back({"Authorization", "Bearer " + *call.auth_token});
  }
  // The body depends on its presence alone, not on the method; an empty string still counts as a
  // body.
  if (call.body) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = call.body;
  }

  auto outcome = client->perform(request);
  if (!outcome.ok() && outcome.stage == util::HttpStage::Send)
    return fail("Request failed: " + *outcome.error);
  // Here a broken read is reported before the status is looked at, since the error text for a bad
  // status quotes the body.
  if (!outcome.ok()) return fail("Failed to read response: " + *outcome.error);
  std::string body = outcome.response.text();
  const long status = outcome.response.status;
  if (status < 200 || status > 299) {
    return fail("Request failed with status " + util::http_status_text(status) + ": " + body);
  }
  return body;
}

Result<std::string> fetch_about_page(std::string_view url, const WebServiceLimits& limits) {
  if (auto valid = validate_api_url(url, limits.host); !valid) return valid.failure();
  auto client = util::HttpClient::create();
  if (!client) return fail("Failed to build HTTP client: " + client.error());

  util::HttpRequest request;
  request.url = std::string(url);
  request.https_only = true;
  request.total_timeout = limits.about_timeout;
  request.headers.push_back({"Accept", "text/html, application/json;q=0.9, */*;q=0.8"});
  auto outcome = client->perform(request);
  // Only a failure in the Send stage returns at once; a failure while reading has to wait until
  // the status has been judged.
  if (!outcome.ok() && outcome.stage == util::HttpStage::Send) {
    return fail("Failed to fetch About page: " + *outcome.error);
  }
  // The status is judged before the body: a failed read of a refused page
  // still reports the status.
  const long status = outcome.response.status;
  if (status < 200 || status > 299) {
    return fail("About page request failed with status " + util::http_status_text(status));
  }
  if (!outcome.ok()) return fail("Failed to read About page response: " + *outcome.error);
  return outcome.response.text();
}

}  // namespace tarnvik::account
