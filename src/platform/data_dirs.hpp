// Per-user folders of the operating system.
//
// On Linux the per-user application data folder is $XDG_DATA_HOME (default
// ~/.local/share); the application's folder is that plus its identifier.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace tarnvik::platform {

// The per-user data folder root ($XDG_DATA_HOME, else $HOME/.local/share, else
// the passwd entry's home + /.local/share). Relative XDG paths are ignored, as
// the XDG rules require.
Result<std::filesystem::path> user_data_root();

// The application's own folder under user_data_root(): root / identifier.
Result<std::filesystem::path> app_data_folder(std::string_view identifier);

// Create `dir` with missing parents; folders we create get mode 0700 (an
// existing folder keeps its mode). Errors carry the OS text.
Status create_private_dirs(const std::filesystem::path& dir);

// Takes group and other access away from a folder of ours that has any (one
// made by an older build, or by hand). A folder we do not own is left as it
// is. Errors carry the OS text.
Status restrict_to_owner(const std::filesystem::path& dir);

}  // namespace tarnvik::platform
