/*
 * Sets up both sides of a forwarding comparison and reads what they cost in CPU time and context
 * switches. One side sends commands to an application inside this process and blocks on each
 * reply; the other launches an ssh client and waits for its port to accept. The measuring
 * functions know nothing of either side: they read getrusage or /proc at one moment, so a cost
 * over an interval needs two samples. Forwarders are tied to measurements only by pid, port and
 * thread name.
 */
#include "forwarders.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "model/connection_json.hpp"
#include "port_forward/port_forward_commands.hpp"
#include "port_forward/port_forward_manager.hpp"

namespace tarnvik::bench {

namespace {

using namespace std::chrono_literals;

// The timeout text in call repeats this number, so the two change together.
constexpr auto kCallLimit = 60s;

// Polls against a steady clock, so a change of wall time cannot stretch the wait. The deadline is
// tested before the port, so a zero limit returns false without a probe.
bool wait_until_closed(std::uint16_t port, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (!peers::port_accepts(port)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// utime + stime of a /proc/.../stat text, in seconds.
double stat_cpu_seconds(const std::string& stat) {
  // The command name may itself hold spaces and parentheses, so only the last ')' surely ends it:
  // in "12 (a) b) S 1" the cut falls after "b)".
  const auto close = stat.rfind(')');
  // Text without a name, such as an empty string, counts as zero CPU time and not as an error.
  if (close == std::string::npos) return 0;
  // Fields after the command name: state is field 3; utime and stime are 14 and 15.
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // The stream now begins at the state, hence the start at 3. Text that ends early leaves the
  // missing times at zero.
  for (int i = 3; i <= 15 && in >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  // The kernel counts in clock ticks: 150 + 50 ticks at 100 per second give 2.0 s.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

void BenchHost::emit(std::string_view event, std::string payload_json) {
  if (event != "port-forward-status") return;
  // Guards against statuses copying the list while an event is being added from another thread.
  std::lock_guard lock(mu_);
  statuses_.push_back(std::move(payload_json));
}

// Hands out a copy made under the lock, so the caller can walk it while more events arrive.
std::vector<std::string> BenchHost::statuses() const {
  std::lock_guard lock(mu_);
  return statuses_;
}

// Members are built in declaration order, so data_ must stay declared before host_, whose
// constructor takes its path.
TarnvikRules::TarnvikRules(std::uint16_t sshd_port, std::string user, std::string password)
    : sshd_port_(sshd_port),
      user_(std::move(user)),
      password_(std::move(password)),
      host_(std::make_shared<BenchHost>(data_.path())),
      app_(host_, std::make_shared<command::Runtime>(8)) {
  app_.state().manage(port_forward::PortForwardManager::create(app_));
  port_forward::register_port_forward_commands(table_);
}

TarnvikRules::~TarnvikRules() {
  while (!running_.empty()) (void)stop(running_.back().first);
  app_.close();
}

// Turns an asynchronous command into a blocking one: the responder fulfils a promise and this
// thread waits on its future. An unknown name and a timeout are failures here, but a reply with ok
// false comes back as a success, so callers test both.
Result<command::Reply> TarnvikRules::call(const std::string& name, nlohmann::json args) {
  // Shared, so an answer that comes after we gave up has somewhere to go.
  auto done = std::make_shared<std::promise<command::Reply>>();
  auto answer = done->get_future();
  // A promise takes one value; a second set_value would throw std::future_error.
  command::InvokeRequest req{name, std::move(args),
                             command::Responder([done](command::Reply r) { done->set_value(r); })};
  if (!command::dispatch_invoke(table_, app_, req)) return fail("no command " + name);
  if (answer.wait_for(kCallLimit) != std::future_status::ready) return fail(name + " did not answer in 60 s");
  return answer.get();
}

Status TarnvikRules::start(const std::string& id, std::uint16_t listen_port,
                           std::optional<std::uint16_t> target_port) {
  nlohmann::json rule = {{"id", id},          {"name", id},        {"connection_id", "bench"},
                         {"created_at", "t"}, {"updated_at", "t"}, {"local_port", listen_port}};
  if (target_port) {
    rule["rule_type"] = "local";
    rule["remote_host"] = "127.0.0.1";
    rule["remote_port"] = *target_port;
  } else {
    // No remote fields here, since each SOCKS client names its own target.
    rule["rule_type"] = "dynamic";
  }
  model::Connection c;
  // The same id as the rule's connection_id.
  c.id = "bench";
  c.name = "bench";
  c.host = "127.0.0.1";
  c.port = sshd_port_;
  c.username = user_;
  c.password = password_;
  c.created_at = c.updated_at = "2026-01-01T00:00:00.000Z";
  auto reply =
      call("port_forward_start", {{"rule", rule}, {"connection", model::connection_to_json_value(c)}});
  if (!reply) return reply.failure();
  if (!reply->ok) return fail("port_forward_start: " + reply->json);
  // Recorded only after an ok reply, so a refused start leaves no entry behind.
  running_.emplace_back(id, listen_port);
  return ok_status();
}

Status TarnvikRules::stop(const std::string& id) {
  // Stays 0 for an id that was not started here; the command is still sent, but there is no
  // listener to wait for.
  std::uint16_t port = 0;
  std::erase_if(running_, [&](const auto& r) {
    if (r.first != id) return false;
    port = r.second;
    return true;
  });
  auto reply = call("port_forward_stop", {{"ruleId", id}});
  if (!reply) return reply.failure();
  if (!reply->ok) return fail("port_forward_stop: " + reply->json);
  // An ok reply alone does not show that the port is free, so the port itself is probed.
  if (port != 0 && !wait_until_closed(port, 10s))
    return fail("rule " + id + " still listens 10 s after its stop");
  return ok_status();
}

// The log is named after the listening port, which keeps the output of parallel forwards apart.
OpenSshForward::OpenSshForward(const OpenSshSetup& setup, std::uint16_t listen_port,
                               std::optional<std::uint16_t> target_port)
    : listen_port_(listen_port), log_(setup.log_dir / ("ssh_" + std::to_string(listen_port) + ".log")) {
  const std::string listen = "127.0.0.1:" + std::to_string(listen_port);
  // With -F /dev/null no user or system configuration applies, only the options below. BatchMode
  // stops ssh from waiting at a prompt, and ExitOnForwardFailure makes it quit if it cannot bind
  // the port, which ready can then report.
  std::vector<std::string> argv{"/usr/bin/ssh", "-F",
                                "/dev/null",    "-N",
                                "-p",           std::to_string(setup.sshd_port),
                                "-i",           setup.identity.string(),
                                "-o",           "IdentitiesOnly=yes",
                                "-o",           "BatchMode=yes",
                                "-o",           "StrictHostKeyChecking=no",
                                "-o",           "UserKnownHostsFile=" + setup.known_hosts.string(),
                                "-o",           "Ciphers=" + setup.cipher,
                                "-o",           "Compression=no",
                                "-o",           "ExitOnForwardFailure=yes",
                                "-o",           "LogLevel=ERROR"};
  if (target_port) {
    argv.insert(argv.end(), {"-L", listen + ":127.0.0.1:" + std::to_string(*target_port)});
  } else {
    argv.insert(argv.end(), {"-D", listen});
  }
  argv.push_back(setup.user + "@127.0.0.1");
  process_.start(argv, log_);
}

Status OpenSshForward::ready(std::chrono::seconds limit) const {
  if (peers::wait_for_port(listen_port_, limit)) return ok_status();
  // Looked up only after the wait has failed, to tell a client that is still running without a
  // listener from one that quit.
  const bool alive = process_.running();
  return fail(std::string("ssh ") + (alive ? "never listened" : "exited") + ": " + peers::read_text(log_));
}

// Covers all threads of this process, load generators included; threads_cpu_seconds picks out
// single threads by name.
CpuSample sample_self() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  CpuSample s;
  s.cpu_seconds = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                  static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  s.wakeups = u.ru_nvcsw;
  return s;
}

CpuSample sample_process(pid_t pid) {
  CpuSample s;
  const std::string root = "/proc/" + std::to_string(pid);
  s.cpu_seconds = stat_cpu_seconds(peers::read_text(root + "/stat"));
  std::istringstream status(peers::read_text(root + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    // 24 is the length of the label. Matching at position 0 keeps the "nonvoluntary" line out, and
    // stoll skips the tab before the number.
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) s.wakeups = std::stoll(line.substr(24));
  }
  return s;
}

namespace {

// The name in a /proc process or task folder.
std::string comm_of(const std::filesystem::path& dir) {
  // The kernel ends the name with a newline, which would defeat the exact comparison in
  // threads_cpu_seconds.
  std::string comm = peers::read_text(dir / "comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

}  // namespace

// Names must match in full, and the kernel keeps at most 15 characters of a thread name, so a
// longer entry would match nothing. A thread that has ended is no longer in the sum.
double threads_cpu_seconds(const std::vector<std::string>& names) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    if (std::find(names.begin(), names.end(), comm_of(task.path())) != names.end())
      total += stat_cpu_seconds(peers::read_text(task.path() / "stat"));
  }
  return total;
}

namespace {

// A TCP connection of /proc/net/tcp: its local and remote port.
struct TcpEnds {
  std::uint16_t local = 0;
  std::uint16_t remote = 0;
};

// The port is in hexadecimal: "0100007F:1F90" gives 8080.
std::uint16_t port_of(const std::string& address) {
  const auto colon = address.find(':');
  return static_cast<std::uint16_t>(
      colon == std::string::npos ? 0 : std::stoul(address.substr(colon + 1), nullptr, 16));
}

// Every IPv4 TCP connection by its socket's inode (loopback is all the benchmark uses).
std::map<std::string, TcpEnds> tcp_connections() {
  // Keyed by the inode as text, the form in which socket_inodes returns it, so the two can be
  // joined. Listening sockets are in the table too, with remote port 0.
  std::map<std::string, TcpEnds> out;
  std::istringstream table(peers::read_text("/proc/net/tcp"));
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
    std::istringstream row(line);
    std::string sl, local, remote, st, queues, timer, retransmits, uid, timeout, inode;
    if (row >> sl >> local >> remote >> st >> queues >> timer >> retransmits >> uid >> timeout >> inode)
      out[inode] = TcpEnds{port_of(local), port_of(remote)};
  }
  return out;
}

// The inodes of the sockets process `pid` holds open.
std::vector<std::string> socket_inodes(pid_t pid) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    // The link reads like "socket:[12345]": 14 characters, so 5 are taken from position 8. A
    // descriptor closed in the meantime gives an empty path and is passed over.
    const std::string target = std::filesystem::read_symlink(fd.path(), link_ec).string();
    if (target.rfind("socket:[", 0) == 0) out.push_back(target.substr(8, target.size() - 9));
  }
  return out;
}

}  // namespace

std::map<int, double> sshd_serving_cpu(pid_t client, std::uint16_t sshd_port) {
  // One snapshot serves both ends of the search; a connection opened later is not found.
  const auto connections = tcp_connections();
  std::vector<std::uint16_t> client_ports;
  for (const auto& inode : socket_inodes(client)) {
    const auto it = connections.find(inode);
    if (it != connections.end() && it->second.remote == sshd_port) client_ports.push_back(it->second.local);
  }
  // The two ends of a connection mirror each other: if the client holds 40000 -> 2222, the serving
  // process holds 2222 -> 40000.
  const auto serves_client = [&](pid_t pid) {
    for (const auto& inode : socket_inodes(pid)) {
      const auto it = connections.find(inode);
      if (it != connections.end() && it->second.local == sshd_port &&
          std::find(client_ports.begin(), client_ports.end(), it->second.remote) != client_ports.end())
        return true;
    }
    return false;
  };
  std::map<int, double> out;
  std::error_code ec;
  for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = proc.path().filename();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // The name is tested first, which spares walking the descriptors of unrelated processes. The
    // prefix also admits longer names such as sshd-session.
    if (comm_of(proc.path()).rfind("sshd", 0) != 0 || !serves_client(std::stoi(pid))) continue;
    out[std::stoi(pid)] = stat_cpu_seconds(peers::read_text(proc.path() / "stat"));
  }
  return out;
}

double cpu_since(const std::map<int, double>& before, const std::map<int, double>& after) {
  double total = 0;
  for (const auto& [pid, seconds] : after) {
    const auto it = before.find(pid);
    // A pid missing from the first sample counts from zero: before {10: 1.0} and after {10: 1.5,
    // 11: 0.2} give 0.7.
    total += seconds - (it == before.end() ? 0.0 : it->second);
  }
  return total;
}

std::string first_output_line(const std::string& command) {
  std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return {};
  char line[256] = {};
  // A command without output gives the same empty string as a failed popen; a line is cut at 255
  // characters.
  if (std::fgets(line, sizeof line, p) == nullptr) line[0] = '\0';
  ::pclose(p);
  std::string s(line);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

}  // namespace tarnvik::bench
