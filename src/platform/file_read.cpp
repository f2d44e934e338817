/*
 * Opens a file once and judges it through its descriptor, so that checks, size hint and later
 * reads all concern the same file. The reader is handed out only after the requested checks have
 * passed; on a refusal the descriptor is closed by its owner on return.
 */
#include "platform/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace tarnvik::platform {

Result<FileReader> FileReader::open(const std::filesystem::path& path, const ReadChecks& checks) {
  int flags = O_RDONLY | O_CLOEXEC;
  if (checks.non_blocking) flags |= O_NOCTTY | O_NONBLOCK;
  int raw = -1;
  do {
    raw = ::open(path.c_str(), flags);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) return fail(os_error_text(errno));
  UniqueFd fd(raw);

  struct stat st {};
  const bool known = ::fstat(fd.get(), &st) == 0;
  const bool checked = checks.regular_only || checks.private_only || checks.max_size;
  // errno still belongs to fstat, as no other call comes between. Without requested checks a
  // failed fstat only leaves the size hint at 0.
  if (checked && !known) return fail(os_error_text(errno));
  if (checks.regular_only && !S_ISREG(st.st_mode)) return fail("not a regular file");
  if (checks.private_only &&
      ((st.st_uid != ::geteuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
    return fail("not private");
  }
  // The limit itself is allowed: with max_size 100, 100 bytes pass and 101 fail. Testing for a
  // positive size first keeps a negative one from turning huge in the cast.
  if (checks.max_size && st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > *checks.max_size) {
    return fail("too large");
  }
  const std::uint64_t size = known && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return FileReader(std::move(fd), size);
}

Result<std::size_t> FileReader::read(std::span<char> into) {
  for (;;) {
    // An empty span also yields 0, which reads as the end of the file, so callers must offer room.
    const ssize_t n = ::read(fd_.get(), into.data(), into.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

PathKind path_kind(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? PathKind::Regular : PathKind::Other;
  return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Unknown;
}

}  // namespace tarnvik::platform
