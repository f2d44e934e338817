// Runs a program with a given environment, working folder and stdin text, and
// collects its exit code, stdout and stderr. For tests of whole executables.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarnvik::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when killed by a signal
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::vector<std::string> args;  // argv[1..]
  // The child's whole environment; variables not listed are absent.
  std::map<std::string, std::string> env;
  std::optional<std::filesystem::path> cwd;
  std::string stdin_text;
  int timeout_seconds = 60;
};

ProcessResult run_process(const std::string& program, const ProcessOptions& options);

// An environment with PATH, HOME and a given XDG_DATA_HOME, no DISPLAY.
std::map<std::string, std::string> base_env(const std::filesystem::path& xdg_data_home);

}  // namespace tarnvik::testing
