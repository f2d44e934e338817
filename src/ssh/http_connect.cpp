/*
 * Opens a tunnel through an HTTP proxy: it vets the host, sends one CONNECT request, collects the
 * reply up to its blank line and judges the status line. Each failure gets its own text, so a
 * write error, a read error, an early close, an oversized header and a refusal stay
 * distinguishable.
 */
#include "ssh/http_connect.hpp"

#include <arpa/inet.h>

#include <array>

#include "util/base64.hpp"
#include "util/utf8.hpp"

namespace tarnvik::ssh {

namespace {

bool is_ipv6_literal(std::string_view host) {
  // inet_pton needs a terminated string, which a string_view does not guarantee.
  const std::string text(host);
  std::array<std::uint8_t, 16> addr{};
  return ::inet_pton(AF_INET6, text.c_str(), addr.data()) == 1;
}

}  // namespace

std::string http_connect_authority(std::string_view host, std::uint16_t port) {
  std::string out;
  // The brackets keep the address's colons apart from the port's: "::1" with port 22 gives
  // "[::1]:22". A host already in brackets does not parse as an address and is left alone.
  if (is_ipv6_literal(host)) {
    out = "[" + std::string(host) + "]";
  } else {
    out = std::string(host);
  }
  return out + ":" + std::to_string(port);
}

std::string http_connect_request(const HttpConnectTarget& target) {
  const std::string authority = http_connect_authority(target.host, target.port);
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\n";
  request += "Host: " + authority + "\r\n";
  request += "Proxy-Connection: Keep-Alive\r\n";
  if (target.credentials) {
    request += "Proxy-Authorization: Basic " +
               util::base64_encode(target.credentials->first + ":" + target.credentials->second) + "\r\n";
  }
  request += "\r\n";
  return request;
}

Status check_http_connect_response(std::string_view header) {
  const std::string text = util::utf8_lossy(header);
  // Without a CR LF, find gives npos and the whole text counts as the status line.
  const std::string_view status_line = std::string_view(text).substr(0, text.find("\r\n"));
  const auto pieces = util::split_unicode_whitespace(status_line);
  // "HTTP/1.1 200 OK" passes on its second piece; a 407 fails, and so does a 201.
  if (pieces.size() < 2 || pieces[1] != "200") {
    return fail("HTTP CONNECT proxy rejected the tunnel: " + std::string(status_line));
  }
  return ok_status();
}

Status negotiate_http_connect(ByteStream& stream, const HttpConnectTarget& target) {
  // The host goes into the request line and a header as it stands: a line
  // break in it would make the proxy read a request other than this one.
  for (const char c : target.host) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and fail the test below.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return fail("Invalid target host for HTTP CONNECT proxy");
  }
  const std::string request = http_connect_request(target);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(request.data());
  if (auto w = stream.write_all({bytes, request.size()}); !w) {
    return fail("Failed to write HTTP CONNECT request: " + w.error());
  }
  std::string header;
  header.reserve(512);
  for (;;) {
    // Tested before each read, so a header whose blank line ends exactly at byte 16384 is still
    // accepted.
    if (header.size() >= kMaxHttpConnectHeader) {
      return fail("HTTP CONNECT proxy response headers were too large");
    }
    std::uint8_t byte = 0;
    auto n = stream.read_one(byte);
    if (!n) return fail("Failed to read HTTP CONNECT response: " + n.error());
    if (*n == 0) return fail("HTTP CONNECT proxy closed the connection before opening the tunnel");
    header.push_back(static_cast<char>(byte));
    // The size test comes first because size() - 4 would wrap around on a shorter header.
    if (header.size() >= 4 && header.compare(header.size() - 4, 4, "\r\n\r\n") == 0) break;
  }
  return check_http_connect_response(header);
}

}  // namespace tarnvik::ssh
