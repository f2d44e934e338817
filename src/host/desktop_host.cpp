/*
 * Hands events to the shared pump as owned strings and looks up the data folder under the app's
 * fixed identifier.
 */
#include "host/desktop_host.hpp"

#include "platform/data_dirs.hpp"

namespace tarnvik::host {

void DesktopHost::emit(std::string_view event, std::string payload_json) {
  pump_->push(std::string(event), std::move(payload_json));
}

Result<std::filesystem::path> DesktopHost::app_data_folder() const {
  return platform::app_data_folder(command::kAppIdentifier);
}

}  // namespace tarnvik::host
