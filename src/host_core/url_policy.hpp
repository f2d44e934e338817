// What the window may show and what goes to the system's browser.
#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnvik::host {

inline constexpr std::string_view kAppOrigin = "app://localhost";

enum class Navigation {
  App,  // app://localhost: shown in the window
  External,  // http or https: opened in the system's browser instead
  Refused,  // anything else
};

Navigation classify_navigation(std::string_view uri);

// Whether a URI belongs to the app's own origin (exactly app://localhost).
bool is_app_uri(std::string_view uri);

// The lower-cased scheme of an absolute URI, empty when there is none.
std::string uri_scheme(std::string_view uri);

// For the opener: http and https addresses with a host, and mailto.
Status check_openable_url(std::string_view url);

}  // namespace tarnvik::host
