// Pseudo terminals: a child process on the secondary side of a new pty.
//
// The parent keeps the primary side (non-blocking, close-on-exec) and a pidfd
// of the child. Between fork and exec the child makes only async-signal-safe
// calls and keeps no descriptor but 0, 1 and 2; it gets back the open-file
// soft limit the app started with (see prepare_process()). Every child is
// reaped: by the owner through try_reap()/reap(), or at the latest by the
// destructor, which kills a child still running.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace tarnvik::platform {

struct PtySize {
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
};

struct PtyCommand {
  std::string program;  // path handed to execve
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> env;  // the child's whole environment, "NAME=value"
  std::optional<std::filesystem::path> cwd;  // a failed chdir leaves the parent's folder
};

// What a read or write on the primary side did.
struct PtyIo {
  std::size_t bytes = 0;
  bool would_block = false;  // nothing could be done now; poll and retry
  bool closed = false;  // read: the secondary side is gone (no process holds it)
};

class PtyChild {
 public:
  PtyChild(PtyChild&& other) noexcept;
  PtyChild& operator=(PtyChild&&) = delete;
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;
  ~PtyChild();

  // Starts `command` as the session leader of a new pty of `size`, with the
  // pty as its controlling terminal and as its standard streams.
  static Result<PtyChild> spawn(const PtyCommand& command, PtySize size);

  pid_t pid() const noexcept { return pid_; }
  int primary_fd() const noexcept { return primary_; }
  // Readable once the child has ended (not yet reaped).
  int exit_fd() const noexcept { return pidfd_; }

  Result<PtyIo> read(std::span<char> buffer) const;
  // Takes what the pty takes now; an error (EIO once the shell is gone) as
  // the OS text.
  Result<PtyIo> write(std::span<const char> bytes) const;
  // TIOCSWINSZ; the kernel sends SIGWINCH to the foreground job.
  Status resize(PtySize size) const;

  // Sends `signal` to the child, never to a recycled pid; a no-op once reaped.
  void signal(int signal) const noexcept;
  // Reaps the child if it has ended. True when it is (now or before) reaped.
  bool try_reap() noexcept;
  // Waits for the child to end and reaps it.
  void reap() noexcept;

 private:
  PtyChild(int primary, pid_t pid, int pidfd) noexcept : primary_(primary), pid_(pid), pidfd_(pidfd) {}

  int primary_ = -1;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  bool reaped_ = false;
};

// The user's login shell: $SHELL when it names an executable file, else the
// shell of the user's passwd entry when executable, else /bin/sh.
std::string user_login_shell();

// The user's home folder: $HOME when it names a folder, else the passwd
// entry's home when it does; none otherwise.
std::optional<std::filesystem::path> user_home_folder();

// The process's own environment as "NAME=value" texts.
std::vector<std::string> current_environment();

}  // namespace tarnvik::platform
