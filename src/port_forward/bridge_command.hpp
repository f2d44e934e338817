// The command a shell-command tunnel runs on the SSH server: nc (or ncat)
// against the destination, optionally wrapped by the rule's template (for
// example to switch user first).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace tarnvik::port_forward {

// One single-quoted POSIX shell word.
std::string shell_quote(std::string_view text);

// "if command -v nc ...; then exec nc HOST PORT; elif ... ncat ...; else ... exit 127; fi"
std::string bridge_script(std::string_view host, std::uint16_t port);

// The command for one tunnel. A template holding {{BRIDGE}}, {{HOST}} or
// {{PORT}} has them replaced (one pass; inserted text is not searched
// again); any other template runs in a login shell that reads the bridge
// script from its standard input, the tunnel's own bytes following only once
// the script has been read (whichever shell reads it). Refuses a host
// that is not a plain host name or IP literal ([A-Za-z0-9._:-], 1-253 bytes).
Result<std::string> build_bridge_command(std::string_view templ, std::string_view host, std::uint16_t port);

}  // namespace tarnvik::port_forward
