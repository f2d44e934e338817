// The process's fatal stop: one line on the standard error stream, then exit
// code 101. For start-up failures after which the program cannot go on.
#pragma once

#include <string_view>

namespace tarnvik::command {

[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace tarnvik::command
