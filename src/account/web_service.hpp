// Requests to the maker's web service: a general call whose answer body is
// handed back as text, and the About page. Both admit only HTTPS URLs on the
// web service's own host (or "www." + it), checked by the parser that then
// sends the URL, so what is checked is what is sent. Redirects are never
// followed: they could carry the key and token headers elsewhere.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnvik::account {

// The host this build admits (a build setting; empty admits nothing).
std::string_view web_service_host();

// Errors: "Invalid URL", "Only HTTPS URLs are allowed", "Host not allowed: "
// and the host.
Status validate_api_url(std::string_view url, std::string_view allowed_host);

struct ApiRequest {
  std::string url;
  std::string method;
  std::optional<std::string> body;
  std::optional<std::string> api_key;
  std::optional<std::string> auth_token;
};

struct WebServiceLimits {
  std::string host{web_service_host()};
  std::chrono::milliseconds api_timeout{std::chrono::seconds(20)};
  std::chrono::milliseconds about_timeout{std::chrono::seconds(15)};
};

// The response body of a 2xx answer.
Result<std::string> tarnvik_api_request(const ApiRequest& request, const WebServiceLimits& limits = {});
Result<std::string> fetch_about_page(std::string_view url, const WebServiceLimits& limits = {});

}  // namespace tarnvik::account
