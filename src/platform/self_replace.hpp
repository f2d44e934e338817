// Replacing the running program's executable with a new build, and the names
// by which an update feed knows this build's platform.
//
// The new file is written beside the old one, flushed to disk and renamed
// over it, so the path holds either the old executable or the whole new one,
// never a mix; the running process keeps its own (old) file until it exits.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace tarnvik::platform {

// The file the running program was started from. After that file has been
// replaced, still its path (the kernel then reports the old file as deleted),
// so that a relaunch starts the new build.
Result<std::filesystem::path> running_executable();
// The same for any process's executable link ("/proc/<pid>/exe").
Result<std::filesystem::path> executable_behind(const std::filesystem::path& exe_link);

// Replaces the file at `target` (symbolic links resolved) with `content`,
// keeping its permission bits. A failure at any step leaves `target` as it
// was. The error is the OS's own text.
Status replace_executable(const std::filesystem::path& target, std::string_view content);

// The operating system and processor names of this build: "linux", and
// "x86_64", "aarch64", "i686" or "armv7".
std::string_view update_target();
std::string_view update_arch();

}  // namespace tarnvik::platform
