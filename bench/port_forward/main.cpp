// Port forwarding against OpenSSH's own forwarding, side by side in one run
// over one loopback sshd that offers a single cipher (so both sides use it):
//
//   1. bulk throughput through a local rule vs `ssh -N -L`, 1 and 8 streams,
//      both directions;
//   2. connection rate, 16 parallel clients doing a short echo each, through
//      a local rule vs `ssh -N -L` and a dynamic (SOCKS5) rule vs `ssh -N -D`;
//   3. many tunnels open at once on one rule, each carrying a message;
//   4. CPU use of an idle rule, without tunnels and with one idle tunnel.
//
// Under each throughput and rate row: the CPU seconds the forwarder itself
// spent per unit of work (every thread of the rules, the ssh process), which
// holds steadier than the rates on a busy machine; what sshd spent serving
// each (the one-stream cases are bound by sshd's single thread, so this
// shows what a forwarder costs its server); and for connections the median
// time of one whole echo. Bulk rows add the engine thread alone against ssh
// (whose work is all on one thread) and how busy the serving sshd was: at
// about 100 % of a core the rate is sshd's, and it moves only with what
// sshd spends per byte.
//
//   port_forward_bench [--mib N] [--cipher NAME] [--rate-ms N] [--tunnels N] [--idle-s N]
//                      [--clients N] [--repeat N] [--cases LIST]
//     defaults: 256 MiB a stream, aes256-gcm@openssh.com, 3000 ms, 1000 tunnels,
//     5 s idle, 16 clients, 1 repeat, all cases. --repeat measures every
//     throughput and rate case N times, alternating the two sides, and prints
//     the medians. --cases is a comma-separated subset of bulk,rate,tunnels,idle;
//     upload, download, upload1, upload8, download1, download8 pick single bulk cases.
//
// Needs root (sshd with PAM and its test user, see tests/peers/README.md).
// Exits 0 whatever the ratios are; 1 when something did not work, 2 when it
// cannot run here.
#include <libssh/libssh.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "forwarders.hpp"
#include "load_clients.hpp"
#include "load_server.hpp"

namespace {

using namespace std::chrono_literals;
namespace bench = tarnvik::bench;
namespace peers = tarnvik::peers;

struct Options {
  std::uint64_t mib_per_stream = 256;
  std::string cipher = "aes256-gcm@openssh.com";
  int rate_ms = 3000;
  int tunnels = 1000;
  int idle_s = 5;
  int clients = 16;
  int repeat = 1;
  std::string cases = "bulk,rate,tunnels,idle";
  bool runs(const std::string& name) const {
    return ("," + cases + ",").find("," + name + ",") != std::string::npos;
  }
  bool runs_bulk() const {
    for (const char* name : {"bulk", "upload", "download", "upload1", "upload8", "download1", "download8"}) {
      if (runs(name)) return true;
    }
    return false;
  }
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string value = argv[++i];
    try {
      if (arg == "--mib")
        o.mib_per_stream = std::stoull(value);
      else if (arg == "--cipher")
        o.cipher = value;
      else if (arg == "--rate-ms")
        o.rate_ms = std::stoi(value);
      else if (arg == "--tunnels")
        o.tunnels = std::stoi(value);
      else if (arg == "--idle-s")
        o.idle_s = std::stoi(value);
      else if (arg == "--clients")
        o.clients = std::stoi(value);
      else if (arg == "--repeat")
        o.repeat = std::stoi(value);
      else if (arg == "--cases")
        o.cases = value;
      else
        return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  if (o.mib_per_stream == 0 || o.rate_ms <= 0 || o.tunnels <= 0 || o.idle_s <= 0 || o.clients <= 0 ||
      o.repeat <= 0) {
    return std::nullopt;
  }
  return o;
}

std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// The printed table, plus everything that failed to work.
class Report {
 public:
  void row(std::string name, std::string ours, std::string theirs, std::string ratio, std::string target) {
    rows_.push_back(
        {std::move(name), std::move(ours), std::move(theirs), std::move(ratio), std::move(target)});
    print_row(rows_.back());
  }
  void ratio_row(std::string name, std::optional<double> ours, std::optional<double> theirs, int digits) {
    const std::string r = ours && theirs && *theirs > 0 ? fixed(*ours / *theirs, 2) + "x" : "-";
    row(std::move(name), ours ? fixed(*ours, digits) : "FAILED", theirs ? fixed(*theirs, digits) : "FAILED",
        r, ">= 1.0x");
  }
  void cpu_row(std::string name, std::optional<double> ours, std::optional<double> theirs) {
    const std::string r = ours && theirs && *theirs > 0 ? fixed(*ours / *theirs, 2) + "x" : "-";
    row(std::move(name), ours ? fixed(*ours, 3) : "-", theirs ? fixed(*theirs, 3) : "-", r, "less is better");
  }
  void problem(const std::string& text) {
    problems_.push_back(text);
    std::printf("  ! %s\n", text.c_str());
    std::fflush(stdout);
  }
  void header() const { print_row({"case", "tarnvik", "openssh", "ratio", "target"}); }
  int finish() const {
    std::printf("\n");
    if (problems_.empty()) {
      std::printf("Everything worked (ratios are reported, not enforced).\n");
      return 0;
    }
    std::printf("%zu problem(s):\n", problems_.size());
    for (const auto& p : problems_) std::printf("  - %s\n", p.c_str());
    return 1;
  }

 private:
  struct Row {
    std::string name, ours, theirs, ratio, target;
  };
  static void print_row(const Row& r) {
    std::printf("%-44s %14s %14s %8s  %s\n", r.name.c_str(), r.ours.c_str(), r.theirs.c_str(),
                r.ratio.c_str(), r.target.c_str());
    std::fflush(stdout);
  }
  std::vector<Row> rows_;
  std::vector<std::string> problems_;
};

struct Context {
  const Options& options;
  bench::TarnvikRules& rules;
  const bench::OpenSshSetup& openssh;
  Report& report;
};

// A started pair for one case: our rule and the matching ssh process.
struct Pair {
  std::uint16_t ours = 0;
  std::uint16_t theirs = 0;
  bool ours_ok = false;
  bool theirs_ok = false;
  std::unique_ptr<bench::OpenSshForward> ssh;
};

Pair start_pair(Context& ctx, const std::string& id, std::optional<std::uint16_t> target_ours,
                std::optional<std::uint16_t> target_theirs) {
  Pair p;
  p.ours = peers::free_port();
  p.theirs = peers::free_port();
  if (auto st = ctx.rules.start(id, p.ours, target_ours); st) {
    p.ours_ok = true;
  } else {
    ctx.report.problem("tarnvik rule " + id + " did not start: " + st.error());
  }
  p.ssh = std::make_unique<bench::OpenSshForward>(ctx.openssh, p.theirs, target_theirs);
  if (auto st = p.ssh->ready(15s); st) {
    p.theirs_ok = true;
  } else {
    ctx.report.problem("ssh for " + id + ": " + st.error());
  }
  return p;
}

void stop_pair(Context& ctx, const std::string& id, Pair& p) {
  if (p.ours_ok) {
    if (auto st = ctx.rules.stop(id); !st) ctx.report.problem(st.error());
  }
  p.ssh.reset();
}

// One measured run: its rate and the forwarder's CPU seconds per unit of
// work (a GiB moved, a thousand connections).
struct Run {
  double rate = 0;
  double cpu_per_unit = 0;
  double median_ms = 0;  // connections only: one connection's whole echo
  double server_cpu_per_unit = 0;  // the sshd processes serving it
  // Bulk only: what the engine thread alone spent per unit (ssh does all of
  // its work on one thread), and the share of one core the serving sshd was
  // busy (near 100 % it is the bound, whatever the forwarder does).
  double engine_cpu_per_unit = 0;
  double server_busy_pct = 0;
};

// The median of the values; none when any run failed.
std::optional<double> median(const std::vector<std::optional<Run>>& runs, double Run::*field) {
  std::vector<double> v;
  for (const auto& r : runs) {
    if (!r) return std::nullopt;
    v.push_back((*r).*field);
  }
  if (v.empty()) return std::nullopt;
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Compared {
  std::optional<double> ours, theirs;  // rates
  std::optional<double> ours_cpu, theirs_cpu;  // CPU per unit
  std::optional<double> ours_ms, theirs_ms;  // median latency
  std::optional<double> ours_server_cpu, theirs_server_cpu;
  std::optional<double> ours_engine_cpu, theirs_engine_cpu;
  std::optional<double> ours_server_busy, theirs_server_busy;
};

// Measures both sides `repeat` times, alternating which goes first so that
// a slow spell of the machine falls on both alike; the medians.
template <typename Ours, typename Theirs>
Compared alternate(Context& ctx, const Pair& p, Ours ours, Theirs theirs) {
  std::vector<std::optional<Run>> a, b;
  for (int i = 0; i < ctx.options.repeat; ++i) {
    const bool ours_first = i % 2 == 0;
    if (ours_first && p.ours_ok) a.push_back(ours());
    if (p.theirs_ok) b.push_back(theirs());
    if (!ours_first && p.ours_ok) a.push_back(ours());
  }
  return {median(a, &Run::rate),
          median(b, &Run::rate),
          median(a, &Run::cpu_per_unit),
          median(b, &Run::cpu_per_unit),
          median(a, &Run::median_ms),
          median(b, &Run::median_ms),
          median(a, &Run::server_cpu_per_unit),
          median(b, &Run::server_cpu_per_unit),
          median(a, &Run::engine_cpu_per_unit),
          median(b, &Run::engine_cpu_per_unit),
          median(a, &Run::server_busy_pct),
          median(b, &Run::server_busy_pct)};
}

// CPU seconds so far of one side: every thread of the rules (engines and
// socket writers), or the ssh process.
double ours_cpu() { return bench::threads_cpu_seconds({"port-forward", "port-fwd-write"}); }
double ours_engine_cpu() { return bench::threads_cpu_seconds({"port-forward"}); }
double theirs_cpu(const Pair& p) { return bench::sample_process(p.ssh->pid()).cpu_seconds; }

void report(Context& ctx, const std::string& name, const Compared& c, int digits, const std::string& unit) {
  ctx.report.ratio_row(name, c.ours, c.theirs, digits);
  // Steadier than the rates on a busy machine: what each forwarder spent.
  ctx.report.cpu_row("  CPU s per " + unit + ": our threads vs ssh", c.ours_cpu, c.theirs_cpu);
  if (c.ours_engine_cpu && *c.ours_engine_cpu > 0) {
    ctx.report.cpu_row("  CPU s per " + unit + ": our engine thread vs ssh", c.ours_engine_cpu,
                       c.theirs_engine_cpu);
  }
  ctx.report.cpu_row("  sshd CPU s per " + unit + " serving each", c.ours_server_cpu, c.theirs_server_cpu);
  if (c.ours_server_busy && *c.ours_server_busy > 0) {
    ctx.report.row("  sshd busy serving each (% of a core)", fixed(*c.ours_server_busy, 0),
                   c.theirs_server_busy ? fixed(*c.theirs_server_busy, 0) : "-", "",
                   "100 %: sshd is the bound");
  }
  if (c.ours_ms && *c.ours_ms > 0) ctx.report.cpu_row("  median connection, ms", c.ours_ms, c.theirs_ms);
}

template <typename Cpu, typename EngineCpu>
std::optional<Run> bulk_rate(Context& ctx, const std::string& who, const bench::Endpoint& ep, int streams,
                             bench::Direction dir, pid_t client, Cpu cpu, EngineCpu engine_cpu) {
  const double c0 = cpu();
  const double e0 = engine_cpu();
  const auto s0 = bench::sshd_serving_cpu(client, ctx.openssh.sshd_port);
  const auto r = bench::run_bulk(ep, streams, ctx.options.mib_per_stream << 20, dir, 60s);
  const double c1 = cpu();
  const double e1 = engine_cpu();
  const double server_cpu = bench::cpu_since(s0, bench::sshd_serving_cpu(client, ctx.openssh.sshd_port));
  if (r.failed_streams > 0) {
    ctx.report.problem(who + ": " + std::to_string(r.failed_streams) + " of " + std::to_string(streams) +
                       " streams failed: " + r.first_error);
    return std::nullopt;
  }
  const double gib = static_cast<double>(r.bytes) / static_cast<double>(1ULL << 30);
  Run run{r.mb_per_s(), gib > 0 ? (c1 - c0) / gib : 0, 0, gib > 0 ? server_cpu / gib : 0};
  run.engine_cpu_per_unit = gib > 0 ? (e1 - e0) / gib : 0;
  run.server_busy_pct = r.seconds > 0 ? 100.0 * server_cpu / r.seconds : 0;
  return run;
}

void bench_bulk(Context& ctx) {
  bench::LoadServer sink;
  Pair p = start_pair(ctx, "bench-bulk", sink.port(), sink.port());
  const std::string size = std::to_string(ctx.options.mib_per_stream) + " MiB";
  for (auto dir : {bench::Direction::Upload, bench::Direction::Download}) {
    const std::string way = dir == bench::Direction::Upload ? "upload" : "download";
    for (int streams : {1, 8}) {
      if (!ctx.options.runs("bulk") && !ctx.options.runs(way) &&
          !ctx.options.runs(way + std::to_string(streams))) {
        continue;
      }
      const std::string what = way + ", " + std::to_string(streams) + (streams == 1 ? " stream" : " streams");
      const auto theirs = [&] { return theirs_cpu(p); };
      const auto c = alternate(
          ctx, p,
          [&] {
            return bulk_rate(ctx, "tarnvik " + what, {p.ours, {}}, streams, dir, ::getpid(), ours_cpu,
                             ours_engine_cpu);
          },
          [&] {
            return bulk_rate(ctx, "ssh -L " + what, {p.theirs, {}}, streams, dir, p.ssh->pid(), theirs,
                             theirs);
          });
      report(ctx, "bulk " + what + " x " + size + " (MB/s)", c, 1, "GiB");
    }
  }
  stop_pair(ctx, "bench-bulk", p);
}

template <typename Cpu>
std::optional<Run> conn_rate(Context& ctx, const std::string& who, const bench::Endpoint& ep, pid_t client,
                             Cpu cpu) {
  const double c0 = cpu();
  const auto s0 = bench::sshd_serving_cpu(client, ctx.openssh.sshd_port);
  const auto r =
      bench::run_rate(ep, ctx.options.clients, std::chrono::milliseconds(ctx.options.rate_ms), 20000);
  const double c1 = cpu();
  const double server_cpu = bench::cpu_since(s0, bench::sshd_serving_cpu(client, ctx.openssh.sshd_port));
  if (r.failed > 0) {
    ctx.report.problem(who + ": " + std::to_string(r.failed) + " of " +
                       std::to_string(r.failed + r.completed) + " connections failed: " + r.first_error);
  }
  if (r.completed == 0) return std::nullopt;
  const double k = static_cast<double>(r.completed) / 1000.0;
  return Run{r.per_s(), (c1 - c0) / k, r.median_ms, server_cpu / k};
}

std::string clients_text(const Context& ctx) {
  return std::to_string(ctx.options.clients) + (ctx.options.clients == 1 ? " client" : " clients");
}

void bench_rate(Context& ctx) {
  // Separate echo servers, so no case inherits another's TIME_WAIT ports.
  bench::LoadServer local_ours, local_theirs, socks_ours, socks_theirs;
  {
    Pair p = start_pair(ctx, "bench-rate-local", local_ours.port(), local_theirs.port());
    const auto c = alternate(
        ctx, p,
        [&] {
          return conn_rate(ctx, "tarnvik local", {p.ours, {}}, ::getpid(), ours_cpu);
        },
        [&] {
          return conn_rate(ctx, "ssh -L", {p.theirs, {}}, p.ssh->pid(), [&] { return theirs_cpu(p); });
        });
    report(ctx, "connections, local, " + clients_text(ctx) + " (conn/s)", c, 0, "1000 conn");
    stop_pair(ctx, "bench-rate-local", p);
  }
  {
    Pair p = start_pair(ctx, "bench-rate-socks", std::nullopt, std::nullopt);
    const auto c = alternate(
        ctx, p,
        [&] {
          return conn_rate(ctx, "tarnvik dynamic", {p.ours, socks_ours.port()}, ::getpid(), ours_cpu);
        },
        [&] {
          return conn_rate(ctx, "ssh -D", {p.theirs, socks_theirs.port()}, p.ssh->pid(),
                           [&] { return theirs_cpu(p); });
        });
    report(ctx, "connections, SOCKS5, " + clients_text(ctx) + " (conn/s)", c, 0, "1000 conn");
    stop_pair(ctx, "bench-rate-socks", p);
  }
}

std::string tunnels_text(const bench::TunnelsResult& r) {
  return std::to_string(r.still_open) + " in " + fixed(r.seconds, 2) + "s";
}

void bench_tunnels(Context& ctx) {
  bench::LoadServer echo_ours, echo_theirs;
  Pair p = start_pair(ctx, "bench-tunnels", echo_ours.port(), echo_theirs.port());
  const int n = ctx.options.tunnels;
  std::string ours = "FAILED", theirs = "FAILED";
  auto check = [&](const std::string& who, const bench::TunnelsResult& r) {
    if (r.connected < n || r.echoed < r.connected || r.still_open < r.echoed) {
      ctx.report.problem(who + " tunnels: " + std::to_string(r.connected) + " connected, " +
                         std::to_string(r.echoed) + " echoed, " + std::to_string(r.still_open) +
                         " still open, of " + std::to_string(n));
    }
  };
  if (p.ours_ok) {
    const auto r = bench::run_many_tunnels({p.ours, {}}, n, 60s);
    check("tarnvik", r);
    ours = tunnels_text(r);
  }
  std::this_thread::sleep_for(500ms);  // let the closed tunnels wind down first
  if (p.theirs_ok) {
    const auto r = bench::run_many_tunnels({p.theirs, {}}, n, 60s);
    check("ssh -L", r);
    theirs = tunnels_text(r);
  }
  ctx.report.row(std::to_string(n) + " tunnels at once: open + echoed", ours, theirs, "", ">= 1000");
  stop_pair(ctx, "bench-tunnels", p);
}

struct IdleUse {
  double ours_pct = 0, theirs_pct = 0;
  double ours_wakeups = 0, theirs_wakeups = 0;
};

IdleUse measure_idle(pid_t theirs, int seconds) {
  const auto a0 = bench::sample_self();
  const auto b0 = bench::sample_process(theirs);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto a1 = bench::sample_self();
  const auto b1 = bench::sample_process(theirs);
  IdleUse u;
  u.ours_pct = 100.0 * (a1.cpu_seconds - a0.cpu_seconds) / wall;
  u.theirs_pct = 100.0 * (b1.cpu_seconds - b0.cpu_seconds) / wall;
  u.ours_wakeups = static_cast<double>(a1.wakeups - a0.wakeups) / wall;
  u.theirs_wakeups = static_cast<double>(b1.wakeups - b0.wakeups) / wall;
  return u;
}

void report_idle(Context& ctx, const std::string& what, const IdleUse& u) {
  ctx.report.row("idle " + what + ": CPU (% of a core)", fixed(u.ours_pct, 2), fixed(u.theirs_pct, 2), "",
                 "~0 %");
  ctx.report.row("idle " + what + ": wakeups/s", fixed(u.ours_wakeups, 1), fixed(u.theirs_wakeups, 1), "",
                 "");
}

void bench_idle(Context& ctx) {
  bench::LoadServer echo;
  Pair p = start_pair(ctx, "bench-idle", echo.port(), echo.port());
  if (!p.ours_ok || !p.theirs_ok) {
    stop_pair(ctx, "bench-idle", p);
    return;
  }
  std::this_thread::sleep_for(1s);  // past the start-up work on both sides
  report_idle(ctx, "rule, no tunnels", measure_idle(p.ssh->pid(), ctx.options.idle_s));
  auto ours = bench::open_echoed_tunnel({p.ours, {}});
  auto theirs = bench::open_echoed_tunnel({p.theirs, {}});
  if (!ours) ctx.report.problem("tarnvik idle tunnel: " + ours.error());
  if (!theirs) ctx.report.problem("ssh -L idle tunnel: " + theirs.error());
  if (ours && theirs) {
    std::this_thread::sleep_for(200ms);
    report_idle(ctx, "rule, 1 open tunnel", measure_idle(p.ssh->pid(), ctx.options.idle_s));
  }
  stop_pair(ctx, "bench-idle", p);
}

// The 1,000-tunnel case needs a few thousand descriptors here and in sshd,
// which inherits this limit.
rlim_t raise_open_files() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  r.rlim_cur = r.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &r);
  ::getrlimit(RLIMIT_NOFILE, &r);
  return r.rlim_cur;
}

int run(const Options& options) {
  Report report;
  peers::PeerDir dir;
  peers::SshdOptions sshd_options;
  sshd_options.extra_config = "Ciphers " + options.cipher + "\n";
  peers::Sshd sshd(dir.path(), sshd_options);
  const auto identity = peers::make_key(dir.path(), "client_ed25519", "ed25519");
  sshd.authorize(identity.string() + ".pub");

  const bench::OpenSshSetup openssh{sshd.port(), peers::kTestUser, identity, dir.path() / "known_hosts",
                                    dir.path(),  options.cipher};
  bench::TarnvikRules rules(sshd.port(), peers::kTestUser, peers::kTestPassword);
  Context ctx{options, rules, openssh, report};

  std::printf("Port forwarding: tarnvik (libssh %s) vs %s, one sshd on 127.0.0.1:%u\n", ssh_version(0),
              bench::first_output_line("/usr/bin/ssh -V").c_str(), sshd.port());
  std::printf("cipher %s on both sides (the only one sshd offers); open files %llu\n", options.cipher.c_str(),
              static_cast<unsigned long long>(raise_open_files()));
  // The one-stream rates hang on it: sshd's cost per byte differs between
  // congestion controls, and more so for some peers than for others.
  std::printf("TCP congestion control %s\n\n",
              bench::first_output_line("/bin/cat /proc/sys/net/ipv4/tcp_congestion_control").c_str());
  if (options.repeat > 1) std::printf("medians of %d runs each\n", options.repeat);
  report.header();
  if (options.runs_bulk()) bench_bulk(ctx);
  if (options.runs("rate")) bench_rate(ctx);
  if (options.runs("tunnels")) bench_tunnels(ctx);
  if (options.runs("idle")) bench_idle(ctx);

  for (const auto& s : rules.statuses()) {
    if (s.find("\"stopped\"") != std::string::npos && s.find("\"error\":null") == std::string::npos) {
      report.problem("a rule stopped with an error: " + s);
    }
  }
  return report.finish();
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: %s [--mib N] [--cipher NAME] [--rate-ms N] [--tunnels N] [--idle-s N]\n"
                 "       [--clients N] [--repeat N] [--cases bulk,rate,tunnels,idle]\n",
                 argv[0]);
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  raise_open_files();  // before sshd starts, so it inherits the limit
  if (!peers::ensure_test_user()) {
    std::fprintf(stderr, "needs root to run sshd with PAM and its test user (tests/peers/README.md)\n");
    return 2;
  }
  try {
    return run(*options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "port_forward_bench: %s\n", e.what());
    return 1;
  }
}
