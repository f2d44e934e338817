// Runs a real executable in a network namespace of its own where Google's and
// the web service's names reach the fake servers of tests/peers
// (netns_run.sh). Needs root; callers skip without it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/run_process.hpp"

namespace tarnvik::testing {

inline constexpr char kTestClientId[] = "cid-1.apps.example";
inline constexpr char kTestClientSecret[] = "client-secret-x";

struct NetnsRun {
  ProcessResult process;
  std::vector<nlohmann::json> requests;  // as the fakes saw them, in order
};

inline bool can_make_namespaces() { return ::geteuid() == 0; }

// `dir` is the test's folder: the fakes' config, the CA and the request log
// live there, and it is the program's working folder and XDG_DATA_HOME.
inline NetnsRun run_in_netns(const std::filesystem::path& dir, const std::string& web_host,
                             const nlohmann::json& fake_config, std::vector<std::string> command,
                             std::string stdin_text = "", std::map<std::string, std::string> extra_env = {}) {
  std::ofstream(dir / "config.json") << fake_config.dump();
  std::filesystem::remove(dir / "requests.log");
  ProcessOptions options;
  options.args = {dir.string(), web_host};
  options.args.insert(options.args.end(), command.begin(), command.end());
  options.env = base_env(dir / "data");
  options.env["PATH"] = "/usr/sbin:/usr/bin:/sbin:/bin";
  options.env["GOOGLE_CLIENT_ID_DESKTOP"] = kTestClientId;
  options.env["GOOGLE_CLIENT_SECRET_DESKTOP"] = kTestClientSecret;
  for (auto& [k, v] : extra_env) options.env[k] = v;
  options.cwd = dir;
  options.stdin_text = std::move(stdin_text);
  options.timeout_seconds = 120;
  NetnsRun run{run_process(std::string(TARNVIK_SOURCE_DIR) + "/tests/peers/netns_run.sh", options), {}};
  std::ifstream log(dir / "requests.log");
  for (std::string line; std::getline(log, line);) run.requests.push_back(nlohmann::json::parse(line));
  return run;
}

// The JSON lines a program printed.
inline std::vector<nlohmann::json> json_lines(const std::string& out) {
  std::vector<nlohmann::json> lines;
  std::size_t pos = 0;
  while (pos < out.size()) {
    const std::size_t end = out.find('\n', pos);
    const std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

// The value of the first header of that name a fake saw.
inline std::string header_of(const nlohmann::json& request, const std::string& name) {
  for (const auto& h : request["headers"]) {
    if (h[0].get<std::string>() == name) return h[1];
  }
  return "<absent>";
}

}  // namespace tarnvik::testing
