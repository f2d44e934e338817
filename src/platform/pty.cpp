#include "platform/pty.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/os_error.hpp"
#include "platform/process_setup.hpp"
#include "platform/unique_fd.hpp"

extern char** environ;

namespace tarnvik::platform {

namespace {

// Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_signal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

std::string os_text(int err) { return os_error_text(err) + " (os error " + std::to_string(err) + ")"; }

Result<int> open_secondary(int primary) {
#ifdef TIOCGPTPEER
  int fd = ::ioctl(primary, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) return fd;
#endif
  char name[128];
  if (::ptsname_r(primary, name, sizeof name) != 0) return fail(os_text(errno));
  int fd2 = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd2 < 0) return fail(os_text(errno));
  return fd2;
}

bool is_executable_file(const char* path) {
  if (path == nullptr || path[0] != '/') return false;
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, X_OK) == 0;
}

bool is_folder(const char* path) {
  struct stat st {};
  return path != nullptr && path[0] != '\0' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The passwd entry of the real user, copied out.
struct PasswdEntry {
  std::string shell;
  std::string home;
};

std::optional<PasswdEntry> passwd_entry() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  for (;;) {
    int rc = ::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found);
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (rc != 0 || found == nullptr) return std::nullopt;
    return PasswdEntry{pw.pw_shell ? pw.pw_shell : "", pw.pw_dir ? pw.pw_dir : ""};
  }
}

// Everything the child needs, prepared before fork so that the child only
// runs async-signal-safe calls.
struct ExecPlan {
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string program;
  std::string cwd;
  std::string failure_note;
  // The open-file soft limit the app started with, when it raised its own.
  bool restore_open_files = false;
  rlimit open_files{};
};

ExecPlan make_plan(const PtyCommand& command) {
  ExecPlan plan;
  plan.program = command.program;
  plan.cwd = command.cwd ? command.cwd->string() : std::string();
  plan.strings.reserve(command.argv.size() + command.env.size());
  for (const auto& a : command.argv) plan.strings.push_back(a);
  for (const auto& e : command.env) plan.strings.push_back(e);
  for (std::size_t i = 0; i < command.argv.size(); ++i) plan.argv.push_back(plan.strings[i].data());
  plan.argv.push_back(nullptr);
  for (std::size_t i = command.argv.size(); i < plan.strings.size(); ++i) {
    plan.envp.push_back(plan.strings[i].data());
  }
  plan.envp.push_back(nullptr);
  plan.failure_note = "Failed to start " + command.program + "\r\n";
  rlimit now{};
  if (auto before = open_file_limit_before_raise(); before && ::getrlimit(RLIMIT_NOFILE, &now) == 0) {
    plan.restore_open_files = true;
    plan.open_files = rlimit{std::min(*before, now.rlim_max), now.rlim_max};
  }
  return plan;
}

// Runs in the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_child(int secondary, const ExecPlan& plan) {
  ::setsid();
  ::ioctl(secondary, TIOCSCTTY, 0);
  // Started with a standard stream closed, the app may hold the secondary
  // side as 0, 1 or 2 itself; dup2 onto its own number would keep its
  // close-on-exec flag, and the shell would start without that stream.
  if (secondary <= 2) secondary = ::fcntl(secondary, F_DUPFD, 3);
  ::dup2(secondary, 0);
  ::dup2(secondary, 1);
  ::dup2(secondary, 2);
  // Nothing but the standard streams crosses into the shell.
  if (::close_range(3, ~0U, 0) != 0) {
    for (int fd = 3; fd < 65536; ++fd) ::close(fd);
  }
  // A handler does not survive exec, but an ignored signal (SIGPIPE in a
  // network program) or a blocked mask would, and would break pipelines.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // The raised limit is the app's own: select() users and programs that
  // close every descriptor up to the limit expect the usual one.
  if (plan.restore_open_files) (void)::setrlimit(RLIMIT_NOFILE, &plan.open_files);
  if (!plan.cwd.empty()) (void)::chdir(plan.cwd.c_str());
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  (void)!::write(2, plan.failure_note.data(), plan.failure_note.size());
  ::_exit(127);
}

}  // namespace

PtyChild::PtyChild(PtyChild&& other) noexcept
    : primary_(other.primary_), pid_(other.pid_), pidfd_(other.pidfd_), reaped_(other.reaped_) {
  other.primary_ = -1;
  other.pid_ = -1;
  other.pidfd_ = -1;
  other.reaped_ = true;
}

PtyChild::~PtyChild() {
  if (primary_ >= 0) ::close(primary_);
  if (pid_ > 0 && !reaped_) {
    signal(SIGKILL);
    reap();
  }
  if (pidfd_ >= 0) ::close(pidfd_);
}

Result<PtyChild> PtyChild::spawn(const PtyCommand& command, PtySize size) {
  if (command.argv.empty()) return fail("no program arguments");
  UniqueFd primary(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (primary.get() < 0) return fail(os_text(errno));
  if (::grantpt(primary.get()) != 0 || ::unlockpt(primary.get()) != 0) return fail(os_text(errno));
  auto secondary_fd = open_secondary(primary.get());
  if (!secondary_fd) return secondary_fd.failure();
  UniqueFd secondary(*secondary_fd);

  // UTF-8 aware line editing (erase removes a whole character).
  termios tio{};
  if (::tcgetattr(secondary.get(), &tio) == 0) {
    tio.c_iflag |= IUTF8;
    ::tcsetattr(secondary.get(), TCSANOW, &tio);
  }
  winsize ws{};
  ws.ws_col = size.cols;
  ws.ws_row = size.rows;
  if (::ioctl(secondary.get(), TIOCSWINSZ, &ws) != 0) return fail(os_text(errno));

  const ExecPlan plan = make_plan(command);
  const pid_t pid = ::fork();
  if (pid < 0) return fail(os_text(errno));
  if (pid == 0) exec_child(secondary.get(), plan);

  // The child is ours to reap from here on, so its pid cannot be recycled
  // before the pidfd refers to it.
  int pidfd = open_pidfd(pid);
  if (pidfd < 0) {
    const int err = errno;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(os_text(err));
  }
  const int flags = ::fcntl(primary.get(), F_GETFL);
  ::fcntl(primary.get(), F_SETFL, flags | O_NONBLOCK);
  return PtyChild(primary.release(), pid, pidfd);
}

Result<PtyIo> PtyChild::read(std::span<char> buffer) const {
  for (;;) {
    const ssize_t n = ::read(primary_, buffer.data(), buffer.size());
    if (n > 0) return PtyIo{static_cast<std::size_t>(n), false, false};
    if (n == 0) return PtyIo{0, false, true};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return PtyIo{0, true, false};
    // Linux answers EIO once no process holds the secondary side.
    if (errno == EIO) return PtyIo{0, false, true};
    return fail(os_text(errno));
  }
}

Result<PtyIo> PtyChild::write(std::span<const char> bytes) const {
  if (bytes.empty()) return PtyIo{};
  for (;;) {
    const ssize_t n = ::write(primary_, bytes.data(), bytes.size());
    if (n >= 0) return PtyIo{static_cast<std::size_t>(n), false, false};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return PtyIo{0, true, false};
    return fail(os_text(errno));
  }
}

Status PtyChild::resize(PtySize size) const {
  winsize ws{};
  ws.ws_col = size.cols;
  ws.ws_row = size.rows;
  if (::ioctl(primary_, TIOCSWINSZ, &ws) != 0) return fail(os_text(errno));
  return ok_status();
}

void PtyChild::signal(int sig) const noexcept {
  if (pidfd_ >= 0) (void)pidfd_signal(pidfd_, sig);
}

bool PtyChild::try_reap() noexcept {
  if (reaped_ || pid_ <= 0) return true;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  // ECHILD: somebody else reaped it (a SIGCHLD set to SIG_IGN); nothing left.
  if (r == pid_ || (r < 0 && errno == ECHILD)) reaped_ = true;
  return reaped_;
}

void PtyChild::reap() noexcept {
  if (reaped_ || pid_ <= 0) return;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  reaped_ = true;
}

std::string user_login_shell() {
  const char* env_shell = std::getenv("SHELL");
  if (is_executable_file(env_shell)) return env_shell;
  if (auto pw = passwd_entry(); pw && is_executable_file(pw->shell.c_str())) return pw->shell;
  return "/bin/sh";
}

std::optional<std::filesystem::path> user_home_folder() {
  const char* home = std::getenv("HOME");
  if (is_folder(home)) return std::filesystem::path(home);
  if (auto pw = passwd_entry(); pw && is_folder(pw->home.c_str())) return std::filesystem::path(pw->home);
  return std::nullopt;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

}  // namespace tarnvik::platform
