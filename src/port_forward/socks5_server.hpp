// The server side of a SOCKS5 exchange on a dynamic rule's listener:
// CONNECT only, no authentication, fixed replies.
//
// Reads exactly the bytes of the greeting and the request, so the client's
// first payload byte is still in the stream for the tunnel. The error texts
// end the client's connection and are otherwise discarded.
#pragma once

#include <cstdint>
#include <string>

#include "ssh/byte_stream.hpp"
#include "util/result.hpp"

namespace tarnvik::port_forward {

struct Socks5Destination {
  std::string host;  // dotted IPv4, RFC 5952 IPv6, or the name exactly as sent
  std::uint16_t port = 0;
};

// Runs the exchange up to and including the "succeeded" reply. On success the
// client has been told 05 00 00 01 0.0.0.0:0 and the stream is positioned at
// its first payload byte.
Result<Socks5Destination> socks5_accept(ssh::ByteStream& client);

}  // namespace tarnvik::port_forward
