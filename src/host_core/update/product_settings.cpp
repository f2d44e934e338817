/*
 * Builds the updater's settings from the build constants and the platform's names, leaving the
 * executable, the certificate file and the timeouts at their defaults.
 */
#include "host_core/update/updater.hpp"
#include "platform/self_replace.hpp"
#include "tarnvik/build_settings.hpp"
#include "tarnvik/update_settings.hpp"

namespace tarnvik::host::update {

UpdaterSettings product_settings() {
  constexpr std::string_view kFeedPath = "/wp-json/tarnvik/v1/update/{{target}}/{{arch}}/{{current_version}}";
  UpdaterSettings settings;
  // Trailing slashes go because kFeedPath begins with one. An empty service adds no endpoint,
  // which Updater::check reports as updates not being configured.
  std::string service = build_settings::kUpdateService;
  while (!service.empty() && service.back() == '/') service.pop_back();
  if (!service.empty()) settings.endpoints.push_back(service + std::string(kFeedPath));
  settings.pubkey = build_settings::kUpdatePubkey;
  settings.current_version = build_settings::kProductVersion;
  settings.target = std::string(platform::update_target());
  settings.arch = std::string(platform::update_arch());
  return settings;
}

}  // namespace tarnvik::host::update
