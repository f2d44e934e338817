// The command a shell-command tunnel runs on the SSH server: nc (or ncat)
// against the destination, optionally wrapped by the rule's template (for
// example to switch user first).
//
// The command runs on a terminal (templates such as sudo with requiretty
// need one), which it first makes raw, so that it carries every byte
// unchanged. It then prints kBridgeReady; the tunnel sends nothing before
// that, since the terminal would rewrite what it takes while still cooked. A
// raw terminal has no end-of-file either: the tunnel sends the signal
// kBridgeEndSignal instead, after which the copy into the template ends once
// nothing more has come for a second, and the template sees its end as it
// would through a pipe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnvik::port_forward {

inline constexpr std::string_view kBridgeReady = "__TARNVIK_BRIDGE_READY__";
inline constexpr const char* kBridgeEndSignal = "USR1";

// One single-quoted POSIX shell word.
std::string shell_quote(std::string_view text);

// "if command -v nc ...; then exec nc HOST PORT; elif ... ncat ...; else ... exit 127; fi"
std::string bridge_script(std::string_view host, std::uint16_t port);

// The command for one tunnel. A template holding {{BRIDGE}}, {{HOST}} or
// {{PORT}} has them replaced (one pass; inserted text is not searched
// again) and runs once the terminal is ready; any other template runs in a
// login shell that reads the bridge script from its standard input, and the
// script prints the marker, so the tunnel's own bytes follow only once the
// script has been read (whichever shell reads it: dash and busybox sh read a
// pipe a block at a time). Refuses a host that is not a plain host name or IP
// literal ([A-Za-z0-9._:-], 1-253 bytes).
Result<std::string> build_bridge_command(std::string_view templ, std::string_view host, std::uint16_t port);

}  // namespace tarnvik::port_forward
