/*
 * Finds the per-user data folder and prepares folders in it. The application's path is built from
 * the data root, which comes from the environment or, failing that, from the home folder; these
 * lookups create nothing. Making folders and tightening their mode are separate steps for the
 * caller.
 */
#include "platform/data_dirs.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/os_error.hpp"

namespace tarnvik::platform {
namespace fs = std::filesystem;

namespace {

Result<fs::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return fs::path(home);
  }
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the system names no limit, hence the fixed fallback. The strings in pw
  // point into this buffer, so the path is copied out before it goes.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry gives return value 0 with found left null, so both are tested.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return fs::path(found->pw_dir);
  }
  return fail("home folder not found");
}

}  // namespace

Result<fs::path> user_data_root() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return fs::path(xdg);
  }
  auto home = home_dir();
  if (!home) return home.failure();
  return *home / ".local" / "share";
}

Result<fs::path> app_data_folder(std::string_view identifier) {
  auto root = user_data_root();
  if (!root) return root.failure();
  return *root / fs::path(identifier);
}

Status create_private_dirs(const fs::path& dir) {
  // Walk down from the first missing ancestor so every folder we make is 0700.
  std::vector<fs::path> missing;
  fs::path p = dir;
  // Collects the deepest folder first: with only /home/u present, /home/u/a/b gives b, then a. A
  // relative path ends the loop when its parent becomes empty.
  while (!p.empty()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return fail(os_error_text(ENOTDIR));
      break;
    }
    if (errno != ENOENT) return fail(os_error_text(errno));
    missing.push_back(p);
    // The parent of "/" is "/" itself, so without this stop the loop could go on forever.
    if (!p.has_relative_path()) break;
    p = p.parent_path();
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    // EEXIST is accepted because another process may have made the folder since the walk.
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error_text(errno));
  }
  return ok_status();
}

Status restrict_to_owner(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return fail(os_error_text(errno));
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) == 0) return ok_status();
  // The mask drops group and other bits but keeps the owner's and the special ones: 0755 becomes
  // 0700, 01755 becomes 01700.
  if (::chmod(dir.c_str(), st.st_mode & 07700) != 0) return fail(os_error_text(errno));
  return ok_status();
}

}  // namespace tarnvik::platform
