// The back end's data folder and the device user id.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "command/app_handle.hpp"
#include "util/result.hpp"

namespace tarnvik::command {

// The application data folder + "release", created (0700) with missing
// parents on every call. Nothing caches it.
//   "Failed to get app data directory: " + cause
//   "Failed to create app data directory: " + cause
Result<std::filesystem::path> app_data_dir(const AppHandle& app);

// 32 lower-case hex digits: the first half of SHA-256 over
// "tarnvik-device-" + the trimmed machine id. None for a blank id.
std::optional<std::string> device_id_from_machine_id(std::string_view raw_machine_id);

// The device user id, computed anew on every call: the machine-derived id,
// else the UUID kept in "device-id" (made and saved on first need), else a
// fresh unsaved UUID when there is no data folder.
//
// The stored files can be read only under the id they were written with, so
// an existing "device-id" is never silently replaced: one that cannot be read
// is an error (nothing is written), and one whose content is unusable (blank,
// not UTF-8) is first kept aside as "device-id.unusable-<time>".
Result<std::string> load_or_create_device_id(const AppHandle& app);

}  // namespace tarnvik::command
