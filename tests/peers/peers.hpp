// Real peers for integration suites, on 127.0.0.1 high ports only: OpenSSH
// sshd, tinyproxy, microsocks and an in-process scripted fake proxy.
//
// Every daemon runs in the foreground as a child of the test process and is
// stopped by its pid (never by name) when its object goes away. See
// tests/peers/README.md for what the peers need from the machine.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef TARNVIK_SOURCE_DIR
#error "peers.hpp needs TARNVIK_SOURCE_DIR (set by tarnvik_test)"
#endif

namespace tarnvik::peers {

namespace fs = std::filesystem;

inline constexpr const char* kTestUser = "tarnvik-peer";
inline constexpr const char* kTestPassword = "peer-password";
inline constexpr const char* kProxyUser = "proxyuser";
inline constexpr const char* kProxyPassword = "proxypass";

inline fs::path peers_dir() { return fs::path(TARNVIK_SOURCE_DIR) / "tests" / "peers"; }

// A port that was free a moment ago. Taken below the kernel's ephemeral range when there is
// room, so outgoing connections of tests running alongside cannot pick it as their source port
// before the peer binds it; a per-process counter keeps one test binary from handing it out twice.
inline std::uint16_t free_port() {
  auto try_bind = [](std::uint16_t port) -> std::uint16_t {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    std::uint16_t got = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      socklen_t len = sizeof a;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      got = ntohs(a.sin_port);
    }
    ::close(fd);
    return got;
  };
  unsigned low = 0;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low;
  constexpr unsigned kFloor = 10000;
  if (low > kFloor + 2000) {
    static std::atomic<unsigned> next{0};
    const unsigned span = low - kFloor;
    // Processes start at different points (by pid) so parallel test binaries rarely meet.
    static const unsigned start = (static_cast<unsigned>(::getpid()) * 7919u) % span;
    for (int i = 0; i < 2000; ++i) {
      const unsigned port = kFloor + (start + next.fetch_add(37)) % span;
      if (const auto got = try_bind(static_cast<std::uint16_t>(port)); got != 0) return got;
    }
  }
  if (const auto got = try_bind(0); got != 0) return got;
  throw std::runtime_error("bind");
}

inline bool port_accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

inline bool wait_for_port(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (port_accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

inline std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_text(const fs::path& p, const std::string& text, unsigned mode = 0644) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  ::chmod(p.c_str(), mode);
}

// argv as execv takes it, built before a fork: the test process may have
// threads, so its child calls only async-signal-safe functions (no malloc).
inline std::vector<char*> exec_args(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// Runs argv[0] (absolute path) to completion; its exit code, or -1.
inline int run_tool(const std::vector<std::string>& argv, std::string* out = nullptr) {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args = exec_args(argv);
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pids of every live descendant of `pid`, found through /proc.
inline std::vector<pid_t> descendants(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> all;  // pid, parent
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      std::string stat = read_text(fs::path("/proc") / e->d_name / "stat");
      const auto close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      char state;
      pid_t ppid;
      rest >> state >> ppid;
      all.emplace_back(pid, ppid);
    }
    ::closedir(d);
  }
  std::vector<pid_t> out;
  std::set<pid_t> frontier{root};
  while (!frontier.empty()) {
    std::set<pid_t> next;
    for (auto [pid, ppid] : all) {
      if (frontier.count(ppid)) {
        out.push_back(pid);
        next.insert(pid);
      }
    }
    frontier = std::move(next);
  }
  return out;
}

// One foreground daemon, a child of the test process, stopped by its pid.
class PeerProcess {
 public:
  PeerProcess() = default;
  PeerProcess(const std::vector<std::string>& argv, const fs::path& log) { start(argv, log); }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess() { stop(); }

  void start(const std::vector<std::string>& argv, const fs::path& log) {
    std::vector<char*> args = exec_args(argv);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::setpgid(0, 0);
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      const int devnull = ::open("/dev/null", O_RDONLY);
      ::dup2(devnull, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
  }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

  // SIGSTOP / SIGCONT to the daemon and every process it started (sshd
  // serves each connection in a child of its own). Pausing first waits until
  // no process comes or goes (PAM session helpers run right after a login):
  // a helper that exits beside stopped sshd children would orphan their
  // process group, and the kernel then sends the group SIGCONT.
  void pause_all() {
    auto before = descendants(pid_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      auto now = descendants(pid_);
      if (now == before) break;
      before = std::move(now);
    }
    signal_all(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    signal_all(SIGSTOP);  // anything started in between
  }
  void resume_all() { signal_all(SIGCONT); }

  // SIGKILL to every process the daemon started, at once. Each of sshd's
  // connection processes leads a process group of its own, and a signal to
  // the group also reaches a child it forks while the list is being read
  // (after a login it forks the session's process), which a signal to each
  // listed pid would miss; that child would keep the connection open.
  void kill_children_now() {
    for (pid_t child : descendants(pid_)) {
      ::kill(-child, SIGKILL);  // not a group leader: ESRCH, nothing sent
      ::kill(child, SIGKILL);
    }
  }

  void stop() {
    if (pid_ <= 0) return;
    for (pid_t child : descendants(pid_)) {
      ::kill(child, SIGCONT);
      ::kill(child, SIGTERM);
    }
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  void signal_all(int sig) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    for (pid_t child : descendants(pid_)) ::kill(child, sig);
  }
  pid_t pid_ = -1;
};

// The login user of the test sshd. Needs root; false when it cannot be made.
inline bool ensure_test_user() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    if (::geteuid() != 0) return;
    ok = run_tool({"/bin/sh", (peers_dir() / "test-user.sh").string(), kTestUser, kTestPassword}) == 0;
  });
  return ok;
}

// A fresh folder that the test user may read (sshd reads authorized_keys as
// that user); removed with its content.
class PeerDir {
 public:
  PeerDir() {
    std::string tmpl = (fs::temp_directory_path() / "tarnvik-peer-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
    ::chmod(path_.c_str(), 0755);
  }
  PeerDir(const PeerDir&) = delete;
  PeerDir& operator=(const PeerDir&) = delete;
  ~PeerDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// ssh-keygen -t TYPE into dir/name (private) and dir/name.pub.
inline fs::path make_key(const fs::path& dir, const std::string& name, const std::string& type,
                         const std::vector<std::string>& extra = {}) {
  const fs::path file = dir / name;
  std::vector<std::string> argv{"/usr/bin/ssh-keygen", "-q", "-t", type, "-N", "", "-C", name, "-f",
                                file.string()};
  if (type == "rsa") {
    argv.push_back("-b");
    argv.push_back("2048");
  }
  argv.insert(argv.end(), extra.begin(), extra.end());
  if (run_tool(argv) != 0) throw std::runtime_error("ssh-keygen failed for " + name);
  return file;
}

// "SHA256:..." as `ssh-keygen -l -E sha256` prints it for a public key file.
inline std::string keygen_fingerprint(const fs::path& pub) {
  std::string out;
  run_tool({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", pub.string()}, &out);
  std::istringstream in(out);
  std::string bits, fingerprint;
  in >> bits >> fingerprint;
  return fingerprint;
}

struct SshdOptions {
  std::vector<std::uint16_t> ports;  // empty: one free port
  bool password_auth = true;  // false: keyboard-interactive only
  // Host key types, in the order sshd lists them.
  std::vector<std::string> host_key_types{"ed25519", "ecdsa", "rsa"};
  std::string host_key_prefix = "host";  // a different prefix makes different keys
  std::string extra_config;
};

// OpenSSH sshd in the foreground (-D) with its own configuration: PAM for
// password and keyboard-interactive, authorized keys from its folder,
// LogLevel VERBOSE to sshd.log.
class Sshd {
 public:
  Sshd(const fs::path& dir, SshdOptions options = {}) : dir_(dir), options_(std::move(options)) {
    if (options_.ports.empty()) options_.ports.push_back(free_port());
    fs::create_directories("/run/sshd");
    std::string config;
    for (auto port : options_.ports) config += "Port " + std::to_string(port) + "\n";
    config += "ListenAddress 127.0.0.1\n";
    for (const auto& type : options_.host_key_types) {
      const fs::path key = dir_ / (options_.host_key_prefix + "_" + type);
      if (!fs::exists(key)) make_key(dir_, key.filename().string(), type);
      config += "HostKey " + key.string() + "\n";
    }
    if (!fs::exists(authorized_keys())) write_text(authorized_keys(), "");
    config += "PidFile none\nUsePAM yes\n";
    config += std::string("PasswordAuthentication ") + (options_.password_auth ? "yes" : "no") + "\n";
    config += "KbdInteractiveAuthentication yes\nPubkeyAuthentication yes\n";
    config += "AuthorizedKeysFile " + authorized_keys().string() + "\n";
    config += "StrictModes no\nPermitRootLogin no\n";
    config += std::string("AllowUsers ") + kTestUser + "\n";
    config += "AllowTcpForwarding yes\nLogLevel VERBOSE\nMaxStartups 100:30:200\n";
    config += options_.extra_config;
    config_ = dir_ / ("sshd_" + std::to_string(options_.ports.front()) + ".conf");
    write_text(config_, config);
    log_ = dir_ / ("sshd_" + std::to_string(options_.ports.front()) + ".log");
    process_.start({"/usr/sbin/sshd", "-D", "-f", config_.string(), "-E", log_.string()}, dir_ / "sshd.out");
    for (auto port : options_.ports) {
      if (!wait_for_port(port))
        throw std::runtime_error("sshd did not start: " + read_text(dir_ / "sshd.out"));
    }
    // sshd logs each readiness probe a moment later; wait for those lines so
    // a test that compares the log before and after an action sees only its own.
    // The bound is generous: a loaded machine may take seconds, and the lines come.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count_in_log("Connection closed by 127.0.0.1") < options_.ports.size() &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::uint16_t port() const { return options_.ports.front(); }
  const std::vector<std::uint16_t>& ports() const { return options_.ports; }
  fs::path authorized_keys() const { return dir_ / "authorized_keys"; }
  void authorize(const fs::path& pub) {
    write_text(authorized_keys(), read_text(authorized_keys()) + read_text(pub));
  }
  fs::path host_key_pub(const std::string& type) const {
    return dir_ / (options_.host_key_prefix + "_" + type + ".pub");
  }
  std::string log() const { return read_text(log_); }
  std::size_t count_in_log(const std::string& needle) const {
    const std::string text = log();
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
      ++n;
    return n;
  }
  // Waits until the log holds `needle`. Only a missing line waits the whole
  // limit, so it allows for sshd (and PAM) on a loaded machine.
  bool wait_for_log(const std::string& needle,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (log().find(needle) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  PeerProcess& process() { return process_; }

 private:
  fs::path dir_;
  SshdOptions options_;
  fs::path config_;
  fs::path log_;
  PeerProcess process_;
};

// tinyproxy with Basic authorization and no ConnectPort lines (CONNECT to
// any port).
class Tinyproxy {
 public:
  explicit Tinyproxy(const fs::path& dir) : port_(free_port()) {
    const fs::path conf = dir / ("tinyproxy_" + std::to_string(port_) + ".conf");
    write_text(conf, "User tinyproxy\nGroup tinyproxy\nPort " + std::to_string(port_) +
                         "\nListen 127.0.0.1\nTimeout 600\nMaxClients 100\nAllow 127.0.0.1\nBasicAuth " +
                         kProxyUser + " " + kProxyPassword + "\nLogLevel Info\n");
    process_.start({"/usr/bin/tinyproxy", "-d", "-c", conf.string()}, dir / "tinyproxy.log");
    if (!wait_for_port(port_)) throw std::runtime_error("tinyproxy did not start");
  }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
  PeerProcess process_;
};

// microsocks, with username/password or open.
class Microsocks {
 public:
  Microsocks(const fs::path& dir, bool with_auth) : port_(free_port()) {
    std::vector<std::string> argv{"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port_)};
    if (with_auth) {
      argv.insert(argv.end(), {"-u", kProxyUser, "-P", kProxyPassword});
    }
    process_.start(argv, dir / ("microsocks_" + std::to_string(port_) + ".log"));
    if (!wait_for_port(port_)) throw std::runtime_error("microsocks did not start");
  }
  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_;
  PeerProcess process_;
};

// A listener on 127.0.0.1 that runs `script` for each accepted connection on
// its own thread. Used for scripted proxies and silent servers.
class FakeServer {
 public:
  using Script = std::function<void(int fd)>;

  explicit FakeServer(Script script) : script_(std::move(script)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_fd_, 64) != 0) {
      throw std::runtime_error("fake server listen");
    }
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { accept_loop(); });
  }
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;
  ~FakeServer() {
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
    std::vector<std::thread> workers;
    {
      // Workers take the lock on their way out: never join while holding it.
      std::lock_guard lock(mu_);
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
  }
  std::uint16_t port() const { return port_; }
  int accepted() const { return accepted_; }

  // Helpers for scripts.
  static std::string read_exactly(int fd, std::size_t n) {
    std::string out;
    char c;
    while (out.size() < n && ::recv(fd, &c, 1, 0) == 1) out.push_back(c);
    return out;
  }
  static std::string read_until(int fd, const std::string& end, std::size_t limit = 65536) {
    std::string out;
    char c;
    while (out.size() < limit && ::recv(fd, &c, 1, 0) == 1) {
      out.push_back(c);
      if (out.size() >= end.size() && out.compare(out.size() - end.size(), end.size(), end) == 0) break;
    }
    return out;
  }
  static void send_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  // Waits until the peer closes (or the server shuts down).
  static void drain(int fd) {
    char buf[4096];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }
  // TCP to 127.0.0.1:port, or -1.
  static int connect_local(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  // Copies both ways until either side closes.
  static void relay(int a, int b) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buf[16384];
    for (;;) {
      if (::poll(p, 2, -1) <= 0) return;
      for (int i = 0; i < 2; ++i) {
        if (p[i].revents & (POLLIN | POLLHUP | POLLERR)) {
          const ssize_t n = ::recv(p[i].fd, buf, sizeof buf, 0);
          if (n <= 0) return;
          send_all(p[1 - i].fd, std::string(buf, static_cast<std::size_t>(n)));
        }
      }
    }
  }

 private:
  void accept_loop() {
    while (!stop_) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stop_) return;
        continue;
      }
      ++accepted_;
      std::lock_guard lock(mu_);
      open_.push_back(fd);
      workers_.emplace_back([this, fd] {
        script_(fd);
        {
          std::lock_guard inner(mu_);
          std::erase(open_, fd);
        }
        ::close(fd);
      });
    }
  }

  Script script_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
  std::mutex mu_;
  std::vector<int> open_;
  std::vector<std::thread> workers_;
};

}  // namespace tarnvik::peers
