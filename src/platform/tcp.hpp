// TCP connections and listeners: the connect that every SSH route and a
// remote rule's target start with, and the listening socket of a local rule.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"
#include "util/result.hpp"

struct addrinfo;  // <netdb.h>

namespace tarnvik::platform {

using Clock = std::chrono::steady_clock;
// An absolute deadline; none means wait as long as the OS and the peers take.
using Deadline = std::optional<Clock::time_point>;

// TCP to `host` (used exactly as given) and `port`: a literal address as it
// is, a name resolved and each address tried in turn until one connects.
// The socket is blocking and close-on-exec. Errors: the OS text of the last
// failed attempt, "could not resolve to any address", or
// "connection timed out" when the deadline passes first.
Result<UniqueFd> tcp_connect(const std::string& host, std::uint16_t port, Deadline deadline);

// tcp_connect once the name is resolved: each address of `list` (linked by
// ai_next) in turn. Under a deadline an address that stays silent may use
// only its share of the time left, so one black-holed address cannot starve
// those after it; the last gets all that remains. Errors as tcp_connect.
Result<UniqueFd> connect_addresses(const ::addrinfo* list, Deadline deadline);

// Starts a TCP connect to a literal address without blocking (there is no
// name to look up). None when `host` is no literal address. Otherwise the
// socket, non-blocking and close-on-exec, which turns writable once the
// connect is done (connect_result() then tells how it went), or the OS's text of a
// connect that failed at once.
std::optional<Result<UniqueFd>> start_literal_connect(const std::string& host, std::uint16_t port);

// A listening TCP socket on host:port (blocking, close-on-exec, address
// reuse on); a name is resolved and its addresses tried in turn until one
// binds. The error is the resolver's text or the OS text of the last try.
Result<UniqueFd> tcp_listen(const std::string& host, std::uint16_t port);

// Whether a TCP connect to host:port would land on `listener`, a listening
// socket of this process: the port is the listener's, and the host resolves
// to the listener's own address, or, for a listener on every address, to an
// address of this machine. Name resolution is only tried when the ports match.
bool reaches_listener(int listener, const std::string& host, std::uint16_t port);

}  // namespace tarnvik::platform
