#include "platform/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace tarnvik::platform {

std::string os_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* text = ::strerror_r(err, buf, sizeof buf);
  return text;
}

std::string last_os_error_text() { return os_error_text(errno); }

}  // namespace tarnvik::platform
