#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"
#include "util/uuid.hpp"

namespace tarnvik::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kUuidLength = 36;

fs::path temp_path(const fs::path& dir, const fs::path& target) {
  // The uuid makes the name unique; the target's name is only there for
  // whoever looks at the folder, and is cut so that any valid target name
  // leaves the whole within NAME_MAX (255): 1 + 200 + 1 + 36 + 4 bytes. The
  // cut backs off to a UTF-8 lead byte, for file systems that insist on it.
  std::string name = target.filename().string();
  if (name.size() > 200) {
    std::size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return dir / ("." + name + "." + util::new_uuid_v4() + std::string(kTempSuffix));
}

}  // namespace

Status write_file_atomic(const fs::path& path, std::string_view content, unsigned mode) {
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const fs::path tmp = temp_path(dir, path);

  UniqueFd fd(
      ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode)));
  if (fd.get() < 0) return fail(last_os_error_text());

  auto abandon = [&](std::string why) {
    ::unlink(tmp.c_str());
    return fail(std::move(why));
  };
  // The umask may have narrowed the mode; set it exactly.
  if (::fchmod(fd.get(), static_cast<mode_t>(mode)) != 0) return abandon(last_os_error_text());

  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd.get(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(last_os_error_text());
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0) return abandon(last_os_error_text());
  if (::close(fd.release()) != 0) return abandon(last_os_error_text());
  if (::rename(tmp.c_str(), path.c_str()) != 0) return abandon(last_os_error_text());

  // Make the rename itself durable.
  UniqueFd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirfd.get() >= 0) ::fsync(dirfd.get());
  return ok_status();
}

bool is_atomic_temp_name(std::string_view name) {
  // "." + at least one byte + "." + uuid + ".tmp"
  const std::size_t tail = 1 + kUuidLength + kTempSuffix.size();
  if (name.size() < 2 + tail || name.front() != '.') return false;
  if (name.substr(name.size() - kTempSuffix.size()) != kTempSuffix) return false;
  const std::size_t dot = name.size() - tail;
  return name[dot] == '.' && util::is_uuid_text(name.substr(dot + 1, kUuidLength));
}

std::size_t remove_atomic_temp_files(const fs::path& dir, std::chrono::seconds idle) {
  std::error_code ec;
  const auto written_before = fs::file_time_type::clock::now() - idle;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  std::size_t removed = 0;
  for (const fs::directory_entry& entry : it) {
    // symlink_status: a link is never followed, only files made here count.
    if (!fs::is_regular_file(entry.symlink_status(ec))) continue;
    if (!is_atomic_temp_name(entry.path().filename().string())) continue;
    const auto written = entry.last_write_time(ec);
    if (ec || written > written_before) continue;
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

Result<std::string> read_file(const fs::path& path, bool* not_found) {
  if (not_found != nullptr) *not_found = false;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (not_found != nullptr && errno == ENOENT) *not_found = true;
    return fail(last_os_error_text());
  }
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace tarnvik::platform
