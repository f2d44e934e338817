// Process-wide settings made once at start-up, before any thread exists.
#pragma once

namespace tarnvik::platform {

// A peer that closes a socket must not kill the process: SIGPIPE is ignored
// and writes report EPIPE instead. The open-file soft limit is raised to the
// hard limit, since every tunnel and session holds descriptors.
void prepare_process();

}  // namespace tarnvik::platform
