// The OS's own text for an error number, as every error that comes from a
// system call is reported ("Connection refused", "No such file or directory").
#pragma once

#include <string>

namespace tarnvik::platform {

// The text of `err` (an errno value); "Unknown error N" for a number the OS
// has no text for. Thread-safe, unlike strerror.
std::string os_error_text(int err);

// The text of the current errno.
std::string last_os_error_text();

}  // namespace tarnvik::platform
