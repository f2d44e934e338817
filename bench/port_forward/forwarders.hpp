// The two forwarders under comparison, over the same sshd: rules started
// in-process through `port_forward_start`, and OpenSSH client processes
// running `ssh -N -L` / `ssh -N -D` with a throwaway key and known_hosts.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/app_handle.hpp"
#include "command/dispatcher.hpp"
#include "peers/peers.hpp"
#include "support/temp_dir.hpp"
#include "util/result.hpp"

namespace tarnvik::bench {

// Records the rules' status events, so a rule that stops by itself shows.
class BenchHost final : public command::AppHost {
 public:
  explicit BenchHost(std::filesystem::path data) : data_(std::move(data)) {}
  void emit(std::string_view event, std::string payload_json) override;
  Result<std::filesystem::path> app_data_folder() const override { return data_; }
  std::vector<std::string> statuses() const;

 private:
  std::filesystem::path data_;
  mutable std::mutex mu_;
  std::vector<std::string> statuses_;
};

// Forwarding rules of this application, all on connections to one sshd.
class TarnvikRules {
 public:
  TarnvikRules(std::uint16_t sshd_port, std::string user, std::string password);
  TarnvikRules(const TarnvikRules&) = delete;
  TarnvikRules& operator=(const TarnvikRules&) = delete;
  ~TarnvikRules();  // stops what still runs, then closes the application

  // A local rule 127.0.0.1:listen_port -> 127.0.0.1:target_port, or a dynamic
  // one when target_port is empty. Returns once the rule is running.
  Status start(const std::string& id, std::uint16_t listen_port, std::optional<std::uint16_t> target_port);
  // Stops and waits (bounded) until the listener is released.
  Status stop(const std::string& id);
  std::vector<std::string> statuses() const { return host_->statuses(); }

 private:
  Result<command::Reply> call(const std::string& name, nlohmann::json args);

  std::uint16_t sshd_port_;
  std::string user_;
  std::string password_;
  testing::TempDir data_;
  std::shared_ptr<BenchHost> host_;
  command::AppHandle app_;
  command::CommandTable table_;
  std::vector<std::pair<std::string, std::uint16_t>> running_;
};

struct OpenSshSetup {
  std::uint16_t sshd_port = 0;
  std::string user;
  std::filesystem::path identity;
  std::filesystem::path known_hosts;
  std::filesystem::path log_dir;
  std::string cipher;
};

// One `ssh -N` process with a single forward, stopped by its pid.
class OpenSshForward {
 public:
  // `-L 127.0.0.1:listen:127.0.0.1:target`, or `-D 127.0.0.1:listen` without a target.
  OpenSshForward(const OpenSshSetup& setup, std::uint16_t listen_port,
                 std::optional<std::uint16_t> target_port);
  // Waits until the forward accepts; the log's text when it never does.
  Status ready(std::chrono::seconds limit) const;
  pid_t pid() const { return process_.pid(); }

 private:
  std::uint16_t listen_port_;
  std::filesystem::path log_;
  peers::PeerProcess process_;
};

// CPU seconds (user + system) and voluntary context switches of a process.
struct CpuSample {
  double cpu_seconds = 0;
  long long wakeups = 0;
};
CpuSample sample_self();
CpuSample sample_process(pid_t pid);
// CPU seconds of this process's threads that carry one of `names` (a rule's
// engine is "port-forward", its socket writer "port-fwd-write").
double threads_cpu_seconds(const std::vector<std::string>& names);
// CPU seconds so far, by pid, of the sshd processes serving `client`'s
// connections to the sshd on `sshd_port`: those holding a loopback socket
// whose peer is one of the client's sockets to that port (so neither another
// side's session nor any other sshd on the machine counts). cpu_since is
// what the processes of a later sample spent since the earlier one (a
// process that ended between the two is not counted).
std::map<int, double> sshd_serving_cpu(pid_t client, std::uint16_t sshd_port);
double cpu_since(const std::map<int, double>& before, const std::map<int, double>& after);

// The first line a shell command prints (stdout and stderr), for version banners.
std::string first_output_line(const std::string& command);

}  // namespace tarnvik::bench
