// HTTP/1.1 CONNECT client with optional Basic proxy authorization.
//
// The response header is read one byte per read and nothing after its blank
// line, so the stream is left at the SSH server's first byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ssh/byte_stream.hpp"
#include "util/result.hpp"

namespace tarnvik::ssh {

inline constexpr std::size_t kMaxHttpConnectHeader = 16384;

struct HttpConnectTarget {
  std::string host;  // already trimmed
  std::uint16_t port = 0;
  // (trimmed, non-empty username, password as stored)
  std::optional<std::pair<std::string, std::string>> credentials;
};

// "host:port", an IPv6 literal in square brackets.
std::string http_connect_authority(std::string_view host, std::uint16_t port);
std::string http_connect_request(const HttpConnectTarget& target);

// The verdict on a complete response header (ending in CR LF CR LF): the
// status line's second white-space separated piece must be exactly "200".
Status check_http_connect_response(std::string_view header);

Status negotiate_http_connect(ByteStream& stream, const HttpConnectTarget& target);

}  // namespace tarnvik::ssh
