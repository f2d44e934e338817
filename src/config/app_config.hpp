// AppConfig: the desktop OAuth client's identity. Each value comes from the
// environment (possibly from ".env") and falls back to a build setting.
//
// The secret goes only into token requests the back end makes itself; it is
// never answered to the page, logged or printed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnvik::config {

inline constexpr std::string_view kClientIdVar = "GOOGLE_CLIENT_ID_DESKTOP";
inline constexpr std::string_view kClientSecretVar = "GOOGLE_CLIENT_SECRET_DESKTOP";

struct AppConfig {
  std::string client_id;
  std::optional<std::string> client_secret;
};

// The build-time fallbacks; empty means the build supplied none.
struct BuiltinSettings {
  std::string_view client_id;
  std::string_view client_secret;
};
BuiltinSettings builtin_settings();

// Set, valid UTF-8 and non-empty: the value as it is. Set and empty: none (the
// build value is not used). Unset or not UTF-8: the build value of the two
// OAuth variables, none for other names.
std::optional<std::string> env_or_builtin(std::string_view name, const BuiltinSettings& builtins);
std::optional<std::string> env_or_builtin(std::string_view name);

// Client id first, so when both are missing only the id is reported:
// "GOOGLE_CLIENT_ID_DESKTOP is not set (env or build-time)".
Result<AppConfig> get_oauth_credentials(const BuiltinSettings& builtins);
Result<AppConfig> get_oauth_credentials();

}  // namespace tarnvik::config
