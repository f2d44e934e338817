#include "command/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarnvik::command {

void fatal_stop(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::fflush(stdout);
  // Other threads may be running; skip static destructors and atexit work.
  std::_Exit(101);
}

}  // namespace tarnvik::command
