/*
 * Splits the kernel's NUL-separated copy of the command line into strings; an unreadable file
 * gives an empty list.
 */
#include "platform/process_args.hpp"

#include <fstream>
#include <iterator>

namespace tarnvik::platform {

std::vector<std::string> process_args() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string current;
  for (char c : raw) {
    // Each NUL ends an argument, so an empty one is kept.
    if (c == '\0') {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) args.push_back(std::move(current));
  return args;
}

}  // namespace tarnvik::platform
