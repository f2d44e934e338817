// Runs tests/storage/oracle.py, the independent envelope implementation
// (argon2-cffi + python3-cryptography).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_process.hpp"

namespace tarnvik::storage::testing {

// The script's path goes first and args follow as its own arguments. A failing script is not
// reported here, so callers must check exit_code before they use out; err holds its message.
inline tarnvik::testing::ProcessResult run_oracle(std::vector<std::string> args) {
  tarnvik::testing::ProcessOptions opts;
  opts.args = {std::string(TARNVIK_SOURCE_DIR) + "/tests/storage/oracle.py"};
  opts.args.insert(opts.args.end(), args.begin(), args.end());
  opts.env = tarnvik::testing::base_env(std::filesystem::temp_directory_path());
  return tarnvik::testing::run_process("/usr/bin/python3", opts);
}

}  // namespace tarnvik::storage::testing
