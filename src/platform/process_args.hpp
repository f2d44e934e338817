// The process's command line, read without help from main().
#pragma once

#include <string>
#include <vector>

namespace tarnvik::platform {

// Every argument, the program's path first, as the bytes the OS holds.
std::vector<std::string> process_args();

}  // namespace tarnvik::platform
