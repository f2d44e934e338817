#include "host_core/content_policy.hpp"

namespace tarnvik::host {

std::string content_security_policy(std::string_view script_hashes) {
  std::string script_src = "script-src 'self'";
  if (!script_hashes.empty()) {
    script_src += ' ';
    script_src += script_hashes;
  }
  // The command channel is WebKit's script message handler, not an HTTP
  // origin, so connect-src needs no loopback address of the host's own.
  return "default-src 'self'; " + script_src +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: https:; "
         "font-src 'self' data:; connect-src 'self' ipc: https:";
}

}  // namespace tarnvik::host
