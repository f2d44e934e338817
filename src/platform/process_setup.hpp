// Process-wide settings made once at start-up, before any thread exists.
#pragma once

#include <sys/resource.h>

#include <optional>

namespace tarnvik::platform {

// A peer that closes a socket must not kill the process: SIGPIPE is ignored
// and writes report EPIPE instead. The open-file soft limit is raised to the
// hard limit, since every tunnel and session holds descriptors.
void prepare_process();

// The open-file soft limit from before prepare_process() raised it; none when
// it did not raise it. Programs started for the user get this one back: many
// use select() and cannot take descriptors of 1024 and above.
std::optional<rlim_t> open_file_limit_before_raise() noexcept;

}  // namespace tarnvik::platform
