// open_transport: a Connection record to an SSH session whose key exchange is
// complete and whose host key was accepted.
//
// The route comes from the record's proxy_type: direct TCP, SOCKS5 or HTTP
// CONNECT. The operation keeps no state and sets no time-out of its own: the
// caller's DeadlineWatch bounds everything from name resolution through the
// host-key check.
#pragma once

#include <memory>
#include <string>

#include "model/connection.hpp"
#include "ssh/client_config.hpp"
#include "ssh/client_handler.hpp"
#include "ssh/deadline_watch.hpp"
#include "ssh/session.hpp"
#include "util/result.hpp"

namespace tarnvik::ssh {

enum class Route { Direct, Socks5, HttpConnect };

// Trimmed, ASCII case-insensitive: none or blank is direct, "socks"/"socks5",
// "http_connect"; anything else is "Unsupported proxy type: " + trimmed text.
Result<Route> select_route(const std::optional<std::string>& proxy_type);

// The TCP stream to the SSH server, through the proxy when there is one.
// Proxy failures are the proxy clients' texts; a direct failure is the OS text.
Result<platform::UniqueFd> open_stream(const model::Connection& connection, const SshClientConfig& config,
                                       DeadlineWatch& watch);

// The stream, the SSH handshake over it and the host-key check. Errors carry
// no prefix; the caller adds it (and prefers the handler's refusal text).
Result<SshSessionHandle> open_transport(const model::Connection& connection,
                                        std::shared_ptr<const SshClientConfig> config,
                                        std::unique_ptr<SshClientHandler> handler, DeadlineWatch& watch);

}  // namespace tarnvik::ssh
