// SOCKS5 client (RFC 1928) with username/password sub-negotiation (RFC 1929).
//
// negotiate_socks5 runs the whole exchange over a connected stream and leaves
// the stream positioned just after the proxy's CONNECT reply: every read has
// an exact length, so the next byte is the SSH server's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/byte_stream.hpp"
#include "util/result.hpp"

namespace tarnvik::ssh {

struct Socks5Target {
  std::string host;  // already trimmed
  std::uint16_t port = 0;
  // Offered only when set: (trimmed, non-empty username, password as stored).
  std::optional<std::pair<std::string, std::string>> credentials;
};

// The name of a non-zero REP code ("unknown SOCKS5 error" beyond 8).
std::string socks5_reply_text(std::uint8_t rep);

// 05 01 00, or 05 02 00 02 with credentials.
std::vector<std::uint8_t> socks5_greeting(bool with_credentials);
// 01 ULEN UNAME PLEN PASSWD; fails when either part is over 255 bytes.
Result<std::vector<std::uint8_t>> socks5_auth_request(std::string_view username, std::string_view password);
// 05 01 00 ATYP DST.ADDR DST.PORT; IPv4/IPv6 literals as addresses, any
// other text as a domain name (at most 255 bytes).
Result<std::vector<std::uint8_t>> socks5_connect_request(std::string_view host, std::uint16_t port);

// Bytes of BND.ADDR + BND.PORT still to read after the 4-byte reply head, or
// the error for the head. For ATYP 3 the answer is nullopt: read the length
// byte L first, then L + 2.
Result<std::optional<std::size_t>> socks5_reply_tail_length(const std::uint8_t (&head)[4]);

Status negotiate_socks5(ByteStream& stream, const Socks5Target& target);

}  // namespace tarnvik::ssh
