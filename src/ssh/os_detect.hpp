// Remote OS detection: the output of the OS probe ("cat /etc/os-release
// 2>/dev/null || uname -s") to a short OS id.
//
// The ID= value of an os-release is looked up first; failing that, the
// whole text is searched for known names in a fixed order of precedence.
#pragma once

#include <string>
#include <string_view>

namespace tarnvik::ssh {

// The probe command run on a second channel of a new terminal session.
inline constexpr std::string_view kOsProbeCommand = "cat /etc/os-release 2>/dev/null || uname -s";

// One of "ubuntu", "debian", "raspbian", "centos", "fedora", "alpine",
// "arch", "opensuse", "amazon-linux", "oracle-linux", "freebsd", "openbsd",
// "netbsd", "macos", "linux", or empty when nothing is recognised.
std::string detect_os_type(std::string_view probe_output);

// Unicode lower-case mapping of UTF-8 text, as far as it can produce ASCII
// (every other character is kept as it is): A-Z, KELVIN SIGN to "k", and
// LATIN CAPITAL LETTER I WITH DOT ABOVE to "i" and a combining dot above.
std::string lower_case_for_matching(std::string_view text);

}  // namespace tarnvik::ssh
