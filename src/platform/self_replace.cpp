#include "platform/self_replace.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "platform/atomic_file.hpp"
#include "platform/os_error.hpp"

namespace tarnvik::platform {
namespace fs = std::filesystem;

Result<fs::path> running_executable() { return executable_behind("/proc/self/exe"); }

Result<fs::path> executable_behind(const fs::path& exe_link) {
  std::error_code ec;
  fs::path path = fs::read_symlink(exe_link, ec);
  if (ec) return fail(ec.message());
  // Once the file has been renamed over, the link names the unlinked old
  // file with this suffix; the path itself holds the new build.
  constexpr std::string_view kDeleted = " (deleted)";
  std::string text = path.string();
  if (text.size() > kDeleted.size() && text.ends_with(kDeleted)) {
    text.resize(text.size() - kDeleted.size());
    path = text;
  }
  return path;
}

Status replace_executable(const fs::path& target, std::string_view content) {
  std::error_code ec;
  // Renaming over a link would replace the link, not the program.
  const fs::path real = fs::canonical(target, ec);
  if (ec) return fail(ec.message());
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file: " + real.string());
  // Permission bits only: set-id bits are not carried over to new content.
  return write_file_atomic(real, content, static_cast<unsigned>(st.st_mode & 0777));
}

std::string_view update_target() { return "linux"; }

std::string_view update_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
#error "no update feed name for this processor"
#endif
}

}  // namespace tarnvik::platform
