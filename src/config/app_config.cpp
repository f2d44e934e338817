/*
 * Looks up the OAuth client id and secret, in the environment first and in the build settings
 * second. env_or_builtin() decides for one name, and get_oauth_credentials() asks it for both and
 * stops at the first one missing.
 */
#include "config/app_config.hpp"

#include <cstdlib>

#include "tarnvik/build_settings.hpp"
#include "util/utf8.hpp"

namespace tarnvik::config {

BuiltinSettings builtin_settings() {
  return {build_settings::kGoogleClientId, build_settings::kGoogleClientSecret};
}

std::optional<std::string> env_or_builtin(std::string_view name, const BuiltinSettings& builtins) {
  // getenv() needs a terminated string, which a string_view does not promise.
  const std::string key(name);
  const char* value = std::getenv(key.c_str());
  if (value != nullptr && util::is_valid_utf8(value)) {
    if (value[0] == '\0') return std::nullopt;
    return std::string(value);
  }
  std::string_view fallback;
  if (name == kClientIdVar) fallback = builtins.client_id;
  if (name == kClientSecretVar) fallback = builtins.client_secret;
  if (fallback.empty()) return std::nullopt;
  return std::string(fallback);
}

std::optional<std::string> env_or_builtin(std::string_view name) {
  return env_or_builtin(name, builtin_settings());
}

Result<AppConfig> get_oauth_credentials(const BuiltinSettings& builtins) {
  auto id = env_or_builtin(kClientIdVar, builtins);
  if (!id) return fail(std::string(kClientIdVar) + " is not set (env or build-time)");
  auto secret = env_or_builtin(kClientSecretVar, builtins);
  // The field is optional in AppConfig, but a missing secret fails here, so a successful result
  // holds both values.
  if (!secret) return fail(std::string(kClientSecretVar) + " is not set (env or build-time)");
  return AppConfig{std::move(*id), std::move(*secret)};
}

Result<AppConfig> get_oauth_credentials() { return get_oauth_credentials(builtin_settings()); }

}  // namespace tarnvik::config
