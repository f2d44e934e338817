// Crash-safe whole-file writes for the data folder.
//
// The new content goes to a temporary file in the same folder, is flushed to
// disk and then renamed over the target, so readers see either the old file or
// the new one, never a half-written mix. A failed write keeps the old file.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnvik::platform {

// Write `content` to `path` atomically with file mode `mode` (0600 for the
// data folder's files). The error is the OS's own text.
Status write_file_atomic(const std::filesystem::path& path, std::string_view content, unsigned mode = 0600);

// True for the name of the temporary file write_file_atomic makes:
// "." + (part of) the target's name + "." + a UUID v4 + ".tmp".
bool is_atomic_temp_name(std::string_view name);

// Removes, from `dir` itself (not its sub-folders), the regular files whose
// names are temporary names of write_file_atomic and that were last written
// at least `idle` ago: what a write cut short by a crash left behind. A write
// under way keeps touching its file, so another instance's save in progress
// is left alone. The number removed; a folder that cannot be listed counts
// as none.
std::size_t remove_atomic_temp_files(const std::filesystem::path& dir,
                                     std::chrono::seconds idle = std::chrono::seconds(60));

// Read a whole file. The error is the OS's own text; `*not_found` is set
// when the file does not exist.
Result<std::string> read_file(const std::filesystem::path& path, bool* not_found = nullptr);

}  // namespace tarnvik::platform
