/*
 * Judges addresses by their text alone: the app's origin first, then the scheme, then whether a
 * host is present. Navigation and the opener share the scheme and host tests, but the opener also
 * takes mailto and does not know the app's origin.
 */
#include "host_core/url_policy.hpp"

#include <cctype>

namespace tarnvik::host {

std::string uri_scheme(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return "";
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    auto c = static_cast<unsigned char>(uri[i]);
    // A scheme starts with a letter; digits, "+", "-" and "." count only after it, so "1a:x" has
    // no scheme.
    bool ok = std::isalpha(c) || (i > 0 && (std::isdigit(c) || c == '+' || c == '-' || c == '.'));
    if (!ok) return "";
    scheme.push_back(static_cast<char>(std::tolower(c)));
  }
  return scheme;
}

bool is_app_uri(std::string_view uri) {
  if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

namespace {

// An http(s) address has "//" and a non-empty host before the path.
bool has_host(std::string_view uri, std::size_t scheme_len) {
  std::string_view rest = uri.substr(scheme_len + 1);
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  auto at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  return !authority.empty() && authority.front() != ':';
}

}  // namespace

Navigation classify_navigation(std::string_view uri) {
  if (is_app_uri(uri)) return Navigation::App;
  std::string scheme = uri_scheme(uri);
  if ((scheme == "http" || scheme == "https") && has_host(uri, scheme.size())) return Navigation::External;
  return Navigation::Refused;
}

Status check_openable_url(std::string_view url) {
  std::string scheme = uri_scheme(url);
  if ((scheme == "http" || scheme == "https") && has_host(url, scheme.size())) return ok_status();
  // "mailto:" is 7 characters long, so something must follow it.
  if (scheme == "mailto" && url.size() > 7) return ok_status();
  return fail("Refused to open " + std::string(url) +
              ": only http, https and mailto addresses can be opened");
}

}  // namespace tarnvik::host
