/*
 * Performs the client side of a SOCKS5 handshake over a ByteStream, up to the point where the
 * stream carries the tunnel. The helpers build or interpret single messages without doing any I/O;
 * the negotiation sends and reads them in strict order: greeting, optional login, connect request,
 * reply. Each read asks for exactly the bytes the current message still has, so nothing that
 * follows the reply is consumed. The first failure ends the exchange and leaves the stream partway
 * through it.
 */
#include "ssh/socks5.hpp"

#include <arpa/inet.h>

#include <array>

namespace tarnvik::ssh {

std::string socks5_reply_text(std::uint8_t rep) {
  switch (rep) {
    case 0x01:
      return "general SOCKS server failure";
    case 0x02:
      return "connection not allowed by ruleset";
    case 0x03:
      return "network unreachable";
    case 0x04:
      return "host unreachable";
    case 0x05:
      return "connection refused by destination host";
    case 0x06:
      return "TTL expired";
    case 0x07:
      return "command not supported";
    case 0x08:
      return "address type not supported";
    default:
      return "unknown SOCKS5 error";
  }
}

// After the version byte come the number of methods and the methods themselves: 0x00 is no
// authentication, 0x02 username and password.
std::vector<std::uint8_t> socks5_greeting(bool with_credentials) {
  if (with_credentials) return {0x05, 0x02, 0x00, 0x02};
  return {0x05, 0x01, 0x00};
}

Result<std::vector<std::uint8_t>> socks5_auth_request(std::string_view username, std::string_view password) {
  // Each length travels in a single byte, so a longer text would be cut to a wrong length by the
  // casts below.
  if (username.size() > 255 || password.size() > 255) {
    return fail("SOCKS5 username/password must be 255 bytes or less");
  }
  std::vector<std::uint8_t> out;
  out.reserve(3 + username.size() + password.size());
  // The version of the login sub-negotiation, not of SOCKS. User "ab" with password "c" gives 01
  // 02 61 62 01 63.
  out.push_back(0x01);
  out.push_back(static_cast<std::uint8_t>(username.size()));
  out.insert(out.end(), username.begin(), username.end());
  out.push_back(static_cast<std::uint8_t>(password.size()));
  out.insert(out.end(), password.begin(), password.end());
  return out;
}

Result<std::vector<std::uint8_t>> socks5_connect_request(std::string_view host, std::uint16_t port) {
  std::vector<std::uint8_t> out{0x05, 0x01, 0x00};
  // inet_pton needs a terminating NUL, which a string_view does not promise.
  const std::string text(host);
  std::array<std::uint8_t, 16> addr{};
  if (::inet_pton(AF_INET, text.c_str(), addr.data()) == 1) {
    out.push_back(0x01);
    out.insert(out.end(), addr.begin(), addr.begin() + 4);
  } else if (::inet_pton(AF_INET6, text.c_str(), addr.data()) == 1) {
    out.push_back(0x04);
    out.insert(out.end(), addr.begin(), addr.end());
  } else {
    // Text that is neither an IPv4 nor an IPv6 literal is sent as a name, leaving its resolution
    // to the proxy.
    if (host.size() > 255) return fail("SOCKS5 target hostname is too long");
    out.push_back(0x03);
    out.push_back(static_cast<std::uint8_t>(host.size()));
    out.insert(out.end(), host.begin(), host.end());
  }
  // High byte first: port 8080 goes out as 1F 90.
  out.push_back(static_cast<std::uint8_t>(port >> 8));
  out.push_back(static_cast<std::uint8_t>(port & 0xFF));
  return out;
}

// Counts the bytes after the head, address plus two for the port: 4 + 2 or 16 + 2. An empty
// optional means a domain name, whose size is known only from the next byte.
Result<std::optional<std::size_t>> socks5_reply_tail_length(const std::uint8_t (&head)[4]) {
  if (head[0] != 0x05) return fail("SOCKS5 proxy returned an invalid connect response");
  if (head[1] != 0x00) return fail("SOCKS5 proxy rejected the tunnel: " + socks5_reply_text(head[1]));
  switch (head[3]) {
    case 0x01:
      return std::optional<std::size_t>(6);
    case 0x04:
      return std::optional<std::size_t>(18);
    case 0x03:
      return std::optional<std::size_t>();
    default:
      return fail("SOCKS5 proxy returned an unsupported address type");
  }
}

Status negotiate_socks5(ByteStream& stream, const Socks5Target& target) {
  const bool offer = target.credentials.has_value();
  if (auto w = stream.write_all(socks5_greeting(offer)); !w) {
    return fail("Failed to write SOCKS5 greeting: " + w.error());
  }
  std::uint8_t choice[2];
  if (auto r = stream.read_exact(choice); !r) {
    return fail("Failed to read SOCKS5 greeting response: " + r.error());
  }
  if (choice[0] != 0x05) return fail("SOCKS5 proxy returned an invalid greeting response");
  if (choice[1] == 0xFF) return fail("SOCKS5 proxy did not accept any offered authentication method");
  if (choice[1] == 0x02) {
    // Also when only "no authentication" was offered: then with empty texts.
    const std::string empty;
    const std::string& user = offer ? target.credentials->first : empty;
    const std::string& pass = offer ? target.credentials->second : empty;
    auto request = socks5_auth_request(user, pass);
    // Over-long credentials are noticed only now, after the greeting has been exchanged.
    if (!request) return request.failure();
    if (auto w = stream.write_all(*request); !w) {
      return fail("Failed to write SOCKS5 auth request: " + w.error());
    }
    std::uint8_t status[2];
    if (auto r = stream.read_exact(status); !r) {
      return fail("Failed to read SOCKS5 auth response: " + r.error());
    }
    // The sub-negotiation version byte is not checked: proxies answer 01 or 05.
    if (status[1] != 0x00) return fail("SOCKS5 proxy authentication failed");
  }
  auto connect = socks5_connect_request(target.host, target.port);
  if (!connect) return connect.failure();
  if (auto w = stream.write_all(*connect); !w) {
    return fail("Failed to write SOCKS5 connect request: " + w.error());
  }
  std::uint8_t head[4];
  if (auto r = stream.read_exact(head); !r) {
    return fail("Failed to read SOCKS5 connect response: " + r.error());
  }
  auto tail = socks5_reply_tail_length(head);
  if (!tail) return tail.failure();
  std::size_t rest = 0;
  if (*tail) {
    rest = **tail;
  } else {
    std::uint8_t len[1];
    if (auto r = stream.read_exact(len); !r) {
      return fail("Failed to read SOCKS5 domain length: " + r.error());
    }
    // The name's length byte does not include the port, hence the two extra bytes.
    rest = std::size_t{len[0]} + 2;
  }
  // Room for the longest tail, a 255-byte name and the port. The content is not used, but must be
  // read so that the tunnel's first byte is next in the stream.
  std::uint8_t bound[257];
  if (auto r = stream.read_exact(std::span<std::uint8_t>(bound, rest)); !r) {
    return fail("Failed to read SOCKS5 bind address: " + r.error());
  }
  return ok_status();
}

}  // namespace tarnvik::ssh
