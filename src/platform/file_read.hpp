// Reading a whole file that comes from outside (a key file, the ".env"):
// the checks apply to the file that was opened, not to a path looked at
// before, so a file swapped in between is judged as what it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "platform/unique_fd.hpp"
#include "util/result.hpp"

namespace tarnvik::platform {

struct ReadChecks {
  // Opens without waiting (O_NONBLOCK, O_NOCTTY): a FIFO put in place must
  // not hold up open(); `regular_only` then turns it away. A regular file
  // reads the same either way.
  bool non_blocking = false;
  bool regular_only = false;
  // Owned by this user or root, and writable by neither group nor others.
  bool private_only = false;
  std::optional<std::uint64_t> max_size;  // bytes, as the opened file is at open
};

class FileReader {
 public:
  // Opens `path` read-only and close-on-exec and applies `checks` to the
  // opened file. Errors: the OS text of a failed open, or (a check failed)
  // "not a regular file", "not private", "too large", or the OS text of a
  // failed look at the opened file.
  static Result<FileReader> open(const std::filesystem::path& path, const ReadChecks& checks = {});

  // The size the file had at open; 0 when unknown. Only a hint: a file may
  // grow or shrink while it is read.
  std::uint64_t size_hint() const noexcept { return size_hint_; }

  // At most `into.size()` bytes; 0 at the end. Interrupted reads are
  // retried. The error is the OS text.
  Result<std::size_t> read(std::span<char> into);

 private:
  FileReader(UniqueFd fd, std::uint64_t size_hint) : fd_(std::move(fd)), size_hint_(size_hint) {}

  UniqueFd fd_;
  std::uint64_t size_hint_ = 0;
};

// Reads the rest of `file` into `out`, a string of any allocator (a wiping
// one for secrets: growing then moves the text through it, which clears the
// old block). The first block is on the heap from the start (text read into
// the string's inline buffer would stay behind in it when the string grows)
// and a byte larger than the file, so the read that sees the end needs no
// second one. On an error `out` holds what was read, up to its capacity,
// for the caller to clear.
template <class Text>
Status read_to_end(FileReader& file, Text& out) {
  std::size_t first = 4096;
  if (file.size_hint() > 0) first = std::max(first, static_cast<std::size_t>(file.size_hint()) + 1);
  out.clear();
  out.reserve(first);
  std::size_t used = 0;
  for (;;) {
    if (used == out.capacity()) out.reserve(std::max<std::size_t>(out.capacity() * 2, 4096));
    out.resize(out.capacity());
    auto got = file.read(std::span<char>(out.data() + used, out.size() - used));
    if (!got) return fail(got.error());
    if (*got == 0) break;
    used += *got;
  }
  out.resize(used);
  return ok_status();
}

// What a path names, following symbolic links.
enum class PathKind {
  Missing,  // nothing there, or a part of the path is no folder
  Regular,
  Other,  // a folder, a device, ...
  Unknown,  // looking failed otherwise (no permission, ...)
};
PathKind path_kind(const std::filesystem::path& path);

}  // namespace tarnvik::platform
