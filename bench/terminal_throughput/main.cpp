// Terminal throughput: `cat` of a large text file in an SSH terminal session,
// measured as bytes delivered in "terminal-data" events per second, against
// OpenSSH's `ssh -tt host cat FILE >/dev/null` on the same sshd (the same
// server-side pty path) in the same run. Prints both rates and their ratio.
//
//   bench_terminal_throughput [MEGABYTES] [REPEAT]   (defaults 250 and 3; needs
//                                                     root for sshd)
//
// The two are measured in turn REPEAT times and the medians compared: this
// kind of machine's speed moves a lot from one second to the next. The
// reference's time leaves out its connection set-up (measured alone with
// `true` as the command), since the session's starts after it connected.
//
// The host used here returns output credit as soon as an event is emitted,
// as a page that keeps up would.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/peers.hpp"
#include "ssh/ssh_manager.hpp"
#include "terminal/output_credit.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace peers = tarnvik::peers;

constexpr std::string_view kDoneMark = "__DONE__";

class CountingHost final : public tarnvik::command::AppHost {
 public:
  void emit(std::string_view event, std::string payload) override {
    if (event != "terminal-data") return;
    // {"session_id":"<36 characters>","data":"..."}
    constexpr std::size_t kHead = 15 + 36 + 10;
    if (payload.size() < kHead + 2) return;
    const std::string id = payload.substr(15, 36);
    const std::size_t bytes = payload.size() - kHead - 2;
    bool done = payload.find(kDoneMark) != std::string::npos;
    {
      std::lock_guard lock(mu_);
      bytes_ += bytes;
      done_ = done_ || done;
    }
    if (grant_) grant_(id, bytes);
    if (done) cv_.notify_all();
  }
  tarnvik::Result<std::filesystem::path> app_data_folder() const override { return data_; }

  void set_data(std::filesystem::path p) { data_ = std::move(p); }
  void set_grant(std::function<void(const std::string&, std::size_t)> g) { grant_ = std::move(g); }
  void reset() {
    std::lock_guard lock(mu_);
    bytes_ = 0;
    done_ = false;
  }
  // Bytes delivered once the mark arrived, or 0 on time-out.
  std::size_t wait_done(std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, limit, [&] { return done_; })) return 0;
    return bytes_;
  }

 private:
  std::filesystem::path data_;
  std::function<void(const std::string&, std::size_t)> grant_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t bytes_ = 0;
  bool done_ = false;
};

void write_text_file(const std::filesystem::path& path, std::size_t bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::string line;
  for (int i = 0; i < 100; ++i) line += static_cast<char>('!' + (i % 90));
  line += '\n';
  std::string block;
  while (block.size() < (1 << 20)) block += line;
  for (std::size_t written = 0; written < bytes; written += block.size())
    std::fwrite(block.data(), 1, block.size(), f);
  std::fclose(f);
  ::chmod(path.c_str(), 0644);
}

double mib(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds of OpenSSH's client running `command` with a pty on the server,
// as in a terminal; negative when it failed.
double ssh_tt_seconds(const peers::Sshd& sshd, const std::filesystem::path& key, const std::string& command) {
  const auto start = Clock::now();
  const int rc = peers::run_tool({"/bin/sh", "-c",
                                  "exec /usr/bin/ssh -tt -q -i " + key.string() +
                                      " -o IdentitiesOnly=yes -o BatchMode=yes -o StrictHostKeyChecking=no"
                                      " -o UserKnownHostsFile=/dev/null -p " +
                                      std::to_string(sshd.port()) + " " + peers::kTestUser + "@127.0.0.1 " +
                                      command + " >/dev/null"});
  if (rc != 0) return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 250;
  const int repeat = std::max(1, argc > 2 ? std::stoi(argv[2]) : 3);
  if (!peers::ensure_test_user()) {
    std::fprintf(stderr, "needs root to run sshd with PAM (tests/peers/README.md)\n");
    return 2;
  }
  peers::PeerDir dir;
  peers::Sshd sshd(dir.path());
  const auto key = peers::make_key(dir.path(), "client", "ed25519");
  sshd.authorize(key.string() + ".pub");
  const auto file = dir.path() / "big.txt";
  write_text_file(file, megabytes << 20);
  const std::size_t file_bytes = std::filesystem::file_size(file);

  auto host = std::make_shared<CountingHost>();
  peers::PeerDir data;
  host->set_data(data.path());
  tarnvik::command::AppHandle app(host, std::make_shared<tarnvik::command::Runtime>(2));
  host->set_grant([app](const std::string& id, std::size_t bytes) {
    tarnvik::terminal::output_credit(app)->grant(id, bytes);
  });
  auto manager = tarnvik::ssh::SshManager::create(app);
  tarnvik::model::Connection c;
  c.id = "bench";
  c.host = "127.0.0.1";
  c.port = sshd.port();
  c.username = peers::kTestUser;
  c.use_key = true;
  c.private_key = peers::read_text(key);

  std::vector<double> ref_runs, runs;
  std::size_t delivered = 0;
  for (int round = 0; round < repeat; ++round) {
    const double setup = ssh_tt_seconds(sshd, key, "true");
    const double whole = ssh_tt_seconds(sshd, key, "cat " + file.string());
    if (setup < 0 || whole < 0) {
      std::fprintf(stderr, "reference ssh failed\n");
      return 1;
    }
    ref_runs.push_back(std::max(whole - setup, 1e-3));

    auto id = manager.connect(c, 120, 40);
    if (!id) {
      std::fprintf(stderr, "connect failed: %s\n", id.error().c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // prompt and OS probe
    host->reset();
    const auto start = Clock::now();
    (void)manager.send_data(*id, "cat " + file.string() + "; printf '\\137\\137DONE\\137\\137\\n'\n");
    delivered = host->wait_done(std::chrono::seconds(600));
    runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    (void)manager.disconnect(*id);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (delivered == 0) {
      std::fprintf(stderr, "the session did not finish\n");
      return 1;
    }
  }
  host->set_grant({});

  const double ref_seconds = median(ref_runs);
  const double seconds = median(runs);
  const double ref_rate = mib(file_bytes) / ref_seconds;
  // The same bytes as the reference: the file (the pty adds a CR per line).
  const double rate = mib(file_bytes) / seconds;
  std::printf("file: %.1f MiB, medians of %d runs each\n", mib(file_bytes), repeat);
  std::printf("ssh -tt cat:        %.1f MiB/s (%.2f s, connection set-up left out)\n", ref_rate, ref_seconds);
  std::printf("terminal session:   %.1f MiB/s (%.2f s, %.1f MiB delivered as events)\n", rate, seconds,
              mib(delivered));
  std::printf("ratio: %.2f (target >= 0.90)\n", rate / ref_rate);
  return 0;
}
